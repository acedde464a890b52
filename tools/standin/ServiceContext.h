#pragma once

class AnswerHolds;
class EventLog;
class Scenario;

// What every service may use: the log, the current scenario (replaced in place, so the
// reference stays good) and the holds a test releases by name.
struct ServiceContext
{
    EventLog &log;
    Scenario &scenario;
    AnswerHolds &holds;
};

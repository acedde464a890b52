#pragma once

#include "live/TurnProgress.h"

#include <QImage>

// What the session model keeps for a headless export: the frames taken, the turn's progress and the
// captured pictures.
struct HeadlessCapture
{
    qint64 frameCount = 0;
    TurnProgress turnProgress;
    QImage renderedActivity;
    QImage capturedPDF;
    QImage capturedBrowser;
    bool credentialsOnly = false;
};

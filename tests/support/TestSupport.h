#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

using namespace std::chrono_literals;

namespace testsupport
{
// How long a wait lasts before it counts as hung. A wait ends as soon as its condition holds, so
// this bounds a hang and measures nothing: long enough for a loaded machine of two cores (a window's
// first frame, a list laid out, a pop-up's transition, a reply from the stand-in), short enough for
// a hung case to fail well within its program's time limit.
inline constexpr std::chrono::milliseconds kPatience = 30s;

// Runs the event loop until `done()` holds or `timeout` passes; returns whether it held.
bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout = kPatience);

// Drives `task` to its end on the event loop and returns its result or rethrows its exception.
// Throws std::runtime_error when it does not end in time (the task then finishes into a state that
// outlives this call, never into freed stack).
template <typename T> T awaitFor(QCoro::Task<T> task, std::chrono::milliseconds timeout = kPatience)
{
    struct Outcome
    {
        bool done = false;
        std::exception_ptr error;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    };
    auto outcome = std::make_shared<Outcome>();
    auto drive = [](QCoro::Task<T> t, std::shared_ptr<Outcome> o) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(t);
            else
                o->value.emplace(co_await std::move(t));
        } catch (...) {
            o->error = std::current_exception();
        }
        o->done = true;
    };
    drive(std::move(task), outcome);
    if (!waitUntil([&] { return outcome->done; }, timeout))
        throw std::runtime_error("awaitFor: the task did not finish in time");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

// Sets an environment variable for one scope, or with no value unsets it, and puts the previous
// value back.
class EnvironmentSetting
{
public:
    EnvironmentSetting(const char *name, const std::optional<QByteArray> &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_previous(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvironmentSetting()
    {
        if (m_had)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }
    EnvironmentSetting(const EnvironmentSetting &) = delete;
    EnvironmentSetting &operator=(const EnvironmentSetting &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_previous;
};

// For a failure message: whether `process` still runs, or how it ended, and all it wrote on standard
// error (read here).
std::string described(QProcess &process);

// Writes `bytes` to `path`, creating folders; fails the test on error.
void writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);
} // namespace testsupport

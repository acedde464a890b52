/*
 * Prepares the engine's environment once at start: prepare sets force_s3tc_enable where unset and,
 * for effective uid 0, turns the sandbox off and raises s_sandboxOff, which viewMade later clears
 * while writing its notice.
 */
#include "platform/BrowserEngineSandbox.h"

#include "platform/StartEnvironment.h"

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <utility>

#include <unistd.h>

namespace
{
std::atomic<bool> s_sandboxOff = false;
} // namespace

void browsersandbox::prepare()
{
    static bool prepared = false;
    if (std::exchange(prepared, true))
        return;
    if (!qEnvironmentVariableIsSet("force_s3tc_enable"))
        startenvironment::set("force_s3tc_enable", QByteArrayLiteral("true"));
    if (::geteuid() != 0)
        return;
    startenvironment::set("QTWEBENGINE_DISABLE_SANDBOX", QByteArrayLiteral("1"));
    s_sandboxOff = true;
}

void browsersandbox::viewMade()
{
    // The exchange lets only the first view made write the notice.
    if (!s_sandboxOff.exchange(false))
        return;
    static constexpr char kNotice[] = "The browser engine runs without its sandbox because the hub runs as root.\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kNotice, sizeof kNotice - 1);
}

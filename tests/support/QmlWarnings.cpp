/*
 * Fails googletest cases that produce QML warnings, by passing every Qt message through one
 * process-wide handler. watch installs it, keeping the earlier handler to forward to. It also adds
 * a listener that opens and closes a window around each case, and registers a check at exit.
 * Warnings caught inside a case are matched against the texts given to expect at its end.
 * Leftovers, or expectations never met, fail the case. Warnings outside every case fail the
 * program at exit, and any that come later end it at once. A Tap lets a test read every message
 * without replacing the handler.
 */
#include "support/QmlWarnings.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace qmlwarnings
{
struct TapAccess
{
    // Called by record under the gate's lock, so a tap's lines are only touched while it is held.
    static void add(Tap &tap, const QString &line) { tap.m_lines.append(line); }
    static const QStringList &lines(const Tap &tap) { return tap.m_lines; }
};
} // namespace qmlwarnings

namespace
{
using qmlwarnings::Tap;
using qmlwarnings::TapAccess;

// What the gate holds. Made once and never destroyed: messages may come from the destructors of
// other statics, after this file's own would have run.
struct Gate
{
    // Guards every field; record copies what it needs under it, and calls the earlier handler and
    // failNow only after releasing it.
    QMutex lock;
    QtMessageHandler previous = nullptr;
    bool inCase = false;
    QStringList caseWarnings;
    QStringList expected;
    // QML warnings that came while no case ran.
    QStringList outside;
    // Past the check at the program's exit: a QML warning now ends the program at once.
    bool exited = false;
    std::vector<Tap *> taps;
};

Gate &gate()
{
    static Gate *const kGate = new Gate;
    return *kGate;
}

// fflush comes first because _Exit flushes nothing; _Exit then skips atexit handlers and static
// destructors, so no further message reaches the gate.
void failNow(const QString &message)
{
    std::fprintf(stderr, "QML warning after the program's checks, while it ended:\n%s\n", qPrintable(message));
    std::fflush(nullptr);
    std::_Exit(1);
}

void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Gate &g = gate();
    // Classified before locking; every message, QML or not, goes to each tap.
    const bool qml = qmlwarnings::isQmlWarning(type, context, message);
    bool exited = false;
    QtMessageHandler previous = nullptr;
    {
        const QMutexLocker locker(&g.lock);
        for (Tap *tap : g.taps)
            TapAccess::add(*tap, message);
        if (qml)
            (g.inCase ? g.caseWarnings : g.outside).append(message);
        exited = g.exited;
        previous = g.previous;
    }
    if (previous)
        previous(type, context, message);
    if (qml && exited)
        failNow(message);
}

// A case's warnings less those its expectations take, and the expectations none took.
struct Verdict
{
    QStringList unexpected;
    QStringList unmet;
};

// Each expected text takes the first warning containing it: with warnings "a.qml:3: TypeError x"
// and "a.qml:9: TypeError y" and the single expectation "TypeError", the first is taken and the
// second stays unexpected. An expectation that matches nothing is unmet, and a repeated one takes
// one warning per repetition.
Verdict judge(QStringList warnings, const QStringList &expected)
{
    Verdict verdict;
    for (const QString &text : expected) {
        const auto it = std::find_if(warnings.begin(), warnings.end(),
                                     [&text](const QString &warning) { return warning.contains(text); });
        if (it == warnings.end())
            verdict.unmet.append(text);
        else
            warnings.erase(it);
    }
    verdict.unexpected = std::move(warnings);
    return verdict;
}

// The program's end: QML warnings that came while no case ran fail it.
void checkAtExit()
{
    Gate &g = gate();
    QStringList outside;
    {
        const QMutexLocker locker(&g.lock);
        // Set together with emptying the list, so a QML warning from here on goes to failNow, not
        // to a list no one reads.
        g.exited = true;
        outside = std::exchange(g.outside, {});
    }
    if (outside.isEmpty())
        return;
    std::fprintf(stderr, "QML warnings outside every case:\n%s\n", qPrintable(outside.join(u'\n')));
    std::fflush(nullptr);
    std::_Exit(1);
}

class FailOnQmlWarnings : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo &) override
    {
        // A handler a case before left behind has failed that case already; this one starts watched.
        qInstallMessageHandler(record);
        Gate &g = gate();
        const QMutexLocker locker(&g.lock);
        g.inCase = true;
        g.caseWarnings.clear();
        g.expected.clear();
    }
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        Gate &g = gate();
        QStringList warnings;
        QStringList expected;
        {
            const QMutexLocker locker(&g.lock);
            g.inCase = false;
            warnings = std::exchange(g.caseWarnings, {});
            expected = std::exchange(g.expected, {});
        }
        const Verdict verdict = judge(std::move(warnings), expected);
        EXPECT_TRUE(verdict.unexpected.isEmpty()) << "QML warnings during the case:\n"
                                                  << verdict.unexpected.join(u'\n').toStdString();
        EXPECT_TRUE(verdict.unmet.isEmpty()) << "Expected QML warnings that never came:\n"
                                             << verdict.unmet.join(u'\n').toStdString();
        // qInstallMessageHandler returns the handler it replaced; anything but record means the
        // case installed its own, and reinstalling record restores the gate for the next case.
        const QtMessageHandler installed = qInstallMessageHandler(record);
        EXPECT_EQ(installed, &record) << "The case left a message handler of its own installed, which hides "
                                         "messages from the QML warning gate; listen with qmlwarnings::Tap.";
    }
};

// The scheme of a browser page's address: its console speaks in category "js" too.
bool isWebSource(QLatin1StringView file)
{
    // A message from a file with one of these prefixes comes from a browser page, not from QML.
    static const char *const kSchemes[] = {"http:", "https:", "data:", "about:", "blob:", "javascript:", "ws:", "wss:"};
    return std::any_of(std::begin(kSchemes), std::end(kSchemes),
                       [&file](const char *scheme) { return file.startsWith(QLatin1StringView(scheme)); });
}

bool isModuleScript(QLatin1StringView file)
{
    return !isWebSource(file) && (file.endsWith(QLatin1StringView(".js")) || file.endsWith(QLatin1StringView(".mjs")));
}
} // namespace

namespace qmlwarnings
{
void watch()
{
    Gate &g = gate();
    // The only place the earlier handler is saved.
    g.previous = qInstallMessageHandler(record);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FailOnQmlWarnings);
    // checkAtExit runs when exit is called, before handlers registered earlier.
    std::atexit(checkAtExit);
}

void expect(const QString &text)
{
    Gate &g = gate();
    const QMutexLocker locker(&g.lock);
    g.expected.append(text);
}

QStringList seen()
{
    Gate &g = gate();
    const QMutexLocker locker(&g.lock);
    // A copy of this case's QML warnings so far, before any expectation has taken one.
    return g.caseWarnings;
}

// Debug and info messages never count. The categories qml, qt.qml* and qt.quick* count. Category
// js counts only from a module script, so a browser console is ignored. Otherwise a .qml or
// module-script file counts. Failing all of these, the message text is matched against the
// engine's phrases.
bool isQmlWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return false;
    const QLatin1StringView category(context.category ? context.category : "default");
    const QLatin1StringView file(context.file ? context.file : "");
    if (category == QLatin1StringView("qml") || category.startsWith(QLatin1StringView("qt.qml")) ||
        category.startsWith(QLatin1StringView("qt.quick")))
        return true;
    if (category == QLatin1StringView("js"))
        return isModuleScript(file);
    if (file.endsWith(QLatin1StringView(".qml")) || isModuleScript(file))
        return true;
    static const QRegularExpression kEngineText(QStringLiteral(
        R"(^(<Unknown File>|QML |QQml|QQuick|DelegateModel::)|\.qml:\d|\b(TypeError|ReferenceError|SyntaxError|)"
        R"(RangeError|URIError|EvalError)\b)"));
    return kEngineText.match(message).hasMatch();
}

Tap::Tap()
{
    Gate &g = gate();
    const QMutexLocker locker(&g.lock);
    // Once registered, record appends every message to this tap; the destructor removes it under
    // the same lock, so no message reaches it afterwards.
    g.taps.push_back(this);
}

Tap::~Tap()
{
    Gate &g = gate();
    const QMutexLocker locker(&g.lock);
    g.taps.erase(std::remove(g.taps.begin(), g.taps.end(), this), g.taps.end());
}

QStringList Tap::lines() const
{
    Gate &g = gate();
    const QMutexLocker locker(&g.lock);
    return TapAccess::lines(*this);
}
} // namespace qmlwarnings

#include "ui/window/QuickOpenPanels.h"

#include "core/async/Resumer.h"
#include "ui/window/ChooserText.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQuickItem>

#include <coroutine>
#include <memory>

namespace
{
// The panels lie beside the window they are modal to.
const QString kPanelFolder = QStringLiteral("qrc:/qt/qml/Tavrilo/Ui/window/");

// The end of one open dialog: its `chosen` URL when it is accepted, none when it is rejected, closed
// or destroyed. The URL is read when the dialog is accepted, so a dialog destroyed before the waiter
// resumes still gives its answer.
class DialogEnding : public QObject
{
    Q_OBJECT

public:
    DialogEnding(QObject *dialog, const char *chosen) : m_chosen(chosen), m_ended(!dialog)
    {
        if (!dialog)
            return;
        connect(dialog, SIGNAL(accepted()), this, SLOT(accept()));
        connect(dialog, SIGNAL(rejected()), this, SLOT(end()));
        // Closed without an answer (Escape): cancelled. An accepted dialog has ended by then.
        connect(dialog, SIGNAL(closed()), this, SLOT(end()));
        connect(dialog, &QObject::destroyed, this, &DialogEnding::end);
    }

    bool ended() const { return m_ended; }
    const std::optional<QUrl> &answer() const { return m_answer; }
    void wakeOnEnd(Resumer::Waker waker) { m_waker = std::move(waker); }

private Q_SLOTS:
    void accept()
    {
        const QUrl url = m_ended ? QUrl() : sender()->property(m_chosen).toUrl();
        if (!url.isEmpty())
            m_answer = url;
        end();
    }
    void end()
    {
        m_ended = true;
        m_waker.wake();
    }

private:
    const char *m_chosen;
    bool m_ended;
    std::optional<QUrl> m_answer;
    Resumer::Waker m_waker;
};

// Waits for a DialogEnding. Its connections end with the awaiter, and so with the waiting frame.
class DialogAnswer
{
public:
    DialogAnswer(QObject *dialog, const char *chosen) : m_ending(std::make_unique<DialogEnding>(dialog, chosen)) {}

    bool await_ready() const noexcept { return m_ending->ended(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_resumer.arm(handle);
        m_ending->wakeOnEnd(m_resumer.waker());
    }
    std::optional<QUrl> await_resume() const { return m_ending->answer(); }

private:
    std::unique_ptr<DialogEnding> m_ending;
    Resumer m_resumer;
};

// The dialog goes when its choice ends, or with the waiting frame should that be destroyed first
// (from wherever that happens, hence later).
struct DialogDisposal
{
    QPointer<QObject> dialog;
    ~DialogDisposal()
    {
        if (dialog)
            dialog->deleteLater();
    }
};

// Holds nothing of the panels, which may be gone by the time the dialog ends.
QCoro::Task<std::optional<QUrl>> answerOf(QPointer<QObject> dialog, const char *chosen)
{
    const DialogDisposal disposal{dialog};
    DialogAnswer answer(dialog, chosen);
    co_return co_await std::move(answer);
}
} // namespace

QuickOpenPanels::QuickOpenPanels(QQmlEngine *engine) : m_engine(engine) {}

QuickOpenPanels::~QuickOpenPanels()
{
    for (const QPointer<QObject> &dialog : std::exchange(m_dialogs, {}))
        delete dialog.data();
}

void QuickOpenPanels::setWindow(QQuickWindow *window)
{
    m_window = window;
}

QCoro::Task<std::optional<QUrl>> QuickOpenPanels::chooseFolder(QString message)
{
    // Without a message the dialog keeps its own title, which says what the choice is for.
    QVariantMap properties{{QStringLiteral("currentFolder"), QUrl::fromLocalFile(QDir::homePath())}};
    if (!message.isEmpty())
        properties.insert(QStringLiteral("title"), message);
    return answerOf(open(QStringLiteral("FolderPanel.qml"), properties), "selectedFolder");
}

QCoro::Task<std::optional<QUrl>> QuickOpenPanels::chooseDocument(QString folder)
{
    const QString start = !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
    return answerOf(open(QStringLiteral("DocumentPanel.qml"),
                         {{QStringLiteral("currentFolder"), QUrl::fromLocalFile(start)},
                          {QStringLiteral("filters"), ChooserText::documentFilters()}}),
                    "selectedFile");
}

QObject *QuickOpenPanels::open(const QString &file, const QVariantMap &properties)
{
    if (!m_engine || !m_window)
        return nullptr;
    QQmlComponent component(m_engine, QUrl(kPanelFolder + file));
    QObject *dialog = component.beginCreate(m_engine->rootContext());
    if (!dialog) {
        qWarning("The %s dialog could not be made: %s", qPrintable(file), qPrintable(component.errorString()));
        return nullptr;
    }
    // A child of the window's content, as a dialog declared in the window is: there it finds its
    // window when it is completed, and it is destroyed with the window.
    dialog->setParent(m_window->contentItem());
    QVariantMap initial = properties;
    initial.insert(QStringLiteral("parent"), QVariant::fromValue(m_window->contentItem()));
    component.setInitialProperties(dialog, initial);
    component.completeCreate();

    std::erase_if(m_dialogs, [](const QPointer<QObject> &d) { return d.isNull(); });
    m_dialogs.emplace_back(dialog);
    QMetaObject::invokeMethod(dialog, "open");
    // A dialog that could not be shown (its built-in form failed to load, say) never ends.
    if (!dialog->property("visible").toBool()) {
        delete dialog;
        return nullptr;
    }
    return dialog;
}

#include "QuickOpenPanels.moc"

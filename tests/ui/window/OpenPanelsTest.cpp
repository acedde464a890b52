#include "support/TestSupport.h"
#include "ui/window/KeyboardFocus.h"
#include "ui/window/QuickOpenPanels.h"

#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>

Q_IMPORT_QML_PLUGIN(Tavrilo_UiPlugin)

using testsupport::awaitFor;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace
{
enum class Chooser { Folder, Document };

const char *dialogName(Chooser chooser)
{
    return chooser == Chooser::Folder ? "folderChooser" : "documentChooser";
}

const char *chosenProperty(Chooser chooser)
{
    return chooser == Chooser::Folder ? "selectedFolder" : "selectedFile";
}

// Panels over an off-screen window, where the window's own chooser opens, with the window's keyboard
// handling.
class OpenPanelsTest : public ::testing::Test
{
protected:
    OpenPanelsTest()
    {
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(800, 600);
        m_window->show();
        m_keys.setWindow(m_window.get());
        m_keys.setScreen(m_window->contentItem());
        m_window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        m_panels = std::make_unique<QuickOpenPanels>(&m_engine);
        m_panels->setWindow(m_window.get());
        writeFile(m_folder.filePath(QStringLiteral("notes.txt")), "notes\n");
    }

    QCoro::Task<std::optional<QUrl>> choose(Chooser chooser, const QString &message = {})
    {
        return chooser == Chooser::Folder ? m_panels->chooseFolder(message) : m_panels->chooseDocument(QString());
    }

    // A press of the left button in the middle of `target`, or two.
    void click(QQuickItem *target, bool twice = false) const
    {
        ASSERT_TRUE(target && target->isVisible());
        const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        if (twice)
            QTest::mouseDClick(m_window.get(), Qt::LeftButton, {}, centre);
        else
            QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre);
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QTest::keyClick(m_window.get(), key, modifiers);
    }

    // `text` typed, key by key (ASCII).
    void type(const QString &text) const
    {
        for (const QChar c : text)
            QTest::keyClick(m_window.get(), c.toLatin1());
    }

    // The focused item's object name.
    QString focusName() const
    {
        QQuickItem *focus = m_window->activeFocusItem();
        return focus ? focus->objectName() : QString();
    }

    // The entry `name` of the shown dialog, once the list holds it.
    QQuickItem *entry(QObject *dialog, const QString &name) const
    {
        QQuickItem *found = nullptr;
        waitUntil([&] { return (found = part(dialog, QStringLiteral("chooserEntry:") + name)) != nullptr; });
        return found;
    }

    QString shownFolder(QObject *dialog) const
    {
        return QDir(dialog->property("currentFolder").toUrl().toLocalFile()).canonicalPath();
    }

    QUrl item(Chooser chooser) const
    {
        return QUrl::fromLocalFile(chooser == Chooser::Folder ? m_folder.path()
                                                              : m_folder.filePath(QStringLiteral("notes.txt")));
    }

    // The dialogs of `chooser` in the window.
    QList<QObject *> dialogs(Chooser chooser) const
    {
        QList<QObject *> found;
        if (m_window)
            for (QObject *child : m_window->findChildren<QObject *>())
                if (child->objectName() == QLatin1StringView(dialogName(chooser)))
                    found << child;
        return found;
    }

    // The one dialog of `chooser` shown, once the one a choice before left behind has gone (a
    // dialog goes after its choice has ended); null when there is none.
    QObject *openDialog(Chooser chooser) const
    {
        QObject *shown = nullptr;
        waitUntil([&] {
            const QList<QObject *> found = dialogs(chooser);
            shown = found.size() == 1 && found.front()->property("visible").toBool() ? found.front() : nullptr;
            return shown != nullptr;
        });
        return shown;
    }

    // The shown dialog's item named `name`.
    QQuickItem *part(QObject *dialog, const QString &name) const
    {
        auto *popup = dialog ? dialog->property("contentItem").value<QQuickItem *>() : nullptr;
        QQuickItem *root = popup ? popup->parentItem() : nullptr;
        QList<QQuickItem *> items{root};
        for (qsizetype i = 0; i < items.size() && items[i]; ++i) {
            if (items[i]->objectName() == name)
                return items[i];
            items.append(items[i]->childItems());
        }
        return nullptr;
    }

    // Shows the test's folder in the shown dialog and picks its file (choosing a document), as a
    // user going there and clicking the entry does.
    bool pick(Chooser chooser) const
    {
        QObject *dialog = openDialog(chooser);
        if (!dialog || !dialog->setProperty("currentFolder", QUrl::fromLocalFile(m_folder.path())))
            return false;
        if (chooser == Chooser::Folder)
            return true;
        // A listing of the folder that ends just after the press (a loaded machine's late one) puts the
        // list back on no entry, as it does for a user: the press is made again, past the double-click
        // interval so that it is no double click.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0)
                QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
            QQuickItem *notes = entry(dialog, QStringLiteral("notes.txt"));
            if (!notes)
                return false;
            click(notes);
            if (dialog->property(chosenProperty(chooser)).toUrl() == item(chooser))
                return true;
        }
        return false;
    }

    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    KeyboardFocus m_keys;
    std::unique_ptr<QuickOpenPanels> m_panels;
    QTemporaryDir m_folder;
};

// How a choice ends: the user's answer, the loss of the dialog (with the panels or with the window)
// while the choice waits, or both, the answer coming just before the loss and before the waiter
// could resume.
enum class Ending { Accept, Reject, Close, PanelsGo, WindowGoes, AcceptThenPanelsGo, AcceptThenWindowGoes };

struct EndingCase
{
    const char *name;
    Chooser chooser;
    QString message;
    Ending ending;
    // Ends with the picked item, else as cancelled.
    bool chosen;
};

void PrintTo(const EndingCase &c, std::ostream *os)
{
    *os << c.name;
}

class OpenPanelsEnding : public OpenPanelsTest, public ::testing::WithParamInterface<EndingCase>
{
};

// The dialog shows the message it was given; the choice ends with the user's answer, or as
// cancelled when the dialog is destroyed before; the dialog is gone once the choice has ended.
TEST_P(OpenPanelsEnding, EndsWithTheAnswerOrAsCancelled)
{
    const EndingCase &c = GetParam();
    QCoro::Task<std::optional<QUrl>> choice = choose(c.chooser, c.message);
    QPointer<QObject> dialog = openDialog(c.chooser);
    ASSERT_TRUE(dialog);
    // A folder dialog without a message says what it is for, as the document dialog always does: it
    // is the dialog's name to a screen reader.
    const QString title = c.chooser == Chooser::Document ? QStringLiteral("Open document")
                          : c.message.isEmpty()           ? QStringLiteral("Choose project folder")
                                                          : c.message;
    EXPECT_EQ(dialog->property("title").toString(), title);
    ASSERT_TRUE(pick(c.chooser));
    switch (c.ending) {
    case Ending::Accept:
        QMetaObject::invokeMethod(dialog, "accept");
        break;
    case Ending::Reject:
        QMetaObject::invokeMethod(dialog, "reject");
        break;
    case Ending::Close:
        QMetaObject::invokeMethod(dialog, "close");
        break;
    case Ending::PanelsGo:
        m_panels.reset();
        break;
    case Ending::WindowGoes:
        m_window.reset();
        break;
    case Ending::AcceptThenPanelsGo:
        QMetaObject::invokeMethod(dialog, "accept");
        m_panels.reset();
        break;
    case Ending::AcceptThenWindowGoes:
        QMetaObject::invokeMethod(dialog, "accept");
        m_window.reset();
        break;
    }
    const std::optional<QUrl> chosen = awaitFor(std::move(choice));
    const std::optional<QUrl> expected = c.chosen ? std::optional(item(c.chooser)) : std::nullopt;
    EXPECT_EQ(chosen, expected);
    EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }));
}

const QString kParentPrompt = QStringLiteral("Choose the parent folder for this repository checkout.");

INSTANTIATE_TEST_SUITE_P(
    Choices, OpenPanelsEnding,
    ::testing::Values(EndingCase{"FolderAccepted", Chooser::Folder, kParentPrompt, Ending::Accept, true},
                      EndingCase{"FolderWithoutMessageAccepted", Chooser::Folder, QString(), Ending::Accept, true},
                      EndingCase{"FolderRejected", Chooser::Folder, kParentPrompt, Ending::Reject, false},
                      EndingCase{"FolderClosed", Chooser::Folder, QString(), Ending::Close, false},
                      EndingCase{"FolderWithThePanels", Chooser::Folder, QString(), Ending::PanelsGo, false},
                      EndingCase{"FolderWithTheWindow", Chooser::Folder, kParentPrompt, Ending::WindowGoes, false},
                      EndingCase{"FolderAcceptedThenThePanelsGo", Chooser::Folder, QString(),
                                 Ending::AcceptThenPanelsGo, true},
                      EndingCase{"DocumentAccepted", Chooser::Document, QString(), Ending::Accept, true},
                      EndingCase{"DocumentRejected", Chooser::Document, QString(), Ending::Reject, false},
                      EndingCase{"DocumentClosed", Chooser::Document, QString(), Ending::Close, false},
                      EndingCase{"DocumentWithThePanels", Chooser::Document, QString(), Ending::PanelsGo, false},
                      EndingCase{"DocumentWithTheWindow", Chooser::Document, QString(), Ending::WindowGoes, false},
                      EndingCase{"DocumentAcceptedThenTheWindowGoes", Chooser::Document, QString(),
                                 Ending::AcceptThenWindowGoes, true}),
    [](const auto &info) { return std::string(info.param.name); });

// The document dialog starts out showing every kind a working document may be, whatever the case of
// the name's extension, and nothing else: the folder lists those files, and its folders to go into.
TEST_F(OpenPanelsTest, DocumentDialogShowsTheDocumentKinds)
{
    const QStringList shown{"paper.pdf", "SCAN.PDF", "notes.txt", "README.md", "main.cpp", "App.swift",
                            "tool.py",   "build.sh", "LIST.TXT"};
    const QStringList hidden{"photo.png", "archive.zip", "report.docx", "pdf", "notes.txt.bak"};
    for (const QString &name : shown + hidden)
        writeFile(m_folder.filePath(name), "x\n");
    ASSERT_TRUE(QDir(m_folder.path()).mkdir(QStringLiteral("drafts")));
    QCoro::Task<std::optional<QUrl>> choice = m_panels->chooseDocument(QString());
    QObject *dialog = openDialog(Chooser::Document);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog->setProperty("currentFolder", QUrl::fromLocalFile(m_folder.path())));
    const auto listed = [&](const QString &name) { return part(dialog, QStringLiteral("chooserEntry:") + name); };
    ASSERT_TRUE(waitUntil([&] { return listed(QStringLiteral("drafts")) != nullptr; }));
    for (const QString &name : shown)
        EXPECT_TRUE(listed(name)) << name.toStdString();
    for (const QString &name : hidden)
        EXPECT_FALSE(listed(name)) << name.toStdString();

    // One kind chosen in the filter box: its documents alone, and the folders.
    QQuickItem *kinds = part(dialog, QStringLiteral("chooserKinds"));
    ASSERT_TRUE(kinds);
    ASSERT_TRUE(kinds->setProperty("currentIndex", 1)); // "PDF documents"
    ASSERT_TRUE(waitUntil([&] { return !listed(QStringLiteral("notes.txt")); }));
    for (const char *name : {"paper.pdf", "SCAN.PDF", "drafts"})
        EXPECT_TRUE(listed(QString::fromLatin1(name))) << name;

    QQuickItem *cancel = part(dialog, QStringLiteral("chooserCancel"));
    ASSERT_TRUE(cancel);
    QMetaObject::invokeMethod(cancel, "clicked");
    EXPECT_EQ(awaitFor(std::move(choice)), std::nullopt);
}

// A project folder often has no subfolders: inside it, with nothing picked in its (empty) list, the
// folder itself is what "Choose" chooses; a subfolder picked in the list is chosen instead.
TEST_F(OpenPanelsTest, TheFolderShownIsChosenUnlessASubfolderIsPicked)
{
    const QString leaf = m_folder.filePath(QStringLiteral("project"));
    const QString parent = m_folder.path();
    ASSERT_TRUE(QDir().mkpath(leaf));
    for (const bool pickSubfolder : {false, true}) {
        SCOPED_TRACE(pickSubfolder);
        QCoro::Task<std::optional<QUrl>> choice = m_panels->chooseFolder(QString());
        QObject *shown = openDialog(Chooser::Folder);
        ASSERT_TRUE(shown);
        // As the user goes there.
        shown->setProperty("currentFolder", QUrl::fromLocalFile(pickSubfolder ? parent : leaf));
        if (pickSubfolder) {
            ASSERT_NO_FATAL_FAILURE(click(entry(shown, QStringLiteral("project"))));
        }
        QQuickItem *choose = part(shown, QStringLiteral("chooserChoose"));
        ASSERT_TRUE(choose);
        EXPECT_TRUE(choose->isEnabled());
        ASSERT_NO_FATAL_FAILURE(click(choose));
        EXPECT_EQ(awaitFor(std::move(choice)), std::optional(QUrl::fromLocalFile(leaf)));
    }
}

// The user's way through folders by the pointer: a double click goes into a folder, the Up button
// back, a click picks a document and Open opens it; a folder picked while choosing a document is no
// document.
TEST_F(OpenPanelsTest, GoesIntoFoldersAndBackAndOpensADocumentByThePointer)
{
    ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("drafts/inner")));
    writeFile(m_folder.filePath(QStringLiteral("drafts/plan.md")), "plan\n");
    QCoro::Task<std::optional<QUrl>> choice = m_panels->chooseDocument(QString());
    QPointer<QObject> dialog = openDialog(Chooser::Document);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog->setProperty("currentFolder", QUrl::fromLocalFile(m_folder.path())));
    const QString drafts = QDir(m_folder.filePath(QStringLiteral("drafts"))).canonicalPath();
    ASSERT_NO_FATAL_FAILURE(click(entry(dialog, QStringLiteral("drafts"))));
    EXPECT_EQ(dialog->property("selectedFile").toUrl(), QUrl());
    ASSERT_NO_FATAL_FAILURE(click(entry(dialog, QStringLiteral("drafts")), true));
    EXPECT_EQ(shownFolder(dialog), drafts);

    ASSERT_NO_FATAL_FAILURE(click(part(dialog, QStringLiteral("chooserUp"))));
    EXPECT_EQ(shownFolder(dialog), QDir(m_folder.path()).canonicalPath());
    ASSERT_NO_FATAL_FAILURE(click(entry(dialog, QStringLiteral("drafts")), true));
    ASSERT_NO_FATAL_FAILURE(click(entry(dialog, QStringLiteral("plan.md"))));
    ASSERT_NO_FATAL_FAILURE(click(part(dialog, QStringLiteral("chooserChoose"))));
    EXPECT_EQ(awaitFor(std::move(choice)), std::optional(QUrl::fromLocalFile(drafts + QStringLiteral("/plan.md"))));
}

// The same by keys alone: Tab and Shift+Tab go round every control in the order read (the list one
// stop, its entries moved through by the arrows, the focus on the entry reached); Return on a folder
// goes into it, Backspace back, Return on a document opens it, Return on the chooser's button
// chooses, Escape cancels.
TEST_F(OpenPanelsTest, EveryControlIsReachedAndPressedByKeys)
{
    ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("drafts/inner")));
    writeFile(m_folder.filePath(QStringLiteral("drafts/plan.md")), "plan\n");
    const QString root = QDir(m_folder.path()).canonicalPath();

    // Choosing documents: the file type box is a stop; Open is one only once a document is picked.
    QCoro::Task<std::optional<QUrl>> document = m_panels->chooseDocument(m_folder.path());
    QPointer<QObject> dialog = openDialog(Chooser::Document);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(waitUntil([&] { return focusName() == QLatin1StringView("chooserEntries"); })) << focusName().toStdString();
    ASSERT_TRUE(entry(dialog, QStringLiteral("drafts")));
    for (const char *stop : {"chooserKinds", "chooserCancel", "chooserUp", "chooserEntries"}) {
        press(Qt::Key_Tab);
        EXPECT_EQ(focusName(), QLatin1StringView(stop));
    }
    for (const char *stop : {"chooserUp", "chooserCancel", "chooserKinds", "chooserEntries"}) {
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(focusName(), QLatin1StringView(stop));
    }
    // Down from the list puts the focus on the first entry, folders first; Return goes in, and the
    // focus stays in the list, on nothing picked; Backspace comes back.
    press(Qt::Key_Down);
    EXPECT_EQ(focusName(), QStringLiteral("chooserEntry:drafts"));
    press(Qt::Key_Return);
    EXPECT_EQ(shownFolder(dialog), root + QStringLiteral("/drafts"));
    ASSERT_TRUE(entry(dialog, QStringLiteral("plan.md")));
    EXPECT_EQ(focusName(), QLatin1StringView("chooserEntries"));
    press(Qt::Key_Backspace);
    EXPECT_EQ(shownFolder(dialog), root);
    ASSERT_TRUE(entry(dialog, QStringLiteral("notes.txt")));
    // Tab from an entry leaves the list, whichever entry it is; Shift+Tab comes back to that entry.
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(focusName(), QStringLiteral("chooserEntry:notes.txt"));
    press(Qt::Key_Tab);
    EXPECT_EQ(focusName(), QLatin1StringView("chooserKinds"));
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    EXPECT_EQ(focusName(), QLatin1StringView("chooserChoose"));
    press(Qt::Key_Return);
    EXPECT_EQ(awaitFor(std::move(document)), std::optional(QUrl::fromLocalFile(root + QStringLiteral("/notes.txt"))));

    // Choosing folders: no file type box; Return on Choose chooses the folder reached.
    QCoro::Task<std::optional<QUrl>> folder = m_panels->chooseFolder(QString());
    dialog = openDialog(Chooser::Folder);
    ASSERT_TRUE(dialog && dialog->setProperty("currentFolder", QUrl::fromLocalFile(m_folder.path())));
    ASSERT_TRUE(entry(dialog, QStringLiteral("drafts")));
    ASSERT_TRUE(waitUntil([&] { return focusName() == QLatin1StringView("chooserEntries"); }));
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    ASSERT_TRUE(entry(dialog, QStringLiteral("inner")));
    for (const char *stop : {"chooserCancel", "chooserChoose"}) {
        press(Qt::Key_Tab);
        EXPECT_EQ(focusName(), QLatin1StringView(stop));
    }
    press(Qt::Key_Return);
    EXPECT_EQ(awaitFor(std::move(folder)), std::optional(QUrl::fromLocalFile(root + QStringLiteral("/drafts"))));

    // Escape cancels, wherever the focus is in the chooser.
    QCoro::Task<std::optional<QUrl>> cancelled = m_panels->chooseFolder(QString());
    ASSERT_TRUE(openDialog(Chooser::Folder));
    ASSERT_TRUE(waitUntil([&] { return focusName() == QLatin1StringView("chooserEntries"); }));
    press(Qt::Key_Tab);
    press(Qt::Key_Escape);
    EXPECT_EQ(awaitFor(std::move(cancelled)), std::nullopt);
}

// A path typed: Ctrl+L (or a "/" typed outside a field) opens the location field, the focus in it,
// between Up and the list in the order read; Return there shows the folder typed and, when it is
// the one shown, chooses it; a path that leads nowhere says so, and the choice goes on. The field
// is also reached, and typed into, by the pointer.
TEST_F(OpenPanelsTest, ALocationTypedIsShownThenChosen)
{
    ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("drafts")));
    const QString root = QDir(m_folder.path()).canonicalPath();
    QCoro::Task<std::optional<QUrl>> choice = m_panels->chooseFolder(QString());
    QPointer<QObject> dialog = openDialog(Chooser::Folder);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(waitUntil([&] { return focusName() == QLatin1StringView("chooserEntries"); }));
    QQuickItem *field = part(dialog, QStringLiteral("chooserLocation"));
    QQuickItem *problem = part(dialog, QStringLiteral("chooserLocationProblem"));
    ASSERT_TRUE(field && problem);
    EXPECT_FALSE(field->isVisible());

    press(Qt::Key_Slash);
    EXPECT_EQ(focusName(), QLatin1StringView("chooserLocation"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("/"));
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusName(), QLatin1StringView("chooserUp"));
    press(Qt::Key_Tab);
    EXPECT_EQ(focusName(), QLatin1StringView("chooserLocation"));
    press(Qt::Key_Tab);
    EXPECT_EQ(focusName(), QLatin1StringView("chooserEntries"));

    // A path that is not there: said in a sentence, under the field, which keeps the focus.
    press(Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(focusName(), QLatin1StringView("chooserLocation"));
    field->setProperty("text", QString());
    type(root + QStringLiteral("/nowhere"));
    press(Qt::Key_Return);
    EXPECT_TRUE(problem->isVisible());
    EXPECT_EQ(problem->property("text").toString(),
              QStringLiteral("There is no folder \u201C%1/nowhere\u201D.").arg(root));
    EXPECT_EQ(focusName(), QLatin1StringView("chooserLocation"));

    // Typed after a click into the field: the first Return shows the folder, the second chooses it.
    ASSERT_NO_FATAL_FAILURE(click(part(dialog, QStringLiteral("chooserUp"))));
    ASSERT_NO_FATAL_FAILURE(click(field));
    EXPECT_EQ(focusName(), QLatin1StringView("chooserLocation"));
    field->setProperty("text", QString());
    type(root + QStringLiteral("/drafts"));
    EXPECT_FALSE(problem->isVisible());
    press(Qt::Key_Return);
    EXPECT_EQ(shownFolder(dialog), root + QStringLiteral("/drafts"));
    EXPECT_TRUE(dialog->property("visible").toBool());
    press(Qt::Key_Return);
    EXPECT_EQ(awaitFor(std::move(choice)), std::optional(QUrl::fromLocalFile(root + QStringLiteral("/drafts"))));
}

// A name with a line break in it is drawn with a mark for the break, never as a space: two files
// that differ by it do not look alike. The place shown follows the same rule.
TEST_F(OpenPanelsTest, ALineBreakInANameIsAMark)
{
    const QString folder = m_folder.filePath(QStringLiteral("two\nlines"));
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(folder + QStringLiteral("/a\nb.txt"), "x\n");
    writeFile(folder + QStringLiteral("/a b.txt"), "x\n");
    QCoro::Task<std::optional<QUrl>> choice = m_panels->chooseDocument(folder);
    QPointer<QObject> dialog = openDialog(Chooser::Document);
    ASSERT_TRUE(dialog);
    QStringList shown;
    for (const QString &name : {QStringLiteral("a\nb.txt"), QStringLiteral("a b.txt")}) {
        QQuickItem *row = entry(dialog, name);
        ASSERT_TRUE(row);
        for (QQuickItem *text : row->findChildren<QQuickItem *>())
            if (text->inherits("QQuickText"))
                shown << text->property("text").toString();
    }
    EXPECT_EQ(shown, (QStringList{QStringLiteral("a<U+000A>b.txt"), QStringLiteral("a b.txt")}));
    EXPECT_TRUE(part(dialog, QStringLiteral("chooserPlace"))->property("text").toString().endsWith(
        QStringLiteral("/two<U+000A>lines")));
    QMetaObject::invokeMethod(dialog, "reject");
    EXPECT_EQ(awaitFor(std::move(choice)), std::nullopt);
}

// The document chooser opens in the folder it is given (the project's), and where that is no
// folder, in the home folder.
TEST_F(OpenPanelsTest, TheDocumentChooserOpensInTheFolderGiven)
{
    for (const QString &given : {m_folder.path(), m_folder.filePath(QStringLiteral("gone")), QString()}) {
        SCOPED_TRACE(given.toStdString());
        QCoro::Task<std::optional<QUrl>> choice = m_panels->chooseDocument(given);
        QObject *dialog = openDialog(Chooser::Document);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(shownFolder(dialog),
                  QDir(given == m_folder.path() ? m_folder.path() : QDir::homePath()).canonicalPath());
        QMetaObject::invokeMethod(dialog, "reject");
        EXPECT_EQ(awaitFor(std::move(choice)), std::nullopt);
    }
}

// Without a window no dialog can be shown, and the choice ends at once instead of waiting forever.
TEST_F(OpenPanelsTest, WithoutAWindowEndsAsCancelled)
{
    m_window.reset();
    EXPECT_EQ(awaitFor(m_panels->chooseFolder(QString())), std::nullopt);
    EXPECT_EQ(awaitFor(m_panels->chooseDocument(QString())), std::nullopt);
}

// A choice nobody waits for any more still ends, and its dialog goes with it.
TEST_F(OpenPanelsTest, AbandonedChoiceStillClosesItsDialog)
{
    {
        QCoro::Task<std::optional<QUrl>> choice = m_panels->chooseFolder(QString());
        ASSERT_TRUE(openDialog(Chooser::Folder));
    }
    QMetaObject::invokeMethod(openDialog(Chooser::Folder), "reject");
    EXPECT_TRUE(waitUntil([&] { return dialogs(Chooser::Folder).isEmpty(); }));
}
} // namespace

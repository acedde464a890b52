#include "support/TestSupport.h"
#include "ui/window/QuickOpenPanels.h"

#include <QDir>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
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

// Panels over an off-screen window, where the window's own chooser opens.
class OpenPanelsTest : public ::testing::Test
{
protected:
    OpenPanelsTest()
    {
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(800, 600);
        m_window->show();
        m_panels = std::make_unique<QuickOpenPanels>(&m_engine);
        m_panels->setWindow(m_window.get());
        writeFile(m_folder.filePath(QStringLiteral("notes.txt")), "notes\n");
    }

    QCoro::Task<std::optional<QUrl>> choose(Chooser chooser, const QString &message = {})
    {
        return chooser == Chooser::Folder ? m_panels->chooseFolder(message) : m_panels->chooseDocument();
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

    QObject *openDialog(Chooser chooser) const
    {
        const QList<QObject *> found = dialogs(chooser);
        return found.size() == 1 && found.front()->property("visible").toBool() ? found.front() : nullptr;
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
        QQuickItem *entry = nullptr;
        if (!waitUntil([&] { return (entry = part(dialog, QStringLiteral("chooserEntry:notes.txt"))) != nullptr; }))
            return false;
        QMetaObject::invokeMethod(entry, "clicked");
        return dialog->property(chosenProperty(chooser)).toUrl() == item(chooser);
    }

    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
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
    QCoro::Task<std::optional<QUrl>> choice = m_panels->chooseDocument();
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
            QQuickItem *entry = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (entry = part(shown, QStringLiteral("chooserEntry:project"))) != nullptr; }));
            QMetaObject::invokeMethod(entry, "clicked");
        }
        QQuickItem *choose = part(shown, QStringLiteral("chooserChoose"));
        ASSERT_TRUE(choose);
        EXPECT_TRUE(choose->isEnabled());
        QMetaObject::invokeMethod(choose, "clicked");
        EXPECT_EQ(awaitFor(std::move(choice)), std::optional(QUrl::fromLocalFile(leaf)));
    }
}

// The user's way through folders: a double click, or Return, goes into a folder; the Up button, or
// Backspace, goes back; Return on a document opens it.
TEST_F(OpenPanelsTest, GoesIntoFoldersAndBackAndOpensADocumentByKeys)
{
    ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("drafts/inner")));
    writeFile(m_folder.filePath(QStringLiteral("drafts/plan.md")), "plan\n");
    QCoro::Task<std::optional<QUrl>> choice = m_panels->chooseDocument();
    QPointer<QObject> dialog = openDialog(Chooser::Document);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog->setProperty("currentFolder", QUrl::fromLocalFile(m_folder.path())));
    const auto folderShown = [&] { return dialog->property("currentFolder").toUrl().toLocalFile(); };
    QQuickItem *drafts = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (drafts = part(dialog, QStringLiteral("chooserEntry:drafts"))) != nullptr; }));
    QMetaObject::invokeMethod(drafts, "doubleClicked");
    EXPECT_EQ(folderShown(), m_folder.filePath(QStringLiteral("drafts")));
    // A folder picked while choosing a document is no document.
    EXPECT_EQ(dialog->property("selectedFile").toUrl(), QUrl());

    QQuickItem *up = part(dialog, QStringLiteral("chooserUp"));
    ASSERT_TRUE(up);
    QMetaObject::invokeMethod(up, "clicked");
    EXPECT_EQ(QDir(folderShown()).canonicalPath(), QDir(m_folder.path()).canonicalPath());

    QQuickItem *entries = part(dialog, QStringLiteral("chooserEntries"));
    ASSERT_TRUE(entries);
    entries->forceActiveFocus();
    const auto current = [&] { return entries->property("currentIndex").toInt(); };
    // The folder shown anew has nothing picked; Down picks the first entry, "drafts" (folders come
    // first), and Return goes in; Backspace comes back.
    ASSERT_TRUE(waitUntil([&] { return part(dialog, QStringLiteral("chooserEntry:drafts")) && current() == -1; }));
    QTest::keyClick(m_window.get(), Qt::Key_Down);
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    EXPECT_EQ(folderShown(), m_folder.filePath(QStringLiteral("drafts")));
    QTest::keyClick(m_window.get(), Qt::Key_Backspace);
    EXPECT_EQ(QDir(folderShown()).canonicalPath(), QDir(m_folder.path()).canonicalPath());
    ASSERT_TRUE(waitUntil([&] { return part(dialog, QStringLiteral("chooserEntry:drafts")) && current() == -1; }));
    QTest::keyClick(m_window.get(), Qt::Key_Down);
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return part(dialog, QStringLiteral("chooserEntry:plan.md")) && current() == -1; }));
    QTest::keyClick(m_window.get(), Qt::Key_Down); // "inner"
    QTest::keyClick(m_window.get(), Qt::Key_Down); // "plan.md"
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    EXPECT_EQ(awaitFor(std::move(choice)), std::optional(QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("drafts/plan.md")))));
}

// Without a window no dialog can be shown, and the choice ends at once instead of waiting forever.
TEST_F(OpenPanelsTest, WithoutAWindowEndsAsCancelled)
{
    m_window.reset();
    EXPECT_EQ(awaitFor(m_panels->chooseFolder(QString())), std::nullopt);
    EXPECT_EQ(awaitFor(m_panels->chooseDocument()), std::nullopt);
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

// Opening a working document through the model: the size limit, PDFs by extension, strict UTF-8,
// and the "document.opened" journal record.
#include "ProjectModelSupport.h"

#include "core/WorkspaceLog.h"

#include <QPainter>
#include <QPdfWriter>

#include <unistd.h>

using namespace projectmodel;
using testsupport::awaitFor;
using testsupport::waitUntil;

namespace
{
// Tests opening a working document through HubModel with a scripted panel that hands it file URLs;
// each test awaits openDocument and checks the document text, its URL, the status message and the
// "document.opened" records read back from a journal. The fixture writes plain files and PDFs into
// its own folder and queues their URLs on the panel before each opening. Tests that queue nothing
// check the cancelled path, and two unawaited openings check that the later choice wins.
const QString kTooLarge = QStringLiteral("Choose a document smaller than 10 MB.");

class DocumentOpening : public ::testing::Test
{
protected:
    // Returns the path it wrote, so a test can open it and compare the model's URL against it.
    QString write(const QString &name, const QByteArray &bytes) const
    {
        testsupport::writeFile(m_folder.at(name), bytes);
        return m_folder.at(name);
    }
    QString pdf(const QString &name, const QString &text) const
    {
        QPdfWriter writer(m_folder.at(name));
        QPainter painter(&writer);
        // With empty text nothing is drawn, so the PDF has no text layer and stands for a scan.
        if (!text.isEmpty())
            painter.drawText(QPointF(400, 800), text);
        painter.end();
        return m_folder.at(name);
    }
    void open(const QString &path)
    {
        // The scripted panel answers the next request with this URL; the 30 s wait leaves room for
        // reading files near 10 MB.
        panels->documents.push_back(QUrl::fromLocalFile(path));
        awaitFor(model->openDocument(), std::chrono::seconds(30));
    }
    // A journal of its own application id, and the "document.opened" records written to it.
    std::shared_ptr<WorkspaceLog> journal()
    {
        // The application id carries the process id, and the root is the fixture's folder, so the
        // journal is not shared with other test processes.
        HubConfiguration configuration(
            HubEnvironment{{QStringLiteral("TAVRILO_APP_ID"), QStringLiteral("hub-documents-%1").arg(::getpid())},
                           {QStringLiteral("TAVRILO_WORKSPACE_ROOT"), m_folder.path()}});
        configuration.tenantID = sessiontest::kTenant;
        auto log = std::make_shared<WorkspaceLog>(configuration);
        awaitFor(log->readDeltas());
        return log;
    }
    static std::vector<EventPayload> opened(WorkspaceLog &log)
    {
        std::vector<EventPayload> records;
        // Keeps only "document.opened" payloads, in the order the journal returns them.
        for (const WorkspaceEvent &event : awaitFor(log.readDeltas()).events)
            if (event.kind == QLatin1String("document.opened"))
                records.push_back(event.payload);
        return records;
    }

    Folder m_folder;
    std::shared_ptr<ScriptedPanels> panels = std::make_shared<ScriptedPanels>();
    std::unique_ptr<HubModel> model = makeModel(panels);
};

TEST_F(DocumentOpening, TextUpToTheLimitOpensAndIsJournaled)
{
    const auto log = journal();
    model->setLog(log);
    model->setCapturedPDF(QImage(4, 4, QImage::Format_RGB32));
    // 9,999,999 bytes is one under the 10,000,000-byte file refused below, and the record stores
    // the count as the string "9999999".
    const QString largest = write(QStringLiteral("largest.txt"), QByteArray(9999999, 'a'));
    open(largest);
    EXPECT_EQ(model->document().size(), 9999999);
    EXPECT_EQ(model->documentURL(), QUrl::fromLocalFile(largest));
    // Opening a document drops the captured PDF image set just before.
    EXPECT_TRUE(model->capturedPDF().isNull());
    EXPECT_EQ(opened(*log), (std::vector<EventPayload>{{{QStringLiteral("path"), largest},
                                                        {QStringLiteral("characters"), QStringLiteral("9999999")}}}));

    // One byte more is refused, and what was open stays.
    open(write(QStringLiteral("over.txt"), QByteArray(10000000, 'a')));
    EXPECT_EQ(model->message(), kTooLarge);
    EXPECT_EQ(model->documentURL(), QUrl::fromLocalFile(largest));
    EXPECT_EQ(model->document().size(), 9999999);

    // Not UTF-8: the reader's sentence, and the document stays.
    open(write(QStringLiteral("latin.txt"), "caf\xe9"));
    // The lone byte after "caf" is not valid UTF-8, so the strict reader refuses the file by name.
    EXPECT_EQ(
        model->message(),
        QStringLiteral("The file \u201Clatin.txt\u201D couldn\u2019t be opened because it isn\u2019t UTF-8 text."));
    EXPECT_EQ(model->documentURL(), QUrl::fromLocalFile(largest));
    // The same log showed one record above and none now, so each read returns only records added
    // since the last one; neither refusal was journaled.
    EXPECT_TRUE(opened(*log).empty());
}

TEST_F(DocumentOpening, PdfsByTheirExtensionInAnyCase)
{
    const auto log = journal();
    model->setLog(log);
    open(pdf(QStringLiteral("Report.PDF"), QStringLiteral("Quarterly figures")));
    EXPECT_TRUE(model->document().contains(QStringLiteral("Quarterly figures")));

    // A scan without a text layer opens empty and counts no characters.
    const QString scan = pdf(QStringLiteral("scan.pdf"), QString());
    open(scan);
    EXPECT_TRUE(model->document().isEmpty());
    const auto records = opened(*log);
    // One record for Report.PDF and one for the scan, both added since the read inside journal().
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records.back().value(QStringLiteral("characters")), QStringLiteral("0"));
    EXPECT_EQ(records.back().value(QStringLiteral("path")), scan);

    // Cleared so the message checked next can only come from the fake PDF.
    model->setMessage(QString());
    // The .pdf name sends plain-text bytes to the PDF reader, which fails, and the scan stays
    // open.
    open(write(QStringLiteral("fake.pdf"), "just text"));
    EXPECT_EQ(model->message(), QStringLiteral("This PDF could not be opened."));
    EXPECT_EQ(model->documentURL(), QUrl::fromLocalFile(scan));
}

TEST_F(DocumentOpening, WithoutAJournalOrWithACancelledPanel)
{
    const QString notes = write(QStringLiteral("notes.md"), "# Notes\n\u00e9t\u00e9\n");
    open(notes);
    EXPECT_EQ(model->document(), QStringLiteral("# Notes\n\u00e9t\u00e9\n"));
    model->setMessage(QStringLiteral("(status before)"));
    // No URL is queued this time, so the panel acts as cancelled: a second request is counted, and
    // the document and message stay.
    awaitFor(model->openDocument());
    EXPECT_EQ(panels->documentRequests, 2);
    EXPECT_EQ(model->documentURL(), QUrl::fromLocalFile(notes));
    EXPECT_EQ(model->message(), QStringLiteral("(status before)"));
}

// A working document is usually one of the project's: the chooser opens in the project folder, and
// where there is no project yet, wherever it opens by itself.
TEST_F(DocumentOpening, TheChooserOpensInTheProjectFolder)
{
    // Before any configuration, the chooser's recorded starting folder is the empty string.
    awaitFor(model->openDocument());
    HubConfiguration configuration(HubEnvironment{{QStringLiteral("TAVRILO_APP_ID"), QStringLiteral("documents")},
                                                  {QStringLiteral("TAVRILO_WORKSPACE_ROOT"), m_folder.path()}});
    model->setConfiguration(configuration);
    awaitFor(model->openDocument());
    EXPECT_EQ(panels->documentFolders, (QStringList{QString(), configuration.root}));
    // Canonical paths are compared because the configured root need not be spelled like the
    // fixture's path.
    EXPECT_EQ(QDir(configuration.root).canonicalPath(), QDir(m_folder.path()).canonicalPath());
}

// Reads run off the main thread, so two openings can overlap: the one chosen last is shown,
// whichever read ends first.
TEST_F(DocumentOpening, TheLastChosenDocumentWins)
{
    const QString large = write(QStringLiteral("large.txt"), QByteArray(9000000, 'a'));
    const QString small = write(QStringLiteral("small.txt"), "small\n");
    panels->documents = {QUrl::fromLocalFile(large), QUrl::fromLocalFile(small)};
    // Both openings start without awaiting; the 9 MB read and the small read can end in either
    // order.
    const auto first = start(model->openDocument());
    const auto second = start(model->openDocument());
    ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }, std::chrono::seconds(30)));
    EXPECT_EQ(model->documentURL(), QUrl::fromLocalFile(small));
    EXPECT_EQ(model->document(), QStringLiteral("small\n"));
}
} // namespace

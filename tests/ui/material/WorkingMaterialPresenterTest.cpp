/*
 * Checks the pure presenter functions behind the working-material card, plus the outline model
 * they feed. documentsPanel picks the panel, symbol and name line for a tab and document.
 * liveBrowserPanel, buildShellPanel and changesPanel turn flags and texts into labels, notices and
 * visibility, and changesPanel also cuts large diffs. Most tests are tables of inputs and expected
 * outputs checked in one loop, with the case's tab or index streamed into each failure. Nothing is
 * shared between tests but the two file addresses below.
 */
#include "ui/material/WorkingMaterialPresenter.h"
#include "ui/material/WorkingMaterialViews.h"

#include <gtest/gtest.h>

namespace
{
// The upper-case extension shows that the PDF test ignores case, while the file name keeps its
// case as given (checked at the end of the next test).
const QUrl kPDF = QUrl::fromLocalFile(QStringLiteral("/work/papers/Report.PDF"));
// A file address that is not a PDF, so the research tab gives the text panel for it.
const QUrl kNotes = QUrl::fromLocalFile(QStringLiteral("/work/notes.md"));

TEST(DocumentsPanel, TheFirstMatchingCaseWins)
{
    // Inputs are listed in field order: tab, text, document address, then two flags, and only both
    // flags together give the captured PDF panel.
    struct Case
    {
        DocumentsInputs in;
        QString panel;
        bool nameLine;
        bool openButton;
    };
    const QString text = QStringLiteral("# Notes");
    // Traced: the Browser, Build shell and Changes tabs pick their panel whatever the document. On
    // Research, a PDF address beats the text, and text with no address shows no name line because
    // there is no name. An empty text with an address gives the empty state under the name line
    // with the button. Any other tab value gives the empty state with neither.
    const std::vector<Case> cases{
        {{"Research", {}, {}, false, false}, "empty", false, true},
        {{"Browser", text, kPDF, false, false}, "browser", false, false},
        {{"Build shell", text, kPDF, false, false}, "shell", false, false},
        {{"Changes", text, kPDF, false, false}, "changes", false, false},
        // The extension is compared lower-cased, and a PDF wins over a text.
        {{"Research", text, kPDF, false, false}, "pdf", true, false},
        {{"Research", text, kPDF, true, false}, "pdf", true, false},
        {{"Research", text, kPDF, true, true}, "capturedPDF", true, false},
        {{"Research", text, kPDF, false, true}, "pdf", true, false},
        {{"Research", text, kNotes, false, false}, "text", true, false},
        {{"Research", text, {}, false, false}, "text", false, false},
        // A text document with no text: the empty state under the name line.
        {{"Research", {}, kNotes, false, false}, "empty", true, true},
        // Tab names are exact.
        {{"research", text, kNotes, false, false}, "empty", false, false},
        {{"Notes", {}, {}, false, false}, "empty", false, false},
    };
    // Several cases share a tab, so the tab alone only narrows down which one failed.
    for (const Case &c : cases) {
        const DocumentsPanel out = documentsPanel(c.in);
        EXPECT_EQ(out.panel, c.panel) << c.in.tab.toStdString();
        EXPECT_EQ(out.nameLineShown, c.nameLine) << c.in.tab.toStdString();
        EXPECT_EQ(out.openButtonShown, c.openButton) << c.in.tab.toStdString();
    }
    // The name is the address's last path segment, kept in its own case.
    EXPECT_EQ(documentsPanel({"Research", {}, kPDF, false, false}).fileName, QStringLiteral("Report.PDF"));
}

// A document's or a changed file's name is shown with its direction override shown, not obeyed.
TEST(DocumentsPanel, NamesAreShownByTheNameRules)
{
    // U+202E makes what follows read right to left, so the stored name would display reversed.
    const QUrl disguised = QUrl::fromLocalFile(QStringLiteral("/work/invoice\u202Efdp.exe"));
    // The override becomes the visible text "<U+202E>", so the name reads in the order it is
    // stored.
    EXPECT_EQ(documentsPanel({"Research", {}, disguised, false, false}).fileName,
              QStringLiteral("invoice<U+202E>fdp.exe"));
    // Only the selected path is set; the other inputs stay default.
    ChangesInputs changes;
    changes.selectedPath = QStringLiteral("src/invoice\u202Efdp.exe");
    EXPECT_EQ(changesPanel(changes).title, QStringLiteral("src/invoice<U+202E>fdp.exe"));
}

// Tab names are compared exactly: "Build Shell" with a capital S and the empty string both fall
// back to the plain document symbol.
TEST(DocumentsPanel, EachTabHasItsSymbolAndAnyOtherValueTheDocument)
{
    const std::vector<std::pair<QString, QString>> cases{
        {"Research", "doc.text.magnifyingglass"},
        {"Changes", "point.3.connected.trianglepath.dotted"},
        {"Browser", "globe"},
        {"Build shell", "terminal"},
        {"Build Shell", "doc"},
        {"", "doc"},
    };
    for (const auto &[tab, icon] : cases)
        EXPECT_EQ(documentsPanel({tab, {}, {}, false, false}).icon, icon) << tab.toStdString();
    // This order is the one neighbourTab walks, wrapping at both ends.
    EXPECT_EQ(WorkingMaterial::tabs(), (QStringList{"Research", "Changes", "Browser", "Build shell"}));
}

// Ctrl+PageDown and the arrow keys move round the ends; from a value outside the list, to an end.
TEST(DocumentsPanel, TheNeighbourTabGoesRoundTheEnds)
{
    // Traced over the four tabs: Changes is index 1, and 1 + 5 = 6 wraps to 2, Browser. From an
    // unknown value a forward step lands on the first tab and a backward step on the last.
    const std::vector<std::tuple<QString, int, QString>> cases{
        {"Research", 1, "Changes"}, {"Build shell", 1, "Research"}, {"Research", -1, "Build shell"},
        {"Browser", -1, "Changes"}, {"Changes", 5, "Browser"},      {"Build Shell", 1, "Research"},
        {"", -1, "Build shell"},
    };
    for (const auto &[tab, step, neighbour] : cases)
        EXPECT_EQ(WorkingMaterial::neighbourTab(tab, step), neighbour) << tab.toStdString() << " " << step;
}

TEST(LiveBrowserPanel, ButtonsAndViewerFollowTheModel)
{
    struct Case
    {
        // Inputs in the order given by the comment below; the outputs are the open label, whether
        // it is enabled, the control label, whether that is enabled, the viewer kind and its text.
        LiveBrowserInputs in;
        LiveBrowserPanel out;
    };
    const QString ready = QStringLiteral("The live browser is ready. Open its secure view.");
    const QString notYet = QStringLiteral("The specialist has not opened a live browser yet.");
    const QString start = QStringLiteral("Start a turn to make its secure live browser available.");
    const QString engine = QStringLiteral("The browser engine cannot start: its helper program /x is missing or cannot be run.");
    // connected, session present, grant held, holder, in flight, running, off screen, captured, pages unavailable
    const std::vector<Case> cases{
        {{false, true, false, "agent", false, true, false, false, {}}, {"Open live browser", false, "Take control", false, "text", ready}},
        {{true, false, false, "agent", false, true, false, false, {}}, {"Open live browser", false, "Take control", false, "text", notYet}},
        {{true, false, false, "agent", false, false, false, false, {}}, {"Open live browser", false, "Take control", false, "text", start}},
        {{true, true, false, "agent", false, false, false, false, {}}, {"Open live browser", true, "Take control", false, "text", ready}},
        {{true, true, true, "agent", false, false, false, false, {}}, {"Refresh live browser", true, "Take control", true, "live", {}}},
        {{true, true, true, "customer", true, false, false, false, {}}, {"Refresh live browser", true, "Release control", false, "live", {}}},
        // The grant held while the platform stops reporting a browser.
        {{true, false, true, "agent", false, false, false, false, {}}, {"Refresh live browser", false, "Take control", true, "live", {}}},
        // Off screen the captured frame wins even without a grant; without one the window's rule.
        {{true, false, false, "agent", false, false, true, true, {}}, {"Open live browser", false, "Take control", false, "captured", {}}},
        {{true, true, true, "agent", false, false, true, false, {}}, {"Refresh live browser", true, "Take control", true, "live", {}}},
        {{true, true, true, "agent", false, false, false, true, {}}, {"Refresh live browser", true, "Take control", true, "live", {}}},
        // A browser engine that cannot start shows no page, ready or held, but says why; the
        // controls stay as they are.
        {{true, true, true, "agent", false, true, false, false, engine}, {"Refresh live browser", true, "Take control", true, "text", engine}},
        {{true, true, false, "agent", false, true, false, false, engine}, {"Open live browser", true, "Take control", false, "text", engine}},
        {{true, false, false, "agent", false, true, false, false, engine}, {"Open live browser", false, "Take control", false, "text", notYet}},
    };
    // LiveBrowserPanel compares as a whole, so one mismatch is reported by case index.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(liveBrowserPanel(cases[i].in), cases[i].out) << "case " << i;

    // A customer holder passes control to the agent; any other value, including none, passes it to
    // the customer.
    EXPECT_EQ(nextBrowserHolder(QStringLiteral("customer")), QStringLiteral("agent"));
    EXPECT_EQ(nextBrowserHolder(QStringLiteral("agent")), QStringLiteral("customer"));
    EXPECT_EQ(nextBrowserHolder(QString()), QStringLiteral("customer"));
}

TEST(BuildShellPanel, OpenCloseAndSendFollowTheShell)
{
    struct Case
    {
        // Inputs to buildShellPanel, in the order the call below passes them.
        bool connected, running, held, ready;
        BuildShellPanel out;
    };
    // In these cases the label is "Reconnect" exactly when a shell is held, and the third field
    // follows held.
    const std::vector<Case> cases{
        {false, true, true, true, {"Reconnect", false, true, true}},
        {false, true, false, false, {"Open shell", false, false, false}},
        {true, false, false, false, {"Open shell", false, false, false}},
        {true, true, false, false, {"Open shell", true, false, false}},
        {true, false, true, false, {"Reconnect", true, true, false}},
        {true, false, true, true, {"Reconnect", true, true, true}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        // Streaming the index tells apart cases whose outputs are equal.
        EXPECT_EQ(buildShellPanel(c.connected, c.running, c.held, c.ready), c.out) << "case " << i;
    }
    // The documents object's shell id reaches QML as an optional.
    EXPECT_TRUE(WorkingMaterial::buildShell(true, false, QVariant::fromValue(std::optional<QString>("s")), false)
                    .closeShown);
    // An empty optional and an invalid QVariant both read as no shell, so Close stays hidden.
    EXPECT_FALSE(WorkingMaterial::buildShell(true, false, QVariant::fromValue(std::optional<QString>()), false)
                     .closeShown);
    EXPECT_FALSE(WorkingMaterial::buildShell(true, false, QVariant(), false).closeShown);
}

// Builds the map changesPanel reads as a syntax-tree result; reason and scope left out stay null
// QVariants.
QVariantMap ast(const char *status, QVariant language, QVariant nodes, QVariant reason = {}, QVariant scope = {})
{
    return {{"status", QString::fromLatin1(status)}, {"language", language}, {"nodes", nodes},
            {"reason", reason},                      {"scope", scope}};
}

TEST(ChangesPanel, TitleNoticesAndTheSyntaxTreePart)
{
    const QVariant path(QStringLiteral("src/app.ts"));
    // A node label in the form the outline shows: change, kind and name, then line before → line
    // after.
    const QVariantList oneNode{QVariantMap{{"label", "added · function render · new → 12"}}};
    const QString noHost = QStringLiteral("This project host did not supply an AST preview. Showing unified diff.");
    const QString noNamed =
        QStringLiteral("No named declaration or import changes. Inspect the unified diff for other edits.");
    struct Case
    {
        ChangesInputs in;
        QString heading, scope, note;
        bool outline;
    };
    // Traced: with no result, a selected path gets the missing-host note and an unselected one
    // gets nothing. A parsed result with no nodes, as an empty list or null, says there are no
    // named changes. A missing language reads as "Source". An unsupported result shows its reason,
    // or the missing-host note when it has none, and only parsed nodes open the outline.
    const std::vector<Case> cases{
        {{false, true, {}, {}, {}}, {}, {}, {}, false},
        {{false, false, path, "diff", {}}, {}, {}, noHost, false},
        {{false, false, path, "diff", ast("parsed", {}, QVariantList())}, "Source AST declaration changes", {}, noNamed, false},
        {{false, false, path, "diff", ast("parsed", {}, {})}, "Source AST declaration changes", {}, noNamed, false},
        {{false, false, path, "diff", ast("parsed", "TypeScript", oneNode, {}, "module app")},
         "TypeScript AST declaration changes", "module app", {}, true},
        {{false, false, path, "diff", ast("unsupported", {}, {}, "Binary file")}, {}, {}, "Binary file", false},
        {{false, false, path, "diff", ast("unsupported", {}, {})}, {}, {}, noHost, false},
        // A parsed result without a selection still shows.
        {{false, false, {}, {}, ast("parsed", "Go", oneNode)}, "Go AST declaration changes", {}, {}, true},
    };
    // The cases have no names, so the index identifies each failure.
    for (size_t i = 0; i < cases.size(); ++i) {
        const ChangesPanel out = changesPanel(cases[i].in);
        EXPECT_EQ(out.astHeading, cases[i].heading) << "case " << i;
        EXPECT_EQ(out.astScope, cases[i].scope) << "case " << i;
        EXPECT_EQ(out.astNote, cases[i].note) << "case " << i;
        EXPECT_EQ(out.outlineShown, cases[i].outline) << "case " << i;
    }

    // Inputs in order: reading, list empty, path, diff, result.
    const ChangesPanel none = changesPanel({false, true, {}, {}, {}});
    EXPECT_EQ(none.title, QStringLiteral("Working-tree changes"));
    EXPECT_TRUE(none.emptyListShown);
    EXPECT_EQ(none.diffPlaceholder, QStringLiteral("Select a file to inspect its working-tree diff."));
    // An empty list during a read shows the indicator and not the empty text.
    const ChangesPanel reading = changesPanel({true, true, {}, {}, {}});
    EXPECT_TRUE(reading.progressShown);
    EXPECT_FALSE(reading.emptyListShown);
    const ChangesPanel selected = changesPanel({false, false, path, {}, {}});
    EXPECT_EQ(selected.title, QStringLiteral("src/app.ts"));
    EXPECT_EQ(selected.diffPlaceholder, QStringLiteral("No textual diff reported for this selection."));
    EXPECT_EQ(changesPanel({false, false, path, "@@ -1 +1 @@", {}}).diff, QStringLiteral("@@ -1 +1 @@"));
}

// A diff past the limit is cut where it can be read: at a line end near the limit, else between
// characters, so that a diff of one long line still shows nearly the limit; the note says where.
TEST(ChangesPanel, AHugeDiffIsCutNearTheLimitAndSaysSo)
{
    // The limit and the line-end reach come from the presenter's header, so these cases follow any
    // change to them.
    const qsizetype limit = kShownDiffLimit;
    // The header of a changed minified file, then its one line.
    const QString header = QStringLiteral("diff --git a/app.min.js b/app.min.js\nindex 1..2 100644\n"
                                          "--- a/app.min.js\n+++ b/app.min.js\n@@ -1 +1 @@");
    QString lines;
    // Lines of 38 units past 4 MiB, so the limit falls inside the text with many line ends near
    // it.
    while (lines.size() < 4 * 1024 * 1024)
        lines += QStringLiteral("+ an added line of the generated file\n");
    // A single line end at `at` is the only place a line cut can fall.
    const auto withLineEndAt = [limit](qsizetype at) {
        QString diff(limit + 5000, u'x');
        diff[at] = u'\n';
        return diff;
    };
    // A character of two units across the limit: an odd offset puts its first unit at the limit's
    // last place.
    QString emoji = QStringLiteral("x");
    while (emoji.size() <= limit + 4)
        emoji += QStringLiteral("\U0001F600");
    struct Case
    {
        const char *name;
        QString diff;
        qsizetype shown;
    };
    // Traced: a line end at or within kDiffLineEndReach units below the limit sets the cut, and
    // the line end itself is dropped. One unit further back, or none at all, cuts at the limit. A
    // pair that the limit would split loses its first half too.
    const std::vector<Case> cases{
        {"LinesCutAtTheLastLineEndBeforeTheLimit", lines, lines.lastIndexOf(u'\n', limit)},
        {"OneLongLineAfterItsHeader", header + u'\n' + QString(300000, u'm'), limit},
        {"NoLineEndAtAll", QString(300107, u'm'), limit},
        {"LineEndJustPastTheLimit", withLineEndAt(limit), limit},
        {"LineEndAtTheEdgeOfTheReach", withLineEndAt(limit - kDiffLineEndReach), limit - kDiffLineEndReach},
        {"LineEndBeyondTheReach", withLineEndAt(limit - kDiffLineEndReach - 1), limit},
        {"SurrogatePairAcrossTheLimit", emoji, limit - 1},
        {"SurrogatePairEndingAtTheLimit", QStringLiteral("\U0001F600").repeated(limit), limit},
        {"JustAtTheLimit", QString(limit, u'm'), limit},
    };
    for (const Case &c : cases) {
        const ChangesPanel out = changesPanel({false, false, QStringLiteral("app.min.js"), c.diff, {}});
        EXPECT_EQ(out.diff.size(), c.shown) << c.name;
        // Each check holds in every case: the shown text is a prefix, never ends on a high
        // surrogate, and carries a note only when shorter than the diff.
        EXPECT_TRUE(c.diff.startsWith(out.diff)) << c.name;
        EXPECT_FALSE(out.diff.back().isHighSurrogate()) << c.name;
        if (c.shown == c.diff.size()) {
            EXPECT_TRUE(out.diffCutNote.isEmpty()) << c.name;
        } else {
            // For NoLineEndAtAll the note names the limit and 300107, the kept and the total
            // counts.
            EXPECT_EQ(out.diffCutNote, QStringLiteral("Diff cut after %1 of %2 characters; the rest is not shown.")
                                           .arg(c.shown)
                                           .arg(c.diff.size()))
                << c.name;
        }
    }
}

// Nodes with a "children" list become child rows under their node, top rows have an invalid
// parent, and rows past the end give an invalid index.
TEST(ASTOutlineModel, NodesBecomeATree)
{
    ASTOutlineModel outline;
    outline.setNodes({QVariantMap{{"label", "changed · class App · 1 → 1"},
                                  {"children", QVariantList{QVariantMap{{"label", "added · method run · new → 4"}}}}},
                      QVariantMap{{"label", "removed · import os · 2 → removed"}}});
    ASSERT_EQ(outline.rowCount(), 2);
    const QModelIndex app = outline.index(0, 0);
    ASSERT_EQ(outline.rowCount(app), 1);
    const QModelIndex run = outline.index(0, 0, app);
    EXPECT_EQ(run.data(ASTOutlineModel::LabelRole).toString(), QStringLiteral("added · method run · new → 4"));
    EXPECT_EQ(outline.parent(run), app);
    EXPECT_FALSE(outline.parent(app).isValid());
    EXPECT_EQ(outline.rowCount(outline.index(1, 0)), 0);
    EXPECT_FALSE(outline.index(2, 0).isValid());
}
} // namespace

// Invisible direction controls in text from outside cannot disguise what the window shows: in every
// place that draws a text of the platform, the specialists or the project's files, an override, an
// embedding or an isolate is shown as a mark and reorders nothing after it, on its line or the next,
// and the hub's own "… (cut)" stays at the text's end in its own order. A right-to-left sentence
// still reads from right to left. Checked on the drawn order: each shown text is laid out as a Qt
// Quick Text lays out a plain text (one paragraph, its line breaks as line separators), and the
// glyphs of its words are found where a reader expects them.
#include "session/SessionTestSupport.h"
#include "ui/OutsidePlaces.h"
#include "ui/gates/ApprovalCardPresenter.h"
#include "ui/gates/EventsSectionPresenter.h"
#include "ui/gates/GatesPresenter.h"
#include "ui/gates/InputRequestsPresenter.h"
#include "ui/gates/NativeJournalPresentation.h"
#include "ui/gates/PositionsPresenter.h"
#include "ui/gates/ReleaseChecksPresenter.h"
#include "ui/gates/SpecialistUpdatesPresenter.h"
#include "ui/material/DocumentRows.h"
#include "ui/material/WorkingMaterialPresenter.h"
#include "ui/material/WorkingMaterialViews.h"
#include "ui/shared/DisplayText.h"
#include "ui/shared/TextRows.h"
#include "ui/working/HeaderPresenter.h"
#include "ui/working/WorkforcePresenter.h"

#include <QFont>
#include <QGlyphRun>
#include <QTextLayout>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace
{
using namespace sessiontest;
using namespace outsideplaces;

const QString kCheck = QStringLiteral("build-green");

// A text as a Qt Quick Text draws it, and where each of its characters lands.
class Drawn
{
public:
    explicit Drawn(const QString &text) : m_layout(QString(text).replace(u'\n', QChar::LineSeparator), QFont())
    {
        m_layout.beginLayout();
        qreal y = 0;
        for (QTextLine line = m_layout.createLine(); line.isValid(); line = m_layout.createLine()) {
            line.setLineWidth(100000);
            line.setPosition({0, y});
            y += line.height();
        }
        m_layout.endLayout();
    }

    // The glyphs of the units [from, from + length).
    QRectF rect(qsizetype from, qsizetype length) const
    {
        QRectF drawn;
        for (const QGlyphRun &run : m_layout.glyphRuns(int(from), int(length)))
            drawn |= run.boundingRect();
        return drawn;
    }
    int lineOf(qsizetype at) const { return m_layout.lineForTextPosition(int(at)).lineNumber(); }

private:
    QTextLayout m_layout;
};

const QString kShalom = QStringLiteral("\u05E9\u05DC\u05D5\u05DD");
const QString kOlam = QStringLiteral("\u05E2\u05D5\u05DC\u05DD");

// A text from outside and how it must read once shown.
struct Kind
{
    const char *name;
    QString text;
    QStringList words; // in the order they are read, each in its own direction
    bool rightToLeft;  // one word after another from right to left
    QChar kept;        // a mark that stays, unseen, where it changes nothing
};
void PrintTo(const Kind &k, std::ostream *out)
{
    *out << k.name;
}

// An override turns the words after it around, on the next line too; an embedding or an isolate
// turns a right-to-left word and the words around it.
QStringList latinWords()
{
    return {QStringLiteral("Ship"), QStringLiteral("the"),  QStringLiteral("fix"), QStringLiteral("and"),
            kShalom,                QStringLiteral("the"),  QStringLiteral("tests"), QStringLiteral("(2"),
            QStringLiteral("of"),   QStringLiteral("3)")};
}
QString latinWith(const QString &control)
{
    return QStringLiteral("Ship the fix") + control + QStringLiteral(" and ") + kShalom +
           QStringLiteral("\nthe tests (2 of 3)");
}

const std::vector<Kind> &kinds()
{
    static const std::vector<Kind> all{
        {"Override", latinWith(QStringLiteral("\u202E")), latinWords(), false, {}},
        {"Embedding", latinWith(QStringLiteral("\u202B")), latinWords(), false, {}},
        {"UnterminatedIsolate", latinWith(QStringLiteral("\u2067")), latinWords(), false, {}},
        {"MarkBetweenLatinLetters", QStringLiteral("Ship the fi\u200Fx and\nthe tests (2 of 3)"),
         {"Ship", "the", "fi", "x", "and", "the", "tests", "(2", "of", "3)"}, false, {}},
        {"MarkBetweenHebrewLetters", kShalom.first(2) + u'\u200F' + kShalom.sliced(2) + u' ' + kOlam,
         {kShalom.first(2), kShalom.sliced(2), kOlam}, true, QChar(0x200F)},
        {"RightToLeftSentence", kShalom + u' ' + kOlam, {kShalom, kOlam}, true, {}},
    };
    return all;
}

bool isDirectionControl(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F || u == 0x061C;
}

// One drawing of the text: a text, or rows drawn one under another, each a paragraph of its own.
using Rows = QStringList;

// The words of `kind`, found in order through `rows`, each read in its direction and after the one
// before it where both stand on one line.
void expectReadInOrder(const Rows &rows, const Kind &kind)
{
    qsizetype row = 0;
    qsizetype from = 0;
    std::optional<QRectF> before;
    int beforeLine = -1;
    for (const QString &word : kind.words) {
        qsizetype at = -1;
        for (; row < rows.size(); ++row, from = 0, before.reset())
            if ((at = rows[row].indexOf(word, from, Qt::CaseInsensitive)) >= 0)
                break;
        ASSERT_GE(at, 0) << word.toStdString() << " is not shown in: " << rows.join(u'|').toStdString();
        const Drawn drawn(rows[row]);
        const QRectF first = drawn.rect(at, 1);
        const QRectF last = drawn.rect(at + word.size() - 1, 1);
        const QRectF whole = drawn.rect(at, word.size());
        const int line = drawn.lineOf(at);
        const std::string where = word.toStdString() + " in " + rows[row].toStdString();
        if (word.size() > 1) {
            EXPECT_TRUE(word.isRightToLeft() ? first.center().x() > last.center().x()
                                             : first.center().x() < last.center().x())
                << where;
        }
        if (before && line == beforeLine) {
            EXPECT_TRUE(kind.rightToLeft ? whole.right() <= before->left() + 0.5
                                         : whole.left() >= before->right() - 0.5)
                << where;
        }
        before = whole;
        beforeLine = line;
        from = at + word.size();
    }
}

// Where the shown text of a kind goes: each place of the window that draws text from outside,
// given that text, and what it draws of it.
struct Place
{
    const char *name;
    std::function<QList<Rows>(const QString &)> shown;
    bool showsText = true; // the local journal shows only its own words
};
void PrintTo(const Place &p, std::ostream *out)
{
    *out << p.name;
}

// Every row a full view of rows (`TextRows`) shows of `text`.
Rows rowsOf(const QString &text)
{
    TextRows rows;
    rows.setText(text);
    return shownRows(rows);
}

// The projection every gates place below reads `text` from.
EventProjection projectionHolding(const QString &text)
{
    EventProjection projection;
    projection.positions = {positionWith([&](auto &p) { p.position = text; })};
    projection.responseOrder = {kOwner};
    projection.responses.insert(kOwner, text);
    projection.reasoning = {text};
    projection.latestErrorCode = QStringLiteral("REVIEW_FAILED");
    projection.releaseAuthorized = false;
    projection.evaluatorLabels.insert(QStringLiteral("review-fidelity"), QStringLiteral("FAIL"));
    projection.evaluatorDetails.insert(QStringLiteral("review-fidelity"), text);
    projection.evaluatorLabels.insert(kCheck, text);
    projection.evaluatorDetails.insert(kCheck, text);
    projection.approvals = {approvalWith([&](auto &a) {
        a.summary = text;
        a.acceptanceCriteria = {text};
        a.detail = {text};
    })};
    return projection;
}

// What the events section's full views and thinking show of `text`: the rows of each.
QList<Rows> fullViews(const QString &text)
{
    const auto model = makeModel();
    model->setEventProjection(projectionHolding(text));
    GatesPresenter gates;
    gates.setModel(model.get());
    QList<Rows> shown;
    for (const QString &key : {QStringLiteral("approval:approval-1"), QStringLiteral("update:") + kOwner,
                               QStringLiteral("position:p-1"), QStringLiteral("reviewReason")})
        shown.append(rowsOf(gates.fullText(key)));
    shown.append(rowsOf(gates.releaseReason(kCheck)));
    shown.append(shownRows(*gates.reasoningRows()));
    return shown;
}

QVariantMap parsedTree(const QString &text)
{
    return {{QStringLiteral("status"), QStringLiteral("parsed")},
            {QStringLiteral("language"), text},
            {QStringLiteral("scope"), text},
            {QStringLiteral("nodes"), QVariantList{QVariantMap{{QStringLiteral("label"), text}}}}};
}

const std::vector<Place> &places()
{
    static const std::vector<Place> all{
        // The approval card: its summary open and decided, criteria, details and recorded lines.
        {"ApprovalCard",
         [](const QString &text) {
             const ApprovalCard open = approvalCard(approvalWith([&](auto &a) {
                                                        a.summary = text;
                                                        a.acceptanceCriteria = {text};
                                                        a.detail = {text};
                                                    }),
                                                    {}, false, false);
             return QList<Rows>{{open.summary}, {open.criteria.constFirst().text}, {open.detailLines.constFirst()}};
         }},
        {"ApprovalDecided",
         [](const QString &text) {
             const ApprovalCard decided = approvalCard(approvalWith([&](auto &a) {
                                                           a.summary = text;
                                                           a.decision = text;
                                                           a.recordedAt = text;
                                                           a.round = text;
                                                           a.turnID = text;
                                                           a.revision = text;
                                                       }),
                                                       {}, true, false);
             return QList<Rows>{{decided.summary},   {decided.decisionText}, {decided.recordedText},
                                {decided.roundText}, {decided.turnRevisionText}};
         }},
        // The positions table: a position closed and open, its three cells, its owner.
        {"Position",
         [](const QString &text) {
             const auto position = positionWith([&](auto &p) {
                 p.position = text;
                 p.confidence = text;
                 p.dependsOn = text;
                 p.conflictsWith = text;
             });
             const PositionRow closed = positionrules::row(position, {});
             const PositionRow open = positionrules::row(position, {kOwner});
             return QList<Rows>{{closed.position}, {open.position},   {open.confidence},
                                {open.dependsOn},  {open.conflictsWith}};
         }},
        {"PositionOwner",
         [](const QString &text) {
             return QList<Rows>{
                 {positionrules::row(positionWith([&](auto &p) { p.owner = QStringLiteral("tavrilo_") + text; }), {})
                      .displayName}};
         }},
        // A specialist's update folded and opened, and the agent's name.
        {"SpecialistUpdate",
         [](const QString &text) {
             EventProjection projection;
             projection.responseOrder = {kOwner};
             projection.responses.insert(kOwner, text);
             return QList<Rows>{{updaterules::update(projection, kOwner, {}).body},
                                {updaterules::update(projection, kOwner, {kOwner}).body}};
         }},
        {"UpdateAgent",
         [](const QString &text) {
             EventProjection projection;
             projection.responseOrder = {text};
             projection.responses.insert(text, QStringLiteral("Done."));
             return QList<Rows>{{updaterules::update(projection, text, {}).displayName}};
         }},
        // The independent review's reason folded and opened.
        {"ReviewReason",
         [](const QString &text) {
             const EventProjection projection = projectionHolding(text);
             return QList<Rows>{{turnStatus(projection, false).reviewReason}, {turnStatus(projection, true).reviewReason}};
         }},
        // A release check's own label, its reason in the cell and in the cell's tooltip.
        {"ReleaseCheck",
         [](const QString &text) {
             const ReleaseCheckCell cell = releaseChecks(projectionHolding(text)).cells.constFirst();
             return QList<Rows>{{cell.statusText}, {cell.reasonExcerpt}, {cell.reason}};
         }},
        // Every full view (an approval's whole text, an update, a position, the review reason), a
        // release check's pop-up and the thinking.
        {"FullViewsAndThinking", fullViews},
        // An input request: its message (and the name a screen reader gives it), a field's title.
        {"InputRequest",
         [](const QString &text) {
             EventProjection::Elicitation request;
             request.id = request.requestID = QStringLiteral("request-1");
             request.mode = QStringLiteral("form");
             request.message = text;
             request.fields = {text};
             const InputRequestRow row = inputRequestRow(request);
             return QList<Rows>{{row.message}, {row.title}, {DisplayText::name(text)}};
         }},
        // The status line, where one of the hub's sentences names something from outside.
        {"StatusLine",
         [](const QString &text) {
             return QList<Rows>{
                 {eventsSection(EventProjection(), QStringLiteral("Workspace changed to ") + showntext::name(text), std::nullopt, false)
                      .statusText}};
         }},
        // The local journal names nothing from outside: an event's own kind, agent, tool and status
        // are shown only when they are among its fixed words.
        {"LocalJournal",
         [](const QString &text) {
             const JournalEntry entry = NativeJournalPresentation::make(
                 text, {{QStringLiteral("agent"), text}, {QStringLiteral("tool"), text}, {QStringLiteral("status"), text}});
             return QList<Rows>{{entry.headline, entry.detail}};
         },
         false},
        // Working material: a research document's name and lines, a changed file, its syntax tree
        // and its diff.
        {"Document",
         [](const QString &text) {
             DocumentRows rows;
             rows.setText(text);
             const DocumentsPanel panel = documentsPanel(
                 {QStringLiteral("Research"), text, QUrl::fromLocalFile(QStringLiteral("/work/") + text)});
             return QList<Rows>{{panel.fileName}, shownRows(rows)};
         }},
        {"Changes",
         [](const QString &text) {
             const ChangesPanel panel = changesPanel({false, false, text, text, parsedTree(text)});
             const ChangesPanel failed =
                 changesPanel({false, false, text, {}, QVariantMap{{QStringLiteral("reason"), text}}});
             ASTOutlineModel outline;
             outline.setNodes(panel.outline);
             return QList<Rows>{{panel.title},
                                {panel.astHeading},
                                {panel.astScope},
                                {outline.data(outline.index(0, 0), ASTOutlineModel::LabelRole).toString()},
                                rowsOf(panel.diff),
                                {failed.astNote},
                                {DisplayText::name(text)}};
         }},
        // The working screen: a specialist's update in its inspection, a workspace's name.
        {"Inspection",
         [](const QString &text) {
             WorkforceInputs in;
             in.roles = {kOwner};
             in.responses.insert(kOwner, text);
             in.inspectedAgent = kOwner;
             return QList<Rows>{{workforceView(in).inspectionResponse}};
         }},
        {"WorkspaceName",
         [](const QString &text) {
             HeaderInputs in;
             in.tenantName = text;
             in.role = QStringLiteral("owner");
             return QList<Rows>{{headerView(in).workspaceMenuText}};
         }},
    };
    return all;
}

class DirectionControls : public ::testing::TestWithParam<std::tuple<Place, Kind>>
{
};

TEST_P(DirectionControls, AreShownAndReorderNothing)
{
    const auto &[place, kind] = GetParam();
    const QList<Rows> drawings = place.shown(kind.text);
    ASSERT_FALSE(drawings.isEmpty());
    for (const Rows &rows : drawings) {
        const std::string shown = rows.join(u'|').toStdString();
        for (const QString &row : rows) {
            // Nothing of what came acts unseen, but the mark that changes nothing where it stands
            // and the hub's own isolates (first strong, left to right and their end) around a
            // right-to-left name or the hub's own mark.
            for (const QChar c : row) {
                const char16_t u = c.unicode();
                EXPECT_TRUE(!isDirectionControl(c) || c == kind.kept || u == 0x2066 || u == 0x2068 || u == 0x2069)
                    << "U+" << std::hex << unsigned(u) << " acts in: " << shown;
            }
        }
        if (!place.showsText) {
            EXPECT_FALSE(rows.join(u' ').contains(kind.words.constLast(), Qt::CaseInsensitive)) << shown;
            continue;
        }
        if (!kind.kept.isNull()) {
            EXPECT_TRUE(rows.join(QString()).contains(kind.kept)) << "the mark is gone: " << shown;
        }
        expectReadInOrder(rows, kind);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DirectionControls,
                         ::testing::Combine(::testing::ValuesIn(places()), ::testing::ValuesIn(kinds())),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// The hub's own mark after a text it cut: "… (cut)" after a body, "…" after an excerpt. Whatever
// the text holds before it, the mark reads in its own order and stands at the text's end: the right
// end of its line in a left-to-right text, the left end in a right-to-left one.
struct MarkCase
{
    const char *name;
    QString text;
};
void PrintTo(const MarkCase &c, std::ostream *out)
{
    *out << c.name;
}

class OwnMark : public ::testing::TestWithParam<MarkCase>
{
};

void expectMarkAtTheEnd(const QString &shown, QStringView mark)
{
    const qsizetype at = shown.lastIndexOf(mark);
    ASSERT_GE(at, 0) << shown.right(60).toStdString();
    const Drawn drawn(shown);
    const int line = drawn.lineOf(at);
    qsizetype lineStart = shown.lastIndexOf(u'\n', at) + 1;
    const QRectF own = drawn.rect(at, mark.size());
    const QRectF rest = drawn.rect(lineStart, at - lineStart);
    const bool rightToLeft = shown.isRightToLeft();
    const std::string where = shown.right(80).toStdString();
    EXPECT_EQ(drawn.lineOf(at + mark.size() - 1), line) << where;
    if (rightToLeft) {
        EXPECT_LE(own.right(), rest.left() + 0.5) << where;
    } else {
        EXPECT_GE(own.left(), rest.right() - 0.5) << where;
    }
    // Its characters left to right, the parentheses around "cut".
    for (qsizetype i = 1; i < mark.size(); ++i) {
        if (mark[i].isSpace() || mark[i - 1].isSpace())
            continue;
        EXPECT_LT(drawn.rect(at + i - 1, 1).center().x(), drawn.rect(at + i, 1).center().x())
            << "\"" << mark.toString().toStdString() << "\" out of order in " << where;
    }
}

TEST_P(OwnMark, StaysAtTheEndInItsOwnOrder)
{
    const QString &text = GetParam().text;
    const QString body = displaytext::body(text);
    ASSERT_TRUE(body.contains(displaytext::kCutMark));
    expectMarkAtTheEnd(body, displaytext::kCutMark);
    expectMarkAtTheEnd(displaytext::body(text, displaytext::kCellUnits), displaytext::kCutMark);
    expectMarkAtTheEnd(displaytext::excerpt(text), u"\u2026");
}

const QString kTests = QStringLiteral(" and the tests").repeated(400);

INSTANTIATE_TEST_SUITE_P(
    Table, OwnMark,
    ::testing::Values(MarkCase{"Override", QStringLiteral("Ship\u202E") + kTests},
                      MarkCase{"Embedding", QStringLiteral("Ship\u202B") + kTests},
                      MarkCase{"UnterminatedIsolate", QStringLiteral("Ship\u2067") + kTests},
                      MarkCase{"OverrideOnEveryLine", (QStringLiteral("Ship\u202E the tests\n")).repeated(400)},
                      // A right-to-left text whose cut falls in Latin words: the parentheses of
                      // "(cut)" would take the text's direction and turn around.
                      MarkCase{"RightToLeftThenLatin", kShalom + kTests}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace

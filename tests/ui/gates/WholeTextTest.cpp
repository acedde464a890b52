// What a block of the events section cuts for speed stays reachable whole: a megabyte of approval
// text, review reason, update or release-check reason opens in a full view of rows, built as they
// show, that holds every character and copies all of it; a megabyte of reasoning streamed in keeps
// its newest part in the thinking's rows. And what is copied from any of these views is the text as
// it came: nothing is put into it for wrapping.
#include "core/TextBreaks.h"
#include "support/TestSupport.h"
#include "ui/gates/ApprovalCardPresenter.h"
#include "ui/gates/EventsScene.h"
#include "ui/shared/IconTheme.h"
#include "ui/shared/TextRows.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <functional>

Q_IMPORT_QML_PLUGIN(Tavrilo_UiPlugin)

namespace
{
using namespace eventsscene;
using testsupport::waitUntil;

// A megabyte of words and one word of a megabyte: what a summary, a reason or a stream may be.
QString megabyte(bool oneWord)
{
    return oneWord ? QStringLiteral("0123456789abcdef").repeated(1 << 16)
                   : QStringLiteral("Check the linker flags of target %1. ").repeated(1 << 15).arg(7);
}

QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

struct WholeCase
{
    const char *name;
    bool oneWord;
    std::function<void(EventProjection &, const QString &)> hold; // puts the megabyte where it belongs
    QString row;                                                   // the gates content row of the block
    QStringList presses;                                           // what the user presses in it, in order
    std::function<QString(const EventProjection &)> whole;        // what the full view must hold
};
void PrintTo(const WholeCase &c, std::ostream *out)
{
    *out << c.name;
}

class WholeText : public ::testing::TestWithParam<WholeCase>
{
protected:
    void SetUp() override { useHubIconTheme(); }
};

// The full view's rows: every character of the text, a screenful of them built, the last one
// within reach.
void expectRowsOf(const SectionWindow &section, QQuickItem *rows, const QString &expected)
{
    auto *text = rows->property("model").value<TextRows *>();
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->text() == expected) << "the full view does not hold the whole text";
    EXPECT_GE(text->rowCount(), expected.size() / textbreaks::kRowUnits);
    int built = 0;
    for (const QQuickItem *item : section.items(rows))
        built += item->inherits("QQuickTextEdit");
    EXPECT_GT(built, 0);
    EXPECT_LT(built, 40) << "rows are built for the screen only";
    ASSERT_TRUE(QMetaObject::invokeMethod(rows, "positionViewAtEnd"));
    const QString last = text->rowText(text->rowCount() - 1);
    EXPECT_TRUE(waitUntil([&] {
        for (const QQuickItem *item : section.items(rows))
            if (item->inherits("QQuickTextEdit") && item->isVisible() && item->property("text").toString() == last)
                return true;
        return false;
    })) << "the last row is out of reach";
}

TEST_P(WholeText, OpensInAFullViewOfRowsAndCopiesWhole)
{
    const WholeCase &c = GetParam();
    EventProjection projection = busyProjection();
    c.hold(projection, megabyte(c.oneWord));
    const auto model = makeModel();
    model->setEventProjection(projection);
    SectionWindow section(*model);
    ASSERT_TRUE(section.scene().root());

    for (const QString &control : c.presses) {
        QQuickItem *button = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (button = section.find(control, section.reach(c.row))) != nullptr; }))
            << control.toStdString();
        SectionWindow::press(button);
    }
    QQuickItem *rows = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (rows = section.find(QStringLiteral("fullTextRows"))) != nullptr; }))
        << "no full view opened";
    const QString expected = c.whole(projection);
    section.keep(QStringLiteral("whole-") + QString::fromLatin1(c.name));
    expectRowsOf(section, rows, expected);

    QGuiApplication::clipboard()->clear();
    SectionWindow::press(section.find(QStringLiteral("copyFullText")));
    EXPECT_TRUE(clipboardText() == expected) << "the copy is not the whole text";
    SectionWindow::press(section.find(QStringLiteral("closeFullText")));
    EXPECT_TRUE(waitUntil([&] { return section.scene().viewState()->fullTextKey().isEmpty(); }));
}

const auto kApproval = [](EventProjection &p, const QString &text) {
    p.approvals[0].summary = text;
    p.approvals[0].acceptanceCriteria.append(text.first(6000));
    p.approvals[0].detail = {text.first(5000), QStringLiteral("Built on runner 4.")};
};
const auto kApprovalWhole = [](const EventProjection &p) { return approvalrules::fullText(p.approvals[0]); };
const auto kPosition = [](EventProjection &p, const QString &text) { p.positions[0].position = text; };
const auto kPositionWhole = [](const EventProjection &p) { return p.positions[0].position; };
const auto kReviewReason = [](EventProjection &p, const QString &text) {
    p.evaluatorDetails.insert(QStringLiteral("review-fidelity"), text);
};
const auto kReviewReasonWhole = [](const EventProjection &p) {
    return p.evaluatorDetails.value(QStringLiteral("review-fidelity"));
};
// The projection keeps an update's last 4,096 characters: here characters of five units each.
const auto kUpdate = [](EventProjection &p, const QString &) {
    p.responses.insert(QStringLiteral("tavrilo_reviewer"), QStringLiteral("e\u0301\u0302\u0303\u0304").repeated(4096));
};
const auto kUpdateWhole = [](const EventProjection &p) {
    return p.responses.value(QStringLiteral("tavrilo_reviewer"));
};

INSTANTIATE_TEST_SUITE_P(
    Table, WholeText,
    ::testing::Values(
        WholeCase{"ApprovalInWords", false, kApproval, QStringLiteral("approval:approval-1"),
                  {QStringLiteral("openFullText")}, kApprovalWhole},
        WholeCase{"ApprovalInOneWord", true, kApproval, QStringLiteral("approval:approval-1"),
                  {QStringLiteral("openFullText")}, kApprovalWhole},
        WholeCase{"PositionInOneWord", true, kPosition, QStringLiteral("position:tavrilo_architect-1"),
                  {QStringLiteral("positionButton"), QStringLiteral("openFullText")}, kPositionWhole},
        WholeCase{"ReviewReasonInWords", false, kReviewReason, QStringLiteral("turnStatus"),
                  {QStringLiteral("reviewReasonToggle"), QStringLiteral("openFullText")}, kReviewReasonWhole},
        WholeCase{"ReviewReasonInOneWord", true, kReviewReason, QStringLiteral("turnStatus"),
                  {QStringLiteral("reviewReasonToggle"), QStringLiteral("openFullText")}, kReviewReasonWhole},
        WholeCase{"UpdateOfMarks", false, kUpdate, QStringLiteral("specialistUpdates"),
                  {QStringLiteral("updateToggle:tavrilo_reviewer"), QStringLiteral("openFullText")}, kUpdateWhole}),
    [](const ::testing::TestParamInfo<WholeCase> &info) { return std::string(info.param.name); });

// A release check's reason of a megabyte opens whole in its own pop-up, as rows.
TEST(WholeReleaseReason, OpensWholeInItsPopUp)
{
    useHubIconTheme();
    EventProjection projection = busyProjection();
    const QString reason = megabyte(false);
    projection.evaluatorDetails.insert(QStringLiteral("build-green"), reason);
    const auto model = makeModel();
    model->setEventProjection(projection);
    SectionWindow section(*model);
    SectionWindow::press(section.find(QStringLiteral("readReason:build-green")));
    QQuickItem *rows = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (rows = section.find(QStringLiteral("reasonRows"))) != nullptr; }));
    expectRowsOf(section, rows, reason);
}

// A megabyte of reasoning streamed in blocks: the thinking holds the newest of it, every block the
// projection keeps, and its rows follow the stream without being made again.
TEST(WholeStream, TheThinkingKeepsTheNewest)
{
    useHubIconTheme();
    const auto model = makeModel();
    model->setExpandedInspector(QStringLiteral("events"));
    SectionWindow section(*model);
    auto *rows = section.scene().gates()->reasoningRows();
    int resets = 0;
    QObject::connect(rows, &QAbstractItemModel::modelReset, [&] { ++resets; });
    EventProjection projection;
    const QString block = QStringLiteral("Checking the linker flags of every target again. ").repeated(80);
    for (int i = 0; rows->text().size() < (1 << 20) && i < 300; ++i) {
        WorkspaceEvent event;
        event.id = QStringLiteral("r%1").arg(i);
        event.kind = QStringLiteral("reasoning");
        event.payload.insert(QStringLiteral("text"), QStringLiteral("[%1] ").arg(i) + block);
        projection.consume(event);
        model->setEventProjection(projection);
    }
    EXPECT_EQ(rows->text(), projection.reasoning.join(QString()));
    EXPECT_TRUE(rows->text().endsWith(QStringLiteral("[299] ") + block)) << "the newest block is not shown";
    EXPECT_EQ(resets, 0);
    QQuickItem *body = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (body = section.find(QStringLiteral("thinkingBody"), section.reach(
                                                                                              QStringLiteral("thinking")))) != nullptr; }));
    ASSERT_TRUE(QMetaObject::invokeMethod(body, "positionViewAtEnd"));
    const QString last = rows->rowText(rows->rowCount() - 1);
    EXPECT_TRUE(waitUntil([&] {
        for (const QQuickItem *item : section.items(body))
            if (item->inherits("QQuickTextEdit") && item->property("text").toString() == last)
                return true;
        return false;
    }));
}

// What is selected and copied from a text the section shows is the text as it came: a link, a
// hash, letters with combining marks and emoji sequences, in an opened update, the thinking and a
// full view.
struct CopyPlace
{
    const char *name;
    QString source;
};
void PrintTo(const CopyPlace &c, std::ostream *out)
{
    *out << c.name;
}

class CopiedText : public ::testing::TestWithParam<CopyPlace>
{
protected:
    void SetUp() override { useHubIconTheme(); }
};

TEST_P(CopiedText, EqualsTheSource)
{
    const QString &source = GetParam().source;
    EventProjection projection = busyProjection();
    projection.responses.insert(QStringLiteral("tavrilo_reviewer"), source);
    projection.reasoning = {source};
    const auto model = makeModel();
    model->setEventProjection(projection);
    model->setExpandedInspector(QStringLiteral("events"));
    SectionWindow section(*model);
    section.scene().viewState()->setExpandedResponseOwners({QStringLiteral("tavrilo_reviewer")});
    section.scene().viewState()->openFullText(QStringLiteral("update"), QStringLiteral("tavrilo_reviewer"));

    const auto copied = [](QQuickItem *edit) {
        QGuiApplication::clipboard()->clear();
        QMetaObject::invokeMethod(edit, "selectAll");
        QMetaObject::invokeMethod(edit, "copy");
        return clipboardText();
    };
    const auto editUnder = [&](QQuickItem *under, const QString &text) -> QQuickItem * {
        for (QQuickItem *item : section.items(under))
            if (item->inherits("QQuickTextEdit") && item->property("text").toString() == text)
                return item;
        return nullptr;
    };
    QQuickItem *update = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (update = editUnder(section.reach(QStringLiteral("specialistUpdates")), source)) != nullptr;
    }));
    EXPECT_EQ(copied(update), source) << "an opened update";
    QQuickItem *thinking = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (thinking = editUnder(section.reach(QStringLiteral("thinking")), source)) != nullptr; }));
    EXPECT_EQ(copied(thinking), source) << "the thinking";
    QQuickItem *full = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (full = editUnder(section.find(QStringLiteral("fullTextRows")), source)); }));
    EXPECT_EQ(copied(full), source) << "a full view";
}

INSTANTIATE_TEST_SUITE_P(
    Table, CopiedText,
    ::testing::Values(
        CopyPlace{"ALink", QStringLiteral("https://builds.example.test/artifacts/") +
                               QStringLiteral("0123456789abcdef").repeated(12) + QStringLiteral("?page=2")},
        CopyPlace{"AHash", QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08").repeated(4)},
        CopyPlace{"CombiningMarks", QStringLiteral("e\u0301\u0323").repeated(90)},
        CopyPlace{"Emoji", QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F44D\U0001F3FD").repeated(24)}),
    [](const ::testing::TestParamInfo<CopyPlace> &info) { return std::string(info.param.name); });
} // namespace

/*
 * Tests the functions that lay out the gates content. `rows` turns an ordered list of block names
 * and the section's lists into keyed rows. `shown` reads each row back by role name so a table can
 * check key, gap, card end, "more" text and kept height. Further tests cover the paging of
 * approval cards (`approvalRows`), the row the approvals counter leads to
 * (`firstWaitingApproval`), keyboard stops (`stops`/`nextStop`), keeping answered gates in place
 * (`holdingAnswered`) and when such a row may go (`mayRelease`).
 */
#include "ui/gates/GatesContentPresenter.h"

#include <gtest/gtest.h>

namespace
{
// A row as the test reads it: its key, the space below it, whether it ends the input requests card,
// the text of a "more" line and the height it keeps while held where it was answered.
struct Shown
{
    // Text and kept height default to empty and zero, so most table entries give only a key and a
    // gap, plus the card flag where it is set.
    Shown(QString key, int gap, bool closesCard = false, QString text = {}, qreal kept = 0)
        : key(std::move(key)), gap(gap), closesCard(closesCard), text(std::move(text)), kept(kept)
    {}
    // The defaulted comparison lets EXPECT_EQ compare whole lists of rows, and the stream operator
    // below prints the two lists when they differ.
    bool operator==(const Shown &) const = default;

    QString key;
    int gap = 0;
    bool closesCard = false;
    QString text;
    qreal kept = 0;
};

std::ostream &operator<<(std::ostream &out, const Shown &row)
{
    return out << row.key.toStdString() << " gap " << row.gap << (row.closesCard ? " closes" : "") << ' '
               << row.text.toStdString() << " kept " << row.kept;
}

// Looks each field up by its index in `gatescontent::roles()`, so the test does not depend on the
// role order. A role name missing from the list gives index -1, and `value(-1)` returns an empty
// QVariant, so the field reads as zero or empty and the comparison fails.
QList<Shown> shown(const QList<KeyedListModel::Row> &rows)
{
    const QList<QByteArray> &roles = gatescontent::roles();
    QList<Shown> out;
    for (const KeyedListModel::Row &row : rows) {
        // Every row must carry one value per role, and its key role must match the row's own key.
        EXPECT_EQ(row.values.size(), roles.size());
        EXPECT_EQ(row.values.value(int(roles.indexOf("key"))).toString(), row.key);
        // The value role is kept only when it holds a string, as the "more" lines do; any other
        // value reads as empty text.
        const QVariant value = row.values.value(int(roles.indexOf("value")));
        out.append(Shown(row.key, row.values.value(int(roles.indexOf("gap"))).toInt(),
                         row.values.value(int(roles.indexOf("closesCard"))).toBool(),
                         value.userType() == QMetaType::QString ? value.toString() : QString(),
                         row.values.value(int(roles.indexOf("keptHeight"))).toReal()));
    }
    return out;
}

// The three builders below set only the id, leaving every other field at its default, which is all
// the row keys depend on.
PositionRow position(const char *id)
{
    PositionRow row;
    row.id = QString::fromLatin1(id);
    return row;
}

ApprovalCard card(const char *id)
{
    ApprovalCard c;
    c.id = QString::fromLatin1(id);
    return c;
}

InputRequestRow request(const char *id)
{
    InputRequestRow r;
    r.requestID = QString::fromLatin1(id);
    return r;
}

// In the table, the lists' second and fourth members are counts shown as "… and N more" rows. The
// last member maps row keys to the heights they keep while held.
struct Case
{
    const char *name;
    QStringList blocks;
    gatescontent::Lists lists;
    QList<Shown> want;
};

class GatesContent : public ::testing::TestWithParam<Case>
{
};

TEST_P(GatesContent, RowsInTheSectionsOrder)
{
    EXPECT_EQ(shown(gatescontent::rows(GetParam().blocks, GetParam().lists)), GetParam().want);
}

// Blocks do not map one to one onto rows: these seven give six rows, because the journal header
// and journal rows become a single "journal" row.
const QStringList kEmptyBlocks{"positions", "thinkingHeader", "noApprovalPending", "inputRequests",
                               "hairline",  "journalHeader",  "journalRows"};
const QStringList kBusyBlocks{"turnError",      "turnCompletion", "positions",     "specialistUpdates",
                              "thinkingHeader", "thinkingBody",   "approvalCards", "inputRequests",
                              "hairline",       "journalHeader",  "journalRows"};

// The gaps follow one pattern across cases. Blocks are 16 apart, and positions rows are 9 apart
// until the last, which takes 16. Input requests are 0 apart until the last, which takes 16 and
// closes the card; with no requests, the head closes it itself. The journal is last with 0. For
// example, "EveryBlockAndItsRows" turns error and completion into one `turnStatus` row, and the
// thinking body adds no row of its own.
INSTANTIATE_TEST_SUITE_P(
    Table, GatesContent,
    ::testing::Values(
        Case{"Empty",
             kEmptyBlocks,
             {},
             {{"positions", 16},
              {"thinking", 16},
              {"noApprovalPending", 16},
              {"inputRequests", 16, true},
              {"hairline", 16},
              {"journal", 0}}},
        Case{"EveryBlockAndItsRows",
             kBusyBlocks,
             {{position("p1"), position("p2")}, 0, {card("a1"), card("a2")}, 0, {request("r1"), request("r2")}, {}},
             {{"turnStatus", 16},
              {"positions", 9},
              {"position:p1", 9},
              {"position:p2", 16},
              {"specialistUpdates", 16},
              {"thinking", 16},
              {"approval:a1", 16},
              {"approval:a2", 16},
              {"inputRequests", 0},
              {"inputRequest:r1", 0},
              {"inputRequest:r2", 16, true},
              {"hairline", 16},
              {"journal", 0}}},
        Case{"ACompletionLineAloneShowsTheStatusBlock",
             {"turnCompletion", "positions", "thinkingHeader", "noApprovalPending", "inputRequests", "hairline",
              "journalHeader", "journalRows"},
             {},
             {{"turnStatus", 16},
              {"positions", 16},
              {"thinking", 16},
              {"noApprovalPending", 16},
              {"inputRequests", 16, true},
              {"hairline", 16},
              {"journal", 0}}},
        Case{"ListsPastTheirPagesAreCounted",
             kBusyBlocks,
             {{position("p1")}, 3, {card("a1")}, 1200, {request("r1")}, {}},
             {{"turnStatus", 16},
              {"positions", 9},
              {"position:p1", 9},
              {"positionsMore", 16, false, QStringLiteral("\u2026 and 3 more")},
              {"specialistUpdates", 16},
              {"thinking", 16},
              {"approval:a1", 16},
              {"approvalsMore", 16, false, QStringLiteral("\u2026 and 1200 more")},
              {"inputRequests", 0},
              {"inputRequest:r1", 16, true},
              {"hairline", 16},
              {"journal", 0}}},
        Case{"RowsHeldWhereTheyWereAnsweredKeepTheirHeights",
             {"positions", "thinkingHeader", "approvalCards", "inputRequests", "hairline", "journalHeader",
              "journalRows"},
             {{}, 0, {card("a1"), card("a2")}, 0, {request("r1")}, {{"approval:a1", 240.5}, {"inputRequest:r1", 96}}},
             {{"positions", 16},
              {"thinking", 16},
              {"approval:a1", 16, false, {}, 240.5},
              {"approval:a2", 16},
              {"inputRequests", 0},
              {"inputRequest:r1", 16, true, {}, 96},
              {"hairline", 16},
              {"journal", 0}}}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// Every approval that waits shows, whatever stands before it; of the decided ones, the shown pages,
// and the count of the rest.
TEST(GatesContentApprovalRows, WaitingOnesAreNeverBehindThePage)
{
    // Id and tool-use id are the same string. An approval counts as decided only when `decision`
    // is set.
    const auto approval = [](QString id, bool decided) {
        EventProjection::Approval a;
        a.id = a.toolUseID = std::move(id);
        a.tool = QStringLiteral("approve_deploy");
        if (decided)
            a.decision = QStringLiteral("approved");
        return a;
    };
    // Builds decided approvals, then waiting ones, then decided ones again, with prefixes d, w and
    // e, so every id in a list is distinct.
    const auto list = [&](int decidedFirst, int waiting, int decidedAfter) {
        QList<EventProjection::Approval> out;
        for (int i = 0; i < decidedFirst; ++i)
            out.append(approval(QStringLiteral("d%1").arg(i), true));
        for (int i = 0; i < waiting; ++i)
            out.append(approval(QStringLiteral("w%1").arg(i), false));
        for (int i = 0; i < decidedAfter; ++i)
            out.append(approval(QStringLiteral("e%1").arg(i), true));
        return out;
    };
    // `decidedRows` is the page of decided cards. `cards` counts all cards shown, and `hidden`
    // counts the decided ones left out.
    struct RowsCase
    {
        const char *name;
        QList<EventProjection::Approval> approvals;
        qsizetype decidedRows;
        qsizetype cards;
        qsizetype waitingCards;
        qsizetype hidden;
    };
    // Waiting cards are never cut by the page. In "DecidedOnBothSides", 160 decided and 3 waiting
    // with a page of 100 show 100 + 3 = 103 cards and hide 60. A page of 200 shows all 163 and
    // hides none.
    const RowsCase cases[] = {
        {"AHundredDecidedThenOneWaiting", list(100, 1, 0), 100, 101, 1, 0},
        {"DecidedPastThePageThenOneWaiting", list(150, 1, 0), 100, 101, 1, 50},
        {"ThousandsWaiting", list(0, 1200, 0), 100, 1200, 1200, 0},
        {"DecidedOnBothSides", list(80, 3, 80), 100, 103, 3, 60},
        {"ASecondPageOpened", list(80, 3, 80), 200, 163, 3, 0},
    };
    for (const RowsCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The three arguments between the list and the page are passed empty or false; only the
        // list and the page vary here.
        const gatescontent::ApprovalRows rows = gatescontent::approvalRows(c.approvals, {}, {}, false, c.decidedRows);
        EXPECT_EQ(rows.cards.size(), c.cards);
        EXPECT_EQ(
            std::count_if(rows.cards.cbegin(), rows.cards.cend(), [](const ApprovalCard &a) { return !a.decided; }),
            c.waitingCards);
        EXPECT_EQ(rows.hidden, c.hidden);
        // The order is the platform's.
        QStringList ids;
        for (const ApprovalCard &card : rows.cards)
            ids.append(card.id);
        // The expected order is the input list filtered to the ids shown, so a subset passes only
        // when it keeps the platform's relative order.
        QStringList expected;
        for (const EventProjection::Approval &a : c.approvals)
            if (ids.contains(a.id))
                expected.append(a.id);
        EXPECT_EQ(ids, expected);
    }
}

// The approvals counter leads to the first approval still waiting for a decision, past any that
// were decided; with none waiting it leads nowhere.
TEST(GatesContentWaitingApproval, IsTheFirstUndecidedApprovalsRow)
{
    // A card counts as waiting unless its `decided` flag is set.
    const auto decided = [](const char *id) {
        ApprovalCard c = card(id);
        c.decided = true;
        return c;
    };
    struct WaitingCase
    {
        const char *name;
        QList<ApprovalCard> approvals;
        int want;
    };
    // -1 means no row. With two positions ahead, approvals start at row 6, so "PastTheDecidedOnes"
    // skips a1 (6) and a2 (7) and lands on a3 at 8.
    const WaitingCase cases[] = {
        {"NoApprovals", {}, -1},
        {"OneWaiting", {card("a1")}, 6},
        {"PastTheDecidedOnes", {decided("a1"), decided("a2"), card("a3"), card("a4")}, 8},
        {"AllDecided", {decided("a1"), decided("a2")}, -1},
    };
    for (const WaitingCase &c : cases) {
        SCOPED_TRACE(c.name);
        gatescontent::Lists lists;
        lists.positions = {position("p1"), position("p2")};
        lists.approvals = c.approvals;
        // turnStatus, positions, p1, p2, specialistUpdates, thinking, then the approvals.
        EXPECT_EQ(gatescontent::firstWaitingApproval(gatescontent::rows(kBusyBlocks, lists)), c.want);
    }
}

// Where the keyboard's focus goes once a control of a row went, read from the rows: after a gate's
// answer, the next gate that waits, decided ones and blocks passed over; after another control, the
// next row that may hold one; none past the last.
TEST(GatesContentStops, TheNextGateThatWaitsOrTheNextRowWithAControl)
{
    // The decided card sits between two waiting ones, so a step past it can be checked.
    ApprovalCard decided = card("d1");
    decided.decided = true;
    gatescontent::Lists lists;
    lists.positions = {position("p1")};
    lists.approvals = {card("a1"), decided, card("a2")};
    lists.requests = {request("r1")};
    // 0 turnStatus, 1 positions, 2 p1, 3 specialistUpdates, 4 thinking, 5 a1, 6 d1, 7 a2,
    // 8 inputRequests, 9 r1, 10 hairline, 11 journal.
    const gatescontent::Stops stops = gatescontent::stops(gatescontent::rows(kBusyBlocks, lists));
    struct StopCase
    {
        const char *name;
        int row;
        bool decisive;
        int want;
    };
    // A search includes the row it starts from (5 gives 5). After an answer, only waiting gates
    // stop the search: d1 at 6 is passed to a2 at 7, and the requests head at 8 is passed to r1 at
    // 9. After another control, any row holding one stops it: the decided card at 6 does, but the
    // positions head, hairline and journal do not.
    const StopCase cases[] = {
        {"ADecidedCardIsPassedOver", 6, true, 7},
        {"FromTheLastApprovalToTheRequest", 8, true, 9},
        {"AGateAtTheRowItself", 5, true, 5},
        {"NoGateAfterTheLast", 10, true, -1},
        {"AnotherControlTakesTheNextRowWithOne", 6, false, 6},
        {"TheRequestsHeadIsPassedOver", 8, false, 9},
        {"TheJournalHoldsNone", 10, false, -1},
        {"FromTheTopTheTurnStatus", 0, false, 0},
        {"ThePositionsHeadIsPassedOver", 1, false, 2},
    };
    for (const StopCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gatescontent::nextStop(stops, c.row, c.decisive), c.want);
    }
}

// A gate the user answered keeps its place while it is held, whether it left the list, is listed
// decided in its place or elsewhere; one not held, or listed anew, goes where the list puts it.
TEST(GatesContentHeldGates, AHeldGateStaysWhereItStood)
{
    // The decision is set only for gates built as decided, which `ids` marks with a trailing "+".
    const auto gate = [](const char *id, bool decided = false) {
        EventProjection::Approval a;
        a.id = a.toolUseID = QString::fromLatin1(id);
        if (decided)
            a.decision = QStringLiteral("approved");
        return a;
    };
    const auto ids = [](const QList<EventProjection::Approval> &list) {
        QStringList out;
        for (const EventProjection::Approval &a : list)
            out.append(a.id + (a.decision ? QStringLiteral("+") : QString()));
        return out;
    };
    // The list as last shown: four waiting gates, whose indices are the places a held gate returns
    // to.
    const QList<EventProjection::Approval> before{gate("w1"), gate("w2"), gate("w3"), gate("w4")};
    struct HeldCase
    {
        const char *name;
        QList<EventProjection::Approval> now;
        QSet<QString> held;
        QStringList want;
    };
    // A held gate missing from the new list is put back at its old index, and a held gate listed
    // decided elsewhere is moved back there ("ListedDecidedFirst" puts w3+ after w2). A gate not
    // held follows the new list. In "EveryGateGone", the held w4 alone remains.
    const HeldCase cases[] = {
        {"TheAnsweredGateGoneStaysWhereItWas", {gate("w1"), gate("w3"), gate("w4")}, {"w2"}, {"w1", "w2", "w3", "w4"}},
        {"TheFirstGateGone", {gate("w2"), gate("w3"), gate("w4")}, {"w1"}, {"w1", "w2", "w3", "w4"}},
        {"ItsNeighbourGoneToo", {gate("w1"), gate("w4")}, {"w3"}, {"w1", "w3", "w4"}},
        {"AGateGoneNotHeld", {gate("w1"), gate("w3"), gate("w4")}, {}, {"w1", "w3", "w4"}},
        {"ListedDecidedInItsPlace",
         {gate("w1"), gate("w2", true), gate("w3"), gate("w4")},
         {"w2"},
         {"w1", "w2+", "w3", "w4"}},
        {"ListedDecidedFirst",
         {gate("w3", true), gate("w1"), gate("w2"), gate("w4")},
         {"w3"},
         {"w1", "w2", "w3+", "w4"}},
        {"ListedDecidedLast",
         {gate("w1"), gate("w3"), gate("w4"), gate("w2", true)},
         {"w2"},
         {"w1", "w2+", "w3", "w4"}},
        {"TwoHeldGoneTogether", {gate("w1"), gate("w4")}, {"w2", "w3"}, {"w1", "w2", "w3", "w4"}},
        {"ANewGateListedBeforeIt",
         {gate("n1"), gate("w1"), gate("w3"), gate("w4")},
         {"w2"},
         {"n1", "w1", "w2", "w3", "w4"}},
        {"EveryGateGone", {}, {"w4"}, {"w4"}},
    };
    for (const HeldCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(gatescontent::holdingAnswered(c.now, before, c.held)), c.want);
    }
}

// An answered input request never comes back in a list: held, it stays where it was answered.
TEST(GatesContentHeldGates, AHeldRequestStaysWhereItStood)
{
    const auto request = [](const char *id) {
        EventProjection::Elicitation r;
        r.id = r.requestID = QString::fromLatin1(id);
        return r;
    };
    const QList<EventProjection::Elicitation> before{request("r1"), request("r2"), request("r3")};
    QStringList ids;
    // The same call works on elicitations, keyed by the request id: r2, answered and held, is put
    // back between r1 and r3.
    for (const EventProjection::Elicitation &r :
         gatescontent::holdingAnswered(QList{request("r1"), request("r3")}, before, {"r2"}))
        ids.append(r.requestID);
    EXPECT_EQ(ids, (QStringList{"r1", "r2", "r3"}));
}

// A held row goes once the platform has listed it since the answer, no press came within the
// double-click interval, and the pointer rests neither on it nor below it: the rows below move as
// it goes, and those above do not.
TEST(GatesContentHeldGates, ARowGoesWhenNothingUnderThePointerMovesWithIt)
{
    // `listed` says the platform has listed the row since the answer. `settled` says no press came
    // within the double-click interval. `pointerRow` is the row under the pointer, or -1 when the
    // pointer is off the list.
    struct ReleaseCase
    {
        const char *name;
        bool listed;
        bool settled;
        int pointerRow;
        bool want;
    };
    constexpr int kHeldRow = 10;
    // Only rows above the held row, or no row at all, let it go; a pointer on row 10 or below
    // blocks release, as does either flag being false.
    const ReleaseCase cases[] = {
        {"PointerOffTheList", true, true, -1, true},
        {"PointerAbove", true, true, 9, true},
        {"PointerOnIt", true, true, 10, false},
        {"PointerBelow", true, true, 11, false},
        {"WithinTheIntervalOfAPress", true, false, -1, false},
        {"NotListedYet", false, true, -1, false},
    };
    for (const ReleaseCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gatescontent::mayRelease(kHeldRow, c.listed, c.settled, c.pointerRow), c.want);
    }
}

// A held approval shows, whatever the page of decided rows, and is not counted as left out.
TEST(GatesContentHeldGates, AHeldDecidedGateIsNeverBehindThePage)
{
    QList<EventProjection::Approval> approvals;
    for (int i = 0; i < 4; ++i) {
        EventProjection::Approval a;
        a.id = a.toolUseID = QStringLiteral("d%1").arg(i);
        a.tool = QStringLiteral("approve_deploy");
        a.decision = QStringLiteral("approved");
        approvals.append(a);
    }
    // With a page of 2 decided rows, d0 and d1 fill the page. d3 shows anyway because it is held,
    // and only d2 is counted as hidden, so `hidden` is 1.
    const gatescontent::ApprovalRows rows = gatescontent::approvalRows(approvals, {}, {}, false, 2, {"d3"});
    QStringList ids;
    for (const ApprovalCard &card : rows.cards)
        ids.append(card.id);
    EXPECT_EQ(ids, (QStringList{"d0", "d1", "d3"}));
    EXPECT_EQ(rows.hidden, 1);
}
} // namespace

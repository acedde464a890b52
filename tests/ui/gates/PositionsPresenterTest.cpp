/*
 * Tests the agent-name helpers and positionsBlock, which turns positions into rows for the events
 * section. The name table checks that every "tavrilo_" is dropped and that each word has its first
 * user-perceived character upper-cased and the rest lower-cased, even where case mapping changes
 * length. The block tests cover how many rows show collapsed and expanded, the cap and hidden
 * count, which rows open by owner, and that a row keeps the raw owner while showing a one-line
 * display name.
 */
#include "ui/gates/PositionsPresenter.h"
#include "ui/gates/EventsSectionPresenter.h"
#include "ui/shared/AgentNames.h"

#include <gtest/gtest.h>

namespace
{
struct NameCase
{
    const char *name;
    QString agentID;
    QString shortName;
    QString displayName;
};

class AgentName : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(AgentName, DropsEveryPrefixAndCapitalisesEachWordWhole)
{
    const NameCase &c = GetParam();
    EXPECT_EQ(agentnames::shortName(c.agentID), c.shortName);
    EXPECT_EQ(agentnames::displayName(c.agentID), c.displayName);
}

// Every "tavrilo_" is removed wherever it stands, so "lead tavrilo_ops tavrilo_" gives "lead ops
// ". Whitespace of any kind splits words and is kept, while a hyphen or underscore does not split
// them. A leading emoji counts as its word's first character, so "🤖BOT" becomes "🤖bot".
INSTANTIATE_TEST_SUITE_P(
    Table, AgentName,
    ::testing::Values(
        NameCase{"Prefixed", QStringLiteral("tavrilo_builder"), QStringLiteral("builder"), QStringLiteral("Builder")},
        NameCase{"UnderscoreIsNoWordBreak", QStringLiteral("tavrilo_code_REVIEWER"), QStringLiteral("code_REVIEWER"),
                 QStringLiteral("Code_reviewer")},
        NameCase{"WithoutPrefix", QStringLiteral("builder"), QStringLiteral("builder"), QStringLiteral("Builder")},
        NameCase{"PrefixAnywhere", QStringLiteral("lead tavrilo_ops tavrilo_"), QStringLiteral("lead ops "),
                 QStringLiteral("Lead Ops ")},
        NameCase{"SpacesTabsAndLineEndsKept", QStringLiteral("a  b\tc\nd\r\ne-f"), QStringLiteral("a  b\tc\nd\r\ne-f"),
                 QStringLiteral("A  B\tC\nD\r\nE-f")},
        // Upper-casing "ß" gives two letters; the rest of the word keeps its place and its own case.
        NameCase{"SharpS", QStringLiteral("tavrilo_ßTRASSE ßx"), QStringLiteral("ßTRASSE ßx"),
                 QStringLiteral("SStrasse SSx")},
        NameCase{"SharpSInsideAWord", QStringLiteral("GROßE"), QStringLiteral("GROßE"), QStringLiteral("Große")},
        // Lower-casing "İ" gives "i" and a combining dot: longer, and nothing after it is lost.
        NameCase{"DottedCapitalI", QStringLiteral("İSTANBUL ALİ"), QStringLiteral("İSTANBUL ALİ"),
                 QStringLiteral("İstanbul Ali\u0307")},
        NameCase{"CombiningMarkStaysWithItsLetter", QStringLiteral("tavrilo_e\u0301COLE"),
                 QStringLiteral("e\u0301COLE"), QStringLiteral("E\u0301cole")},
        NameCase{"EmojiFirst", QStringLiteral("🤖BOT 👩‍💻 dev"), QStringLiteral("🤖BOT 👩‍💻 dev"),
                 QStringLiteral("🤖bot 👩‍💻 Dev")},
        NameCase{"Empty", QString(), QString(), QString()}),
    [](const auto &info) { return std::string(info.param.name); });

// Confidence, dependency and conflict are fixed, so tests vary only the id, owner and text.
EventProjection::Position position(const char *id, const char *owner, QString text = QStringLiteral("Claim"))
{
    return {QString::fromUtf8(id), QString::fromUtf8(owner), std::move(text),
            QStringLiteral("0.8"), QStringLiteral("tests"),  QStringLiteral("none")};
}

QStringList ids(const PositionsBlock &block)
{
    QStringList out;
    for (const PositionRow &row : block.rows)
        out.append(row.id);
    return out;
}

TEST(PositionsBlock, FirstThreeUnlessTheSectionIsExpanded)
{
    const QList<EventProjection::Position> five{position("1", "a"), position("2", "b"), position("3", "c"),
                                                position("4", "d"), position("5", "e")};
    // Collapsed, or with another section expanded, only the first three show.
    EXPECT_EQ(ids(positionsBlock(five, {}, {})), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(ids(positionsBlock(five, QStringLiteral("workforce"), {})), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(ids(positionsBlock(five, QStringLiteral("events"), {})), (QStringList{"1", "2", "3", "4", "5"}));
    // With fewer than three positions, all of them show.
    EXPECT_EQ(ids(positionsBlock(five.mid(0, 2), {}, {})), (QStringList{"1", "2"}));

    const PositionsBlock some = positionsBlock(five, {}, {});
    EXPECT_TRUE(some.showCaption);
    EXPECT_FALSE(some.showWaiting);
    // With no positions, the waiting text replaces the caption, even when expanded.
    const PositionsBlock none = positionsBlock({}, QStringLiteral("events"), {});
    EXPECT_FALSE(none.showCaption);
    EXPECT_TRUE(none.showWaiting);
    EXPECT_TRUE(none.rows.isEmpty());

    // Expanded, the rows stop at the cap and the rest are counted; collapsed, nothing is counted.
    QList<EventProjection::Position> many;
    for (int i = 0; i < 250; ++i)
        many.append(
            position(QByteArray::number(i).constData(), (QByteArray("owner") + QByteArray::number(i)).constData()));
    const PositionsBlock expanded = positionsBlock(many, QStringLiteral("events"), {});
    EXPECT_EQ(expanded.rows.size(), EventsSection::kListRows);
    EXPECT_EQ(expanded.hidden, 250 - EventsSection::kListRows);
    // Collapsed, hidden stays 0 although 247 positions are not shown.
    EXPECT_EQ(positionsBlock(many, {}, {}).hidden, 0);
    EXPECT_EQ(positionsBlock(five, QStringLiteral("events"), {}).hidden, 0);
}

TEST(PositionsBlock, RowsOpenByOwnerAndNameTheRawOwner)
{
    const QList<EventProjection::Position> positions{position("1", "tavrilo_builder"), position("2", "tavrilo_builder"),
                                                     position("3", "tavrilo_reviewer")};
    // The third argument lists the owners whose rows open. Both builder rows open because the
    // match is by owner, not by id.
    const PositionsBlock block = positionsBlock(positions, {}, {QStringLiteral("tavrilo_builder")});
    ASSERT_EQ(block.rows.size(), 3);
    for (const PositionRow &row : block.rows.mid(0, 2)) {
        EXPECT_TRUE(row.expanded);
        EXPECT_EQ(row.chevronSymbol, QStringLiteral("chevron.up"));
        // An open row shows all of its text, and a closed one shows two lines.
        EXPECT_EQ(row.positionLineLimit, PositionRow::kNoLineLimit);
        // Accessible names use the raw owner, while displayName goes through the agent-name rules.
        EXPECT_EQ(row.accessibleName, QStringLiteral("Collapse tavrilo_builder position"));
        EXPECT_EQ(row.displayName, QStringLiteral("Builder"));
    }
    const PositionRow &closed = block.rows[2];
    EXPECT_FALSE(closed.expanded);
    EXPECT_EQ(closed.chevronSymbol, QStringLiteral("chevron.down"));
    EXPECT_EQ(closed.positionLineLimit, 2);
    EXPECT_EQ(closed.accessibleName, QStringLiteral("Read full tavrilo_reviewer position"));
    EXPECT_EQ(closed.owner, QStringLiteral("tavrilo_reviewer"));
    EXPECT_EQ(closed.confidence, QStringLiteral("0.8"));
    EXPECT_EQ(closed.dependsOn, QStringLiteral("tests"));
    EXPECT_EQ(closed.conflictsWith, QStringLiteral("none"));
}

// An owner's name comes from the platform: shown on one line, its direction controls shown.
TEST(PositionsBlock, OwnerNamesAreShownByTheNameRules)
{
    // The line break splits words and shows as a space, and U+202E appears as the text "<U+202E>"
    // instead of reordering what follows.
    const PositionsBlock block = positionsBlock({position("1", "tavrilo_data\nreviewer\u202Eenif")}, {}, {});
    ASSERT_EQ(block.rows.size(), 1);
    EXPECT_EQ(block.rows[0].displayName, QStringLiteral("Data Reviewer<U+202E>enif"));
    // The raw owner is kept unchanged, so it still matches the owner list used for opening rows.
    EXPECT_EQ(block.rows[0].owner, QStringLiteral("tavrilo_data\nreviewer\u202Eenif"));
}
} // namespace

#include "core/GraphemeText.h"

#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

namespace
{
// Pieces whose cluster boundaries depend on what precedes them: combining marks, emoji with
// modifiers and joiners, flags (regional indicators pair up), Hangul jamo, CR LF.
const QStringList kPieces{
    QStringLiteral("a"),
    QStringLiteral(" "),
    QStringLiteral("e\u0301"),
    QStringLiteral("\u0301"),
    QStringLiteral("\u0308\u0323"),
    QString::fromUcs4(U"\U0001F1E9"),
    QString::fromUcs4(U"\U0001F1EA"),
    QString::fromUcs4(U"\U0001F468"),
    QStringLiteral("\u200D"),
    QString::fromUcs4(U"\U0001F3FD"),
    QString::fromUcs4(U"\U0001F469\u200D\U0001F467"),
    QStringLiteral("\r"),
    QStringLiteral("\n"),
    QStringLiteral("\u1100"),
    QStringLiteral("\u1161"),
    QStringLiteral("\u11A8"),
    QStringLiteral("\u0915\u094D"),
    QStringLiteral("x\uFE0F"),
    QStringLiteral("\u0600"),
};

QString randomChunk(QRandomGenerator &random)
{
    QString chunk;
    const int pieces = random.bounded(0, 6);
    for (int i = 0; i < pieces; ++i)
        chunk += kPieces[random.bounded(int(kPieces.size()))];
    return chunk;
}

// Appending piece by piece keeps exactly what cutting the whole text at once keeps.
TEST(GraphemeTail, MatchesTrimmingTheWholeText)
{
    QRandomGenerator random(20261210);
    for (const qsizetype limit : {1, 2, 3, 7, 40}) {
        const graphemes::Tail tail(limit);
        for (int round = 0; round < 300; ++round) {
            QString whole;
            QString stored;
            qsizetype clusters = 0;
            for (int step = 0; step < 12; ++step) {
                const QString chunk = randomChunk(random);
                whole += chunk;
                clusters = tail.append(stored, clusters, chunk);
                const QString expected = graphemes::last(whole, limit);
                ASSERT_EQ(stored, expected) << "limit " << limit << " round " << round << " step " << step << " in "
                                            << whole.toUtf8().toHex(' ').toStdString();
                ASSERT_EQ(clusters, graphemes::count(expected));
            }
        }
    }
}

// An addition longer than what is kept replaces it, except where its last clusters depend on the
// text before it: a run of flags that began before it, marks on a base before it.
TEST(GraphemeTail, ALongAdditionKeepsWhatTheWholeTextEndsWith)
{
    const QString indicator = QString::fromUcs4(U"\U0001F1E9");
    const QString mark = QStringLiteral("\u0301");
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("abc"), QStringLiteral("defghijklmnop")},
        {indicator, indicator.repeated(9)},
        {indicator, indicator.repeated(10)},
        {indicator.repeated(3), QStringLiteral("x") + indicator.repeated(9)},
        {QStringLiteral("e"), mark.repeated(20)},
        {QStringLiteral("e"), mark.repeated(20) + QStringLiteral("abcdefgh")},
        {QString::fromUcs4(U"\U0001F468"), QStringLiteral("\u200D") + QString::fromUcs4(U"\U0001F469").repeated(8)},
        {QStringLiteral("\r"), QStringLiteral("\nabcdefghij")},
    };
    for (const qsizetype limit : {1, 3, 4}) {
        const graphemes::Tail tail(limit);
        for (const auto &[before, added] : cases) {
            QString stored = before;
            const qsizetype clusters = tail.append(stored, -1, added);
            EXPECT_EQ(stored, graphemes::last(before + added, limit)) << limit << " " << added.toStdString();
            EXPECT_EQ(clusters, graphemes::count(stored));
        }
    }
}

// The boundaries of a text's first and last clusters, found from a part of it, are those of the
// whole text.
TEST(GraphemeText, FirstAndLastClustersMatchTheWholeText)
{
    // Random texts, and runs whose boundaries depend on where they began: flags pair up from the
    // start of a run of regional indicators, and marks stack on one base.
    QRandomGenerator random(20261212);
    QStringList texts;
    for (int round = 0; round < 200; ++round) {
        QString text;
        const int chunks = random.bounded(0, 120);
        for (int i = 0; i < chunks; ++i)
            text += randomChunk(random);
        texts.append(text);
    }
    const QString indicator = QString::fromUcs4(U"\U0001F1E9");
    for (const int run : {61, 62, 121})
        texts.append(QStringLiteral("ab ") + indicator.repeated(run) + QStringLiteral(" c"));
    texts.append(QStringLiteral("x") + QStringLiteral("\u0301").repeated(150) + QStringLiteral("yz"));
    for (const QString &text : texts) {
        std::vector<qsizetype> all = graphemes::boundaries(text);
        all.insert(all.begin(), 0);
        const auto clusters = qsizetype(all.size()) - 1;
        for (const qsizetype n : {0, 1, 2, 3, 7, 40, 200}) {
            const std::vector<qsizetype> first(all.begin() + 1, all.begin() + 1 + std::min(n, clusters));
            const std::vector<qsizetype> last(all.end() - std::min(n, clusters) - 1, all.end());
            ASSERT_EQ(graphemes::firstBoundaries(text, n), first)
                << "n " << n << " in " << text.toUtf8().toHex(' ').toStdString();
            ASSERT_EQ(graphemes::lastBoundaries(text, n), last)
                << "n " << n << " in " << text.toUtf8().toHex(' ').toStdString();
        }
    }
}

TEST(GraphemeText, NeverCutsASurrogatePair)
{
    // An emoji after an Indic syllable: a script-tailored segmentation once cut inside the pairs.
    const QString text = QString::fromUcs4(U"\u0915\u094D\U0001F468 \u200D\U0001F468");
    for (const qsizetype cut : graphemes::boundaries(text))
        EXPECT_FALSE(cut < text.size() && text[cut].isLowSurrogate()) << cut;
    EXPECT_EQ(graphemes::last(text, 1), QString::fromUcs4(U"\U0001F468"));
}

// The count, which segments only around characters past ASCII, is the whole text's number of
// clusters: line ends, marks and joiners on ASCII bases, prepended marks before ASCII, runs long
// enough for the eight-unit steps with a CR or a character past ASCII at every place in a step.
TEST(GraphemeText, CountIsTheWholeTextsNumberOfClusters)
{
    QStringList texts{QString(),
                      QStringLiteral("a"),
                      QStringLiteral("\r\n"),
                      QStringLiteral("\r\r\n\n"),
                      QStringLiteral("e\u0301"),
                      QStringLiteral("\u0301abc"),
                      QStringLiteral("ab\u0600cd"),
                      QStringLiteral("\u0600"),
                      QStringLiteral("x\u200D\U0001F468"),
                      QStringLiteral("\u0915\u094D\u0937"),
                      QString(QChar(0xDC00)) + QStringLiteral("ab") + QChar(0xD800)};
    const QString block = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123");
    for (const QString &odd : {QStringLiteral("\r\n"), QStringLiteral("\r"), QStringLiteral("\u0301"),
                               QStringLiteral("\u0600"), QString::fromUcs4(U"\U0001F1E9\U0001F1EA")})
        for (qsizetype at = 0; at <= 20; ++at)
            texts.append(QString(block).insert(at, odd));
    QRandomGenerator random(20261213);
    for (int round = 0; round < 200; ++round) {
        QString text;
        const int chunks = random.bounded(0, 40);
        for (int i = 0; i < chunks; ++i)
            text += random.bounded(3) == 0 ? randomChunk(random) : block.left(random.bounded(1, 20));
        texts.append(text);
    }
    for (const QString &text : texts)
        EXPECT_EQ(graphemes::count(text), qsizetype(graphemes::boundaries(text).size()))
            << text.toUtf8().toHex(' ').toStdString();
}

TEST(GraphemeTail, UnknownCountIsCountedAgain)
{
    const graphemes::Tail tail(3);
    QString stored = QStringLiteral("abcd"); // more than the limit, set from outside
    EXPECT_EQ(tail.append(stored, -1, u"e"), 3);
    EXPECT_EQ(stored, QStringLiteral("cde"));
}

TEST(GraphemeText, CountsUtf8BytesWithoutConverting)
{
    for (const QString &text : {QString(), QStringLiteral("abc"), QStringLiteral("\u00e9\u20ac"),
                                QString::fromUcs4(U"\U0001F600x"), QString(QChar(0xD800)) + QLatin1Char('a')})
        EXPECT_EQ(graphemes::utf8Length(text), text.toUtf8().size()) << text.toStdString();
}
} // namespace

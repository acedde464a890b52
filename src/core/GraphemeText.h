#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// User-perceived characters (extended grapheme clusters) of a text.
namespace graphemes
{
// Offsets of the cluster boundaries of `text` after its start: one per cluster, the last one is the
// text's length. Empty for an empty text.
std::vector<qsizetype> boundaries(QStringView text);
qsizetype count(QStringView text);
// The boundaries of the first `n` clusters only: the end of each, `n` offsets in all, fewer (the
// last then the text's length) when the text has no more. Segments a prefix a little longer than
// those clusters, not the whole text.
std::vector<qsizetype> firstBoundaries(QStringView text, qsizetype n);
// The boundaries of the last `n` clusters only: the offset where the first of them starts, then the
// end of each, `n` + 1 offsets in all; when the text has no more than `n` clusters, 0 and the end of
// each. Segments a suffix a little longer than those clusters, not the whole text.
std::vector<qsizetype> lastBoundaries(QStringView text, qsizetype n);

// The first and the last `n` clusters of `text` (all of it when it has fewer).
QString first(QStringView text, qsizetype n);
QString last(QStringView text, qsizetype n);

// A code point that a cluster boundary rule looks back across, so that no cluster starts with it:
// an extending mark, a joiner, an emoji modifier or tag, a regional indicator.
bool joinsBackwards(char32_t c);

// Bytes `text` takes in UTF-8, counted without converting it.
qsizetype utf8Length(QStringView text);

// A text that keeps only its last `limit` clusters while text is appended to it. Appending costs
// time in the length of the appended text (plus the short context it joins), not of the whole.
class Tail
{
public:
    explicit Tail(qsizetype limit) : m_limit(limit) {}

    // Appends `added` to `stored` (which holds `clusters` clusters, or -1 when unknown), keeps the
    // last `limit` clusters of the result in `stored` and returns how many it holds.
    qsizetype append(QString &stored, qsizetype clusters, QStringView added) const;

private:
    qsizetype m_limit;
};
} // namespace graphemes

#include "ui/gates/GateNotices.h"

#include "core/GraphemeText.h"
#include "core/TextBreaks.h"
#include "ui/shared/DisplayText.h"
#include "ui/shared/ScreenReaderNotice.h"

#include <QStringList>

namespace
{
constexpr int kNoticeWords = 6;
constexpr qsizetype kNoticeCharacters = 48;

bool endsLine(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == u'\u0085' || c == u'\u2028' ||
           c == u'\u2029';
}

bool separatesWords(char16_t c)
{
    return textbreaks::opensBreak(c) && !endsLine(c);
}

// "Approval waiting: Ship the fix", or with several, "3 approvals waiting, the first: Ship the fix".
QString arrived(qsizetype count, const char *one, const char *several, const QString &first)
{
    if (count == 0)
        return {};
    const QString words = displaytext::line(gatenotices::firstWords(first));
    return count == 1 ? QString::fromLatin1(one) + QStringLiteral(" waiting: ") + words
                      : QStringLiteral("%1 %2 waiting, the first: ").arg(count).arg(QLatin1StringView(several)) + words;
}
} // namespace

QString gatenotices::firstWords(QStringView text)
{
    // Only the start is read: a summary of a megabyte costs what a line does.
    const QStringView head = text.first(std::min(text.size(), 4 * kNoticeCharacters));
    qsizetype start = 0;
    while (start < head.size() && separatesWords(head[start].unicode()))
        ++start;
    qsizetype lineEnd = start;
    while (lineEnd < head.size() && !endsLine(head[lineEnd].unicode()))
        ++lineEnd;
    const QStringView line = head.sliced(start, lineEnd - start);
    // The characters that may be told: where the budget of characters ends.
    const std::vector<qsizetype> clusters = graphemes::firstBoundaries(line, kNoticeCharacters + 1);
    const bool overBudget = qsizetype(clusters.size()) > kNoticeCharacters;
    const qsizetype budget = overBudget ? clusters[size_t(kNoticeCharacters - 1)] : line.size();
    // The end of the last whole word within the budget, of the first six.
    qsizetype end = 0;
    int words = 0;
    for (qsizetype i = 0; i < line.size() && words < kNoticeWords;) {
        while (i < line.size() && separatesWords(line[i].unicode()))
            ++i;
        qsizetype wordEnd = i;
        while (wordEnd < line.size() && !separatesWords(line[wordEnd].unicode()))
            ++wordEnd;
        if (wordEnd == i || wordEnd > budget)
            break;
        end = wordEnd;
        ++words;
        i = wordEnd;
    }
    // A first word longer than the budget is cut between two of its characters.
    if (end == 0)
        end = budget;
    QString told = line.first(end).toString();
    qsizetype rest = start + end;
    while (rest < text.size() && separatesWords(text[rest].unicode()))
        ++rest;
    if (rest < text.size())
        told += u'\u2026';
    return told;
}

QString gatenotices::news(Told &told, const QString &status, quint64 outcomes, const EventProjection &projection)
{
    QStringList notices;
    if (told.started && (status != told.status || outcomes != told.outcomes) && !status.isEmpty())
        notices.append(status);
    told.status = status;
    told.outcomes = outcomes;

    QSet<QString> approvals;
    qsizetype newApprovals = 0;
    QString firstApproval;
    for (const EventProjection::Approval &approval : projection.approvals) {
        if (approval.decision)
            continue;
        approvals.insert(approval.id);
        if (told.started && !told.approvals.contains(approval.id) && newApprovals++ == 0)
            firstApproval = approval.summary;
    }
    told.approvals = approvals;

    QSet<QString> requests;
    qsizetype newRequests = 0;
    QString firstRequest;
    for (const EventProjection::Elicitation &request : projection.elicitations) {
        requests.insert(request.id);
        if (told.started && !told.requests.contains(request.id) && newRequests++ == 0)
            firstRequest = request.message;
    }
    told.requests = requests;

    notices.append(arrived(newApprovals, "Approval", "approvals", firstApproval));
    notices.append(arrived(newRequests, "Input request", "input requests", firstRequest));
    told.started = true;
    return ScreenReaderNotice::joined(notices);
}

void GateNotices::refresh()
{
    if (!model())
        return;
    const QString status = model()->cleanupFailure().value_or(model()->message());
    const quint64 outcomes = model()->outcomesSaid();
    const EventProjection &projection = model()->eventProjection();
    // Most changes of the model (a streamed frame) touch neither the status nor the gates, whose
    // lists are then the very ones seen last: nothing to compare.
    if (m_told.started && status == m_told.status && outcomes == m_told.outcomes &&
        projection.approvals.isSharedWith(m_approvals) && projection.elicitations.isSharedWith(m_requests))
        return;
    m_approvals = projection.approvals;
    m_requests = projection.elicitations;
    if (const QString notice = gatenotices::news(m_told, status, outcomes, projection); !notice.isEmpty())
        Q_EMIT announced(notice);
}

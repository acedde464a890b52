/*
 * Reads the event journal incrementally for one app and tenant, remembering between calls the
 * file's inode and the byte offset reached. readDeltas takes a shared lock, first finishes the
 * rotated-away file when the inode changed, then reads the current file within a byte budget.
 * consume splits bytes into lines, carries an incomplete tail over to the next read, and skips the
 * ranges this process registered through passOver. handleLine keeps decoded events of the
 * configured app and tenant, projects session frames, and sends chunk pieces to collect, which
 * reassembles Base64 pieces per set id under count, size and age limits. Problems during a read
 * are returned as distinct sentences alongside the events.
 */
#include "core/JournalReader.h"

#include "core/HubError.h"
#include "core/JournalLimits.h"
#include "core/JournalLineDecoder.h"

#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// How many dropped set ids are remembered; beyond this the oldest is forgotten, and a later piece
// of it would open a new set.
constexpr size_t kDroppedSetMemory = 64;
// Ranges to pass over, kept at most: past this the oldest go, and their lines are read (and left to
// the model's memory of what it merged).
constexpr qsizetype kPassOverRanges = 4096;

// A decimal integer text: an optional sign and digits, nothing else, within 64 bits.
std::optional<qint64> decimal(const QString &text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Empty text or a sign alone is no number; any other character, a space included, is refused
    // below.
    if (i == text.size())
        return std::nullopt;
    quint64 magnitude = 0;
    // A negative value may reach 2^63, one more than the largest positive one.
    const quint64 limit =
        negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = c - u'0';
        // Refuses a digit that would pass the limit: for "9223372036854775808", 922337203685477580
        // > (limit - 8) / 10 = 922337203685477579, so nullopt; with a leading "-" the limit is one
        // higher and the value is accepted.
        if (magnitude > (limit - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // Negating in unsigned arithmetic lets 2^63 become the smallest qint64 without overflow.
    return negative ? qint64(0 - magnitude) : qint64(magnitude);
}

bool validSetID(const QString &id)
{
    // A set id is 1 to 128 characters of ASCII letters, digits, '_' and '-'.
    if (id.isEmpty() || id.size() > 128)
        return false;
    return std::all_of(id.cbegin(), id.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_' ||
               u == u'-';
    });
}

// Standard Base64 with its padding. Qt's strict decoding checks the alphabet and that "=" only pads
// the end, but it also takes a last group without its padding, which the format does not write.
std::optional<QByteArray> decodeBase64(const QByteArray &text)
{
    // Requiring whole groups of four enforces the padding: a 6-character text is refused even
    // where Qt would decode it.
    if (text.size() % 4 != 0)
        return std::nullopt;
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding |
                                                           QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return std::move(result.decoded);
}

// `present` tells a missing key apart from one holding an empty value.
QString payloadValue(const EventPayload &payload, const QString &key, bool &present)
{
    const auto it = payload.constFind(key);
    present = it != payload.cend();
    return present ? *it : QString();
}
} // namespace

QString JournalReader::sentence(Failure failure)
{
    switch (failure) {
    case Failure::Invalid:
        return QStringLiteral("Invalid journal frame fragment.");
    case Failure::TooMany:
        return QStringLiteral("Too many incomplete journal frames.");
    case Failure::Metadata:
        return QStringLiteral("Conflicting journal fragment metadata.");
    case Failure::Duplicate:
        return QStringLiteral("Conflicting duplicate journal fragment.");
    case Failure::Memory:
        return QStringLiteral("Journal reassembly memory limit exceeded.");
    case Failure::None:
        break;
    }
    // Failure::None has no sentence and gives an empty text.
    return {};
}

JournalReader::JournalReader(JournalFolder folder, QString appID, QString tenantID, Clock clock)
    : m_folder(std::move(folder)), m_appID(std::move(appID)), m_tenantID(std::move(tenantID)),
      m_clock(std::move(clock)), m_decoder(m_appID, m_tenantID)
{}

JournalDeltas JournalReader::readDeltas()
{
    JournalDeltas out;
    // Stale partial sets are dropped first, so they neither count against the open-set limit nor
    // hold memory.
    evictStale();
    // A shared lock lets readers run side by side while keeping out a holder of the exclusive
    // lock.
    const ScopedFileLock lock(m_folder.lockDescriptor(), LOCK_SH, m_lockPatience);
    // The status the opening checked: the same descriptor cannot fail to tell it again.
    struct stat st
    {
    };
    // Opening creates the journal when it is missing, so a fresh folder reads as an empty file.
    const ScopedFd fd(m_folder.descriptor(&st));

    qint64 budget = journal::kJournalLimit;
    // The read buffer is allocated once, left uninitialised, and kept for later calls.
    if (!m_buffer)
        m_buffer = std::make_unique_for_overwrite<char[]>(size_t(journal::kReadBuffer));
    char *const buffer = m_buffer.get();

    // After a rotation the file this reader was reading is "events.previous.jsonl"; what other
    // processes appended to it since the previous call is read before the new file is started.
    if (m_inode && *m_inode != quint64(st.st_ino)) {
        struct stat ps
        {
        };
        const ScopedFd previous(m_folder.previousDescriptor(&ps));
        // The old file is resumed only when it is the same inode and has not shrunk below the
        // offset reached.
        if (previous.valid() && quint64(ps.st_ino) == *m_inode && quint64(ps.st_size) >= m_offset) {
            if (::lseek(previous.get(), off_t(m_offset), SEEK_SET) < 0)
                throw HubError::fixed("Cannot seek event log.");
            // On this early return m_inode still names the old file, so the next call resumes
            // there.
            if (!readFrom(previous.get(), *m_inode, qint64(ps.st_size), budget, buffer, out))
                return out; // this call's 24 MiB are spent; the next call goes on in the old file
        }
    }

    // Starts from offset 0 on the first call, on a new inode, or when the same file shrank below
    // the offset.
    if (!(m_inode && *m_inode == quint64(st.st_ino) && quint64(st.st_size) >= m_offset)) {
        // A file that shrank was emptied and refilled: what this process wrote into it is gone.
        const bool shrank = m_inode && *m_inode == quint64(st.st_ino);
        // On a shrink every range is dropped; otherwise only ranges of other files, the old file
        // having been finished above.
        std::erase_if(m_passOver, [&](const auto &file) { return shrank || file.first != quint64(st.st_ino); });
        startOver();
    }
    m_inode = quint64(st.st_ino);
    if (::lseek(fd.get(), off_t(m_offset), SEEK_SET) < 0)
        throw HubError::fixed("Cannot seek event log.");
    // A budget that runs out leaves m_offset where reading stopped, and the next call continues
    // from there.
    readFrom(fd.get(), quint64(st.st_ino), qint64(st.st_size), budget, buffer, out);
    return out;
}

void JournalReader::passOver(const JournalPlacement &lines)
{
    // An empty batch registers nothing.
    if (lines.bytes == 0)
        return;
    // Ranges are kept per inode, in the order this process wrote them; a batch at 100 of 50 bytes
    // and one at 150 of 30 make the one range 100 to 180.
    std::deque<Range> &ranges = m_passOver[lines.inode];
    // Batches of this process that follow each other make one range.
    if (!ranges.empty() && ranges.back().end == lines.offset)
        ranges.back().end += lines.bytes;
    else
        ranges.push_back({lines.offset, lines.offset + lines.bytes});
    // Over the limit, the file with the most ranges drops its oldest, and those lines will be read
    // like any others.
    if (passOverRanges() > kPassOverRanges) {
        // The file with the most ranges loses its first.
        auto fullest = std::max_element(m_passOver.begin(), m_passOver.end(), [](const auto &a, const auto &b) {
            return a.second.size() < b.second.size();
        });
        fullest->second.pop_front();
    }
}

qsizetype JournalReader::passOverRanges() const
{
    qsizetype total = 0;
    for (const auto &[inode, ranges] : m_passOver)
        total += qsizetype(ranges.size());
    return total;
}

bool JournalReader::passedOver(quint64 at)
{
    // m_readingInode is set by readFrom before any line is checked.
    const auto file = m_passOver.find(m_readingInode);
    if (file == m_passOver.end())
        return false;
    std::deque<Range> &ranges = file->second;
    // Offsets only grow while reading, so ranges ending at or before `at` can never match again
    // and are pruned; with range 100 to 180, offset 100 is skipped and offset 180 prunes it.
    while (!ranges.empty() && ranges.front().end <= at)
        ranges.pop_front();
    if (ranges.empty()) {
        // A file with no ranges left loses its entry.
        m_passOver.erase(file);
        return false;
    }
    // Only a line's starting offset is tested against the range.
    return ranges.front().begin <= at;
}

// Forgets the offset, the partial line, the pending sets and the dropped ids; pass-over ranges are
// left to the caller.
void JournalReader::startOver()
{
    m_offset = 0;
    m_remainder.clear();
    m_fragments.clear();
    m_fragmentBytes = 0;
    m_discarding = false;
    m_droppedSets.clear();
}

bool JournalReader::readFrom(int fd, quint64 inode, qint64 size, qint64 &budget, char *buffer, JournalDeltas &out)
{
    // Lets passedOver look up the ranges of the file being read.
    m_readingInode = inode;
    while (budget > 0) {
        // No read asks for more than the budget has left.
        const size_t want = size_t(std::min<qint64>(journal::kReadBuffer, budget));
        ssize_t n;
        do {
            n = ::read(fd, buffer, want);
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            throw HubError::fixed("Cannot read event deltas.");
        // End of file: reading stops at what is there, whatever size the status gave.
        if (n == 0)
            return true;
        budget -= n;
        // The offset of the buffer's first byte, from which each line's offset is counted.
        const quint64 at = m_offset;
        m_offset += quint64(n);
        const size_t before = out.events.size();
        consume(buffer, n, at, out);
        // `left` is the smaller of the remaining budget and the bytes the file still holds by its
        // status size.
        reserveFor(out, out.events.size() - before, n, std::min<qint64>(budget, size - qint64(m_offset)));
    }
    return false;
}

void JournalReader::reserveFor(JournalDeltas &out, size_t added, qint64 consumed, qint64 left)
{
    // A full journal of small records is a hundred thousand events and more. The list is grown at
    // once to the length the bytes read so far predict, rather than by doubling, which would move
    // it several times and touch twice its memory: fresh pages are most of a first read's cost.
    if (left <= 0 || added == 0 || consumed <= 0)
        return;
    // With 1000 events held, 500 added from 1 MiB, and 2 MiB left: 1000 + 500 / 1 MiB × 2 MiB ×
    // 1.125 = 2125, so 2126 are wanted; the 1.125 is headroom.
    const double expected = double(out.events.size()) + double(added) / double(consumed) * double(left) * 1.125;
    const auto wanted = size_t(expected) + 1;
    if (wanted > out.events.capacity())
        out.events.reserve(std::max(wanted, out.events.capacity() + out.events.capacity() / 2));
}

void JournalReader::consume(const char *data, qsizetype size, quint64 at, JournalDeltas &out)
{
    const char *p = data;
    const char *end = data + size;
    while (p < end) {
        const auto *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        if (!lf)
            break;
        // The newline ends an oversized line whose start was already dropped; its tail is dropped
        // as well.
        if (m_discarding) {
            m_discarding = false;
        } else if (m_remainder.isEmpty()) {
            // A line found whole in this buffer starts at `at` plus its position.
            if (!passedOver(at + quint64(p - data)))
                handleLine(std::string_view(p, size_t(lf - p)), out);
        } else {
            // The line began in an earlier read; m_remainderAt holds its starting offset, and the
            // exchange leaves the remainder empty for the next line.
            m_remainder.append(p, lf - p);
            const QByteArray line = std::exchange(m_remainder, QByteArray());
            if (!passedOver(m_remainderAt))
                handleLine(std::string_view(line.constData(), size_t(line.size())), out);
        }
        p = lf + 1;
    }
    // While discarding, bytes without a newline are thrown away.
    if (m_discarding || p == end)
        return;
    if (m_remainder.size() + (end - p) > journal::kLineLimit) {
        // No writer makes such a line. It is discarded and reported, and the records around it
        // are still returned.
        m_remainder.clear();
        m_discarding = true;
        report(out, QStringLiteral("Oversized incomplete event rejected."));
        return;
    }
    // The starting offset is taken only when a new partial line begins.
    if (m_remainder.isEmpty())
        m_remainderAt = at + quint64(p - data);
    m_remainder.append(p, end - p);
}

void JournalReader::report(JournalDeltas &out, const QString &sentence)
{
    // Each distinct sentence is reported once per call.
    if (!out.problems.contains(sentence))
        out.problems.append(sentence);
}

void JournalReader::handleLine(std::string_view line, JournalDeltas &out)
{
    // A whole line over the limit is skipped without a report, unlike an incomplete one.
    if (qsizetype(line.size()) > journal::kLineLimit)
        return;
    auto event = m_decoder.decode(line);
    // Lines that fail to decode, or that belong to another app or tenant, are skipped.
    if (!event || event->appID != m_appID || event->tenantID != m_tenantID)
        return;

    // A frame that is missing or does not project falls through, and the raw event is kept.
    if (event->kind == u"session.frame") {
        const auto frame = event->payload.constFind(QStringLiteral("frame"));
        if (frame != event->payload.cend()) {
            if (auto projected = projectFrame(frame->toUtf8())) {
                out.events.push_back(std::move(*projected));
                return;
            }
        }
    } else if (event->kind == u"session.frame.chunk") {
        // Chunk events themselves are never returned: session frame chunks rebuild a frame, and
        // frame chunks rebuild a journal line.
        handlePiece(event->payload, QStringLiteral("id"), QStringLiteral("total"), true, out);
        return;
    } else if (event->kind == u"frame.chunk") {
        handlePiece(event->payload, QStringLiteral("frame_id"), QStringLiteral("count"), false, out);
        return;
    }
    out.events.push_back(std::move(*event));
}

void JournalReader::handlePiece(const EventPayload &payload, const QString &idKey, const QString &countKey, bool frame,
                                JournalDeltas &out)
{
    bool hasID, hasIndex, hasCount, hasData;
    const QString id = payloadValue(payload, idKey, hasID);
    const auto index = decimal(payloadValue(payload, QStringLiteral("index"), hasIndex));
    const auto count = decimal(payloadValue(payload, countKey, hasCount));
    const QString data = payloadValue(payload, QStringLiteral("data"), hasData);
    // A piece missing a field, or with a non-decimal index or count, is ignored silently.
    if (!hasID || !hasIndex || !hasCount || !hasData || !index || !count)
        return;
    // Later pieces of a dropped set are ignored for as long as its id is remembered.
    if (std::find(m_droppedSets.cbegin(), m_droppedSets.cend(), id) != m_droppedSets.cend())
        return;

    Piece piece = collect(id, *index, *count, data);
    if (piece.failure != Failure::None) {
        // The piece is dropped, and with it its set, which can no longer complete; the sentence
        // goes to the caller with the records read.
        report(out, sentence(piece.failure));
        dropSet(id);
        return;
    }
    // Either the set is still incomplete, or the piece repeated one already held.
    if (!piece.joined)
        return;
    // A joined frame that does not project is dropped.
    if (frame) {
        if (auto projected = projectFrame(*piece.joined))
            out.events.push_back(std::move(*projected));
        return;
    }
    auto inner = m_decoder.decode(std::string_view(piece.joined->constData(), size_t(piece.joined->size())));
    // The rebuilt line must match this app and tenant and may not be another frame chunk, so
    // chunks never nest.
    if (inner && inner->appID == m_appID && inner->tenantID == m_tenantID && inner->kind != u"frame.chunk")
        out.events.push_back(std::move(*inner));
}

void JournalReader::dropSet(const QString &id)
{
    // An invalid id was never stored, so there is nothing to drop, and it is not remembered.
    if (!validSetID(id))
        return;
    const auto it = m_fragments.find(id);
    if (it != m_fragments.end()) {
        m_fragmentBytes -= it->second.bytes;
        m_fragments.erase(it);
    }
    m_droppedSets.push_back(id);
    // The memory of dropped ids is bounded; the oldest go first.
    if (m_droppedSets.size() > kDroppedSetMemory)
        m_droppedSets.pop_front();
}

void JournalReader::evictStale()
{
    // Age counts from a set's first piece, not its latest: a set still open kFragmentSeconds after
    // it began is removed with its bytes.
    const TimePoint cutoff = now() - std::chrono::seconds(journal::kFragmentSeconds);
    for (auto it = m_fragments.begin(); it != m_fragments.end();) {
        if (it->second.created <= cutoff) {
            m_fragmentBytes -= it->second.bytes;
            it = m_fragments.erase(it);
        } else {
            ++it;
        }
    }
}

// Like collect, but throws the failure's sentence; nullopt while the set is incomplete.
std::optional<QByteArray> JournalReader::fragment(const QString &id, qint64 index, qint64 count, const QString &encoded)
{
    Piece piece = collect(id, index, count, encoded);
    if (piece.failure != Failure::None)
        throw HubError(sentence(piece.failure));
    return std::move(piece.joined);
}

JournalReader::Piece JournalReader::collect(const QString &id, qint64 index, qint64 count, const QString &encoded)
{
    evictStale();
    // Id, count, index and encoded length are checked before any decoding, so a bad piece costs
    // nothing more.
    if (!validSetID(id) || count < 1 || count > journal::kMaxPieces || index < 0 || index >= count ||
        encoded.size() > journal::kEventPiece)
        return {Failure::Invalid, {}};
    const QByteArray utf8 = encoded.toUtf8();
    // The limit holds for the UTF-8 byte count as well as the character count.
    if (utf8.size() > journal::kEventPiece)
        return {Failure::Invalid, {}};
    auto decoded = decodeBase64(utf8);
    if (!decoded)
        return {Failure::Invalid, {}};

    auto it = m_fragments.find(id);
    if (it == m_fragments.end()) {
        // A new set is refused once kMaxOpenSets are open; an existing set takes pieces
        // regardless.
        if (int(m_fragments.size()) >= journal::kMaxOpenSets)
            return {Failure::TooMany, {}};
        // The first piece fixes the set's count and its creation time.
        it = m_fragments.emplace(id, Fragment{now(), int(count), 0, {}}).first;
    }
    Fragment &set = it->second;
    // Pieces disagreeing on the count are a conflict.
    if (set.count != count)
        return {Failure::Metadata, {}};
    if (const auto existing = set.parts.find(int(index)); existing != set.parts.end()) {
        // An identical repeat is accepted and changes nothing; different bytes at a held index are
        // a conflict.
        if (existing->second == *decoded)
            return {};
        return {Failure::Duplicate, {}};
    }
    const qint64 size = decoded->size();
    // The piece must fit both its set's record limit and the memory held by all open sets
    // together.
    if (set.bytes + size > journal::kRecordLimit || m_fragmentBytes + size > journal::kFragmentMemory)
        return {Failure::Memory, {}};
    set.parts.emplace(int(index), std::move(*decoded));
    set.bytes += size;
    m_fragmentBytes += size;
    // Indexes are unique and below count, so holding `count` parts means every index is present.
    if (qsizetype(set.parts.size()) < set.count)
        return {};

    QByteArray joined;
    // The joined text is exactly the set's byte total, so one reservation suffices.
    joined.reserve(set.bytes);
    for (const auto &[number, bytes] : set.parts)
        joined.append(bytes);
    // The set's bytes are released from the total before it is erased.
    m_fragmentBytes -= set.bytes;
    m_fragments.erase(it);
    return {Failure::None, std::move(joined)};
}

std::optional<WorkspaceEvent> JournalReader::projectFrame(const QByteArray &frame) const
{
    // A frame larger than one record is refused before parsing.
    if (frame.size() > journal::kRecordLimit)
        return std::nullopt;
    const auto parsed = json::tryParse(frame);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const Json &object = *parsed;
    const auto tenant = json::string(object, "tenantId");
    const auto session = json::string(object, "sessionId");
    const auto kind = json::string(object, "kind");
    const auto turn = json::string(object, "turnId");
    // The tenant must match and the turn must be non-empty; the frame carries no app id, so the
    // reader's is used.
    if (!tenant || *tenant != m_tenantID || !session || !kind || !turn || turn->isEmpty())
        return std::nullopt;

    Json payload = Json::object();
    // An object payload is taken as is, and a string holding a JSON object is parsed; anything
    // else leaves an empty object.
    if (const auto it = object.find("payload"); it != object.end()) {
        if (it->is_object()) {
            payload = *it;
        } else if (it->is_string()) {
            auto inner = json::tryParse(std::string_view(it->get_ref<const std::string &>()));
            if (inner && inner->is_object())
                payload = std::move(*inner);
        }
    }
    // Only a top-level "agent" counts; one inside the payload is removed.
    if (const auto agent = object.find("agent"); agent != object.end())
        payload["agent"] = *agent;
    else
        payload.erase("agent");
    // The session and turn written here replace any keys of those names in the payload.
    payload["session_id"] = json::toStd(*session);
    payload["turnId"] = json::toStd(*turn);

    // Without a "ts" text the event takes the current time.
    const auto ts = json::string(object, "ts");
    // The id comes from projectionID, given the frame and a freshly made id.
    return WorkspaceEvent{WorkspaceEvent::projectionID(object, WorkspaceEvent::newID()),
                          ts ? *ts : WorkspaceEvent::now(),
                          m_appID,
                          m_tenantID,
                          *kind,
                          WorkspaceEvent::stringPayload(payload)};
}

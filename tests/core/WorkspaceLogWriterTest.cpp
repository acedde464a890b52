// Journal writing: folder set-up, opening rules, record formats, batch writing and rotation.
#include "WorkspaceLogTestSupport.h"

#include "core/JournalLimits.h"

#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace journaltest;

namespace
{
using WriterTest = JournalFixture;

// An owner other than the running user; each test that hands a file or folder to it asserts that
// chown succeeded before checking the refusal.
constexpr uid_t kOtherUser = 65534;

// Uses lstat, so a link reports its own mode, and keeps only the permission and special bits.
mode_t modeOf(const QString &path)
{
    struct stat st
    {
    };
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

QByteArray fill(qint64 size)
{
    // Whole lines of filler ending with a line feed, `size` bytes in all.
    QByteArray out(size, 'z');
    // For a size of 2500 the line feeds fall at 999 and 1999, and the line below sets the one at
    // 2499.
    for (qint64 i = 999; i < size; i += 1000)
        out[i] = '\n';
    // Set in every case, so the filler never ends in a torn line; the size must be at least 1.
    out[size - 1] = '\n';
    return out;
}

// ---- Folder and files -------------------------------------------------------------------------

TEST_F(WriterTest, SetsUpBothFoldersOwnerOnly)
{
    // Set-up creates both the shared tavrilo level and the application folder, each with mode
    // 0700.
    const JournalFolder f = folder();
    EXPECT_EQ(f.directory(), directory);
    EXPECT_EQ(modeOf(directory), 0700u);
    EXPECT_EQ(modeOf(tmpBase() + QStringLiteral("/tavrilo")), 0700u);
}

TEST_F(WriterTest, WiderFolderPermissionsAreSetBackTo0700)
{
    // After the chmod to 0755, the second set-up narrows the folder back instead of refusing it.
    folder();
    ASSERT_EQ(::chmod(QFile::encodeName(directory).constData(), 0755), 0);
    folder();
    EXPECT_EQ(modeOf(directory), 0700u);
}

TEST_F(WriterTest, FolderThatIsASymbolicLinkIsRefused)
{
    QTemporaryDir target;
    QDir().mkpath(tmpBase() + QStringLiteral("/tavrilo"));
    // The link points at a real folder of the same user and is refused all the same.
    ASSERT_TRUE(QFile::link(target.path(), directory));
    EXPECT_EQ(sentenceOf([&] { folder(); }), QStringLiteral("Unsafe shared workspace directory: ") + directory);
    QFile::remove(directory);
}

TEST_F(WriterTest, FolderOfAnotherUserIsRefused)
{
    folder();
    // Set-up already ran once as this user; after the folder changes owner, the same call refuses
    // it.
    ASSERT_EQ(::chown(QFile::encodeName(directory).constData(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(sentenceOf([&] { folder(); }), QStringLiteral("Unsafe shared workspace directory: ") + directory);
}

TEST_F(WriterTest, PlainFileInPlaceOfTheFolderFailsItsCreation)
{
    QDir().mkpath(tmpBase() + QStringLiteral("/tavrilo"));
    // A plain file where the application folder belongs makes the creation fail with the system's
    // own message rather than the unsafe-folder sentence.
    testsupport::writeFile(directory, "not a folder");
    const QString sentence = sentenceOf([&] { folder(); });
    EXPECT_NE(sentence, QStringLiteral("no error"));
    EXPECT_FALSE(sentence.startsWith(QStringLiteral("Unsafe shared workspace directory")));
    EXPECT_TRUE(sentence.contains(QStringLiteral("File exists"))) << sentence.toStdString();
    QFile::remove(directory);
}

// The shared "tavrilo" level is checked the same way; shown under a private base so the real one,
// which other tests use at the same time, is never touched.
TEST(JournalFolderLevels, TavriloLevelThatIsASymbolicLinkIsRefused)
{
    // A private base takes the place of the system temporary folder, with its tavrilo level a link
    // to another folder.
    QTemporaryDir base, target;
    ASSERT_TRUE(QFile::link(target.path(), base.path() + QStringLiteral("/tavrilo")));
    EXPECT_EQ(sentenceOf([&] { JournalFolder::setUp(base.path(), QStringLiteral("app")); }),
              QStringLiteral("Unsafe shared workspace directory: ") + base.path() + QStringLiteral("/tavrilo"));
}

TEST(JournalFolderLevels, TavriloLevelOfAnotherUserIsRefused)
{
    QTemporaryDir base;
    const QString tavrilo = base.path() + QStringLiteral("/tavrilo");
    ASSERT_TRUE(QDir().mkpath(tavrilo));
    // tavrilo belongs to another user; set-up names that level, not the application folder, in its
    // sentence.
    ASSERT_EQ(::chown(QFile::encodeName(tavrilo).constData(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(sentenceOf([&] { JournalFolder::setUp(base.path(), QStringLiteral("app")); }),
              QStringLiteral("Unsafe shared workspace directory: ") + tavrilo);
}

// The configuration allows letters, digits, "_" and "-" only; an id that could name another folder
// is refused at set-up as well. A NUL would cut the id where the system reads the path; the sentence
// shows it.
struct ApplicationIdCase
{
    const char *name;
    QString id;
    QString shown; // the id as the sentence shows it
};

class ApplicationId : public ::testing::TestWithParam<ApplicationIdCase>
{
};

TEST_P(ApplicationId, NotAFolderNameIsRefused)
{
    QTemporaryDir base;
    const QString tavrilo = base.path() + QStringLiteral("/tavrilo");
    EXPECT_EQ(sentenceOf([&] { JournalFolder::setUp(base.path(), GetParam().id); }),
              QStringLiteral("Unsafe shared workspace directory: ") + tavrilo + u'/' + GetParam().shown);
    // Besides the sentence, nothing may be created inside tavrilo, hidden entries included, so a
    // refused id leaves no folder behind.
    EXPECT_TRUE(QDir(tavrilo).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

// The Nul row shows U+0000 as <U+0000> in the sentence, so the whole id stays visible.
INSTANTIATE_TEST_SUITE_P(Table, ApplicationId,
                         ::testing::Values(ApplicationIdCase{"Empty", QString(), QString()},
                                           ApplicationIdCase{"Dot", QStringLiteral("."), QStringLiteral(".")},
                                           ApplicationIdCase{"DotDot", QStringLiteral(".."), QStringLiteral("..")},
                                           ApplicationIdCase{"Slash", QStringLiteral("app/x"), QStringLiteral("app/x")},
                                           ApplicationIdCase{"Nul", QStringLiteral("app") + QChar(0) + u'x',
                                                             QStringLiteral("app<U+0000>x")}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(JournalFolderLevels, CreatesMissingLevelsUnderAPrivateBase)
{
    QTemporaryDir base;
    // Both missing levels are created under the base, and the application folder gets mode 0700.
    const JournalFolder f = JournalFolder::setUp(base.path(), QStringLiteral("app"));
    EXPECT_EQ(f.directory(), base.path() + QStringLiteral("/tavrilo/app"));
    EXPECT_EQ(modeOf(f.directory()), 0700u);
}

struct FileCase
{
    const char *name;
    const char *file; // "events.jsonl" or "events.lock"
    bool link;        // a symbolic link to a file, else a file of another user
    const char *want;
};

class UnsafeFile : public JournalFixture, public ::testing::WithParamInterface<FileCase>
{
};

TEST_P(UnsafeFile, IsRefusedAndNothingIsWritten)
{
    const auto &c = GetParam();
    const JournalWriter w = writer();
    const QString path = directory + QLatin1Char('/') + QLatin1String(c.file);
    QTemporaryDir elsewhere;
    // An empty file outside the journal folder, the link's target in the link rows; it must stay
    // empty.
    const QString target = elsewhere.path() + QStringLiteral("/target");
    testsupport::writeFile(target, "");
    if (c.link) {
        ASSERT_TRUE(QFile::link(target, path));
    } else {
        testsupport::writeFile(path, "");
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser), 0);
    }
    // The writer and a new reader both fail with the row's sentence, and the target stays empty,
    // so neither wrote through the link.
    EXPECT_EQ(sentenceOf([&] { w.append(QStringLiteral("x"), {}); }), QLatin1String(c.want));
    EXPECT_EQ(sentenceOf([&] { reader().readDeltas(); }), QLatin1String(c.want));
    EXPECT_TRUE(testsupport::readFile(target).isEmpty());
}

// Links and files of another user get different sentences, the cannot-open ones for links and the
// unsafe ones for another owner, for the journal and the lock alike.
INSTANTIATE_TEST_SUITE_P(
    Table, UnsafeFile,
    ::testing::Values(FileCase{"JournalLink", "events.jsonl", true, "Cannot open workspace event log."},
                      FileCase{"JournalOfAnotherUser", "events.jsonl", false, "Unsafe event log owner or type."},
                      FileCase{"LockLink", "events.lock", true, "Cannot open event lock."},
                      FileCase{"LockOfAnotherUser", "events.lock", false, "Unsafe event lock."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WriterTest, JournalThatIsNotARegularFileIsRefused)
{
    const JournalWriter w = writer();
    // A FIFO at the journal's path is not a regular file and is refused with the owner-or-type
    // sentence.
    ASSERT_EQ(::mkfifo(QFile::encodeName(journal()).constData(), 0600), 0);
    EXPECT_EQ(sentenceOf([&] { w.append(QStringLiteral("x"), {}); }),
              QStringLiteral("Unsafe event log owner or type."));
}

TEST_F(WriterTest, JournalModeIsSetTo0600AndTheLockModeIsLeft)
{
    const JournalWriter w = writer();
    testsupport::writeFile(journal(), "");
    testsupport::writeFile(directory + QStringLiteral("/events.lock"), "");
    ::chmod(QFile::encodeName(journal()).constData(), 0644);
    ::chmod(QFile::encodeName(directory + QStringLiteral("/events.lock")).constData(), 0640);
    // Both files exist beforehand with wider modes; after an append the journal is narrowed to
    // 0600 while the lock keeps its 0640.
    w.append(QStringLiteral("x"), {});
    EXPECT_EQ(modeOf(journal()), 0600u);
    EXPECT_EQ(modeOf(directory + QStringLiteral("/events.lock")), 0640u);
}

TEST_F(WriterTest, NewFilesAre0600)
{
    // Files the writer creates itself start at 0600.
    writer().append(QStringLiteral("x"), {});
    EXPECT_EQ(modeOf(journal()), 0600u);
    EXPECT_EQ(modeOf(directory + QStringLiteral("/events.lock")), 0600u);
}

// ---- Records ------------------------------------------------------------------------------------

TEST_F(WriterTest, AppendRecordsTheHubsOwnEvent)
{
    // append builds the event itself: this application id and tenant, a fresh upper-case id and a
    // timestamp of whole UTC seconds.
    writer().append(QStringLiteral("workspace.connected"), {{QStringLiteral("k"), QStringLiteral("v")}});
    const auto all = lines(journal());
    ASSERT_EQ(all.size(), 1);
    const WorkspaceEvent e = decoded(all[0]);
    EXPECT_EQ(e.kind, QStringLiteral("workspace.connected"));
    EXPECT_EQ(e.appID, appID);
    EXPECT_EQ(e.tenantID, kTenant);
    EXPECT_EQ(e.payload, (EventPayload{{QStringLiteral("k"), QStringLiteral("v")}}));
    static const QRegularExpression uuid(
        QStringLiteral("\\A[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\z"));
    EXPECT_TRUE(uuid.match(e.id).hasMatch()) << e.id.toStdString();
    static const QRegularExpression stamp(QStringLiteral("\\A\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\\z"));
    EXPECT_TRUE(stamp.match(e.timestamp).hasMatch()) << e.timestamp.toStdString();
}

struct EventSizeCase
{
    const char *name;
    qsizetype size;
    qsizetype records;            // 0: fails
    QList<qsizetype> firstPieces; // lengths of the first pieces' "data"
    qsizetype lastPiece;
};

class EventSize : public JournalFixture, public ::testing::WithParamInterface<EventSizeCase>
{
};

TEST_P(EventSize, OneLineOrChunkRecords)
{
    const auto &c = GetParam();
    // eventOfSize pads one payload value so that the compact encoding is exactly the row's size,
    // which the next line checks.
    const WorkspaceEvent e = eventOfSize(c.size);
    ASSERT_EQ(e.encode().size(), c.size);
    const JournalWriter w = writer();
    if (c.records == 0) {
        // Over 16 MiB the event fails whole and the journal gets no line.
        EXPECT_EQ(sentenceOf([&] { w.appendEvent(e); }), QStringLiteral("Workspace frame exceeds 16 MiB."));
        EXPECT_TRUE(lines(journal()).isEmpty());
        return;
    }
    w.appendEvent(e);
    const auto all = lines(journal());
    ASSERT_EQ(all.size(), c.records);
    // Below the threshold the line is the event's encoding unchanged.
    if (c.records == 1) {
        EXPECT_EQ(all[0], e.encode());
        return;
    }
    // Each piece carries part of the Base64 of the whole encoding; the parts are joined in index
    // order and decoded at the end.
    QByteArray base64;
    QString setID;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const WorkspaceEvent piece = decoded(all[i]);
        EXPECT_EQ(piece.kind, QStringLiteral("frame.chunk"));
        EXPECT_EQ(piece.encode(), all[i]); // the writer's own bytes are the record's encoding
        // Pieces keep the event's timestamp, app and tenant, but each gets an id different from
        // the event's.
        EXPECT_EQ(piece.timestamp, e.timestamp);
        EXPECT_EQ(piece.appID, e.appID);
        EXPECT_EQ(piece.tenantID, e.tenantID);
        EXPECT_NE(piece.id, e.id);
        EXPECT_EQ(piece.payload.value(QStringLiteral("index")), QString::number(i));
        EXPECT_EQ(piece.payload.value(QStringLiteral("count")), QString::number(c.records));
        // Every piece of one event carries the frame_id of the first.
        if (i == 0)
            setID = piece.payload.value(QStringLiteral("frame_id"));
        EXPECT_EQ(piece.payload.value(QStringLiteral("frame_id")), setID);
        const QString data = piece.payload.value(QStringLiteral("data"));
        if (i < c.firstPieces.size()) {
            EXPECT_EQ(data.size(), c.firstPieces[i]);
        }
        if (i == all.size() - 1) {
            EXPECT_EQ(data.size(), c.lastPiece);
        }
        base64 += data.toLatin1();
    }
    EXPECT_EQ(QByteArray::fromBase64(base64), e.encode());
}

// Worked numbers: 15360 bytes make 4 × 5120 = 20480 Base64 characters, cut into 10000, 10000 and
// 480. 16777216 bytes make 4 × 5592406 = 22369624 characters, 2236 full pieces and a last of 9624,
// 2237 in all. One byte under 15360 stays a single line; one byte over 16 MiB fails.
INSTANTIATE_TEST_SUITE_P(Table, EventSize,
                         ::testing::Values(EventSizeCase{"OneShortOfThreshold", 15359, 1, {}, 0},
                                           EventSizeCase{"AtThreshold", 15360, 3, {10000, 10000}, 480},
                                           EventSizeCase{"Largest", 16777216, 2237, {10000}, 22369624 - 2236 * 10000},
                                           EventSizeCase{"OneOverLargest", 16777217, 0, {}, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

struct FrameSizeCase
{
    const char *name;
    qsizetype size;
    qsizetype records; // 0: fails; 1: one "session.frame"
    qsizetype lastSlice;
};

class FrameSize : public JournalFixture, public ::testing::WithParamInterface<FrameSizeCase>
{
};

TEST_P(FrameSize, OneRecordOrSlices)
{
    const auto &c = GetParam();
    // frameOfSize pads the payload text so the frame is exactly the row's size.
    const QByteArray frame = frameOfSize(c.size);
    ASSERT_EQ(frame.size(), c.size);
    const JournalWriter w = writer();
    if (c.records == 0) {
        EXPECT_EQ(sentenceOf([&] { w.appendFrame(frame); }),
                  QStringLiteral("Frame exceeds journal reassembly capacity."));
        EXPECT_TRUE(lines(journal()).isEmpty());
        return;
    }
    w.appendFrame(frame);
    const auto all = lines(journal());
    ASSERT_EQ(all.size(), c.records);
    if (c.records == 1) {
        const WorkspaceEvent e = decoded(all[0]);
        // A frame of at most 7000 bytes is one session.frame record holding the frame as text.
        EXPECT_EQ(e.kind, QStringLiteral("session.frame"));
        EXPECT_EQ(e.payload.value(QStringLiteral("frame")).toUtf8(), frame);
        return;
    }
    QByteArray joined;
    QString stamp;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const WorkspaceEvent piece = decoded(all[i]);
        EXPECT_EQ(piece.kind, QStringLiteral("session.frame.chunk"));
        EXPECT_EQ(piece.encode(), all[i]);
        // Slices count their index from 0 and name their number in total, and all share the first
        // slice's timestamp.
        EXPECT_EQ(piece.payload.value(QStringLiteral("index")), QString::number(i));
        EXPECT_EQ(piece.payload.value(QStringLiteral("total")), QString::number(c.records));
        if (i == 0)
            stamp = piece.timestamp;
        EXPECT_EQ(piece.timestamp, stamp);
        // Unlike the event pieces, each slice decodes on its own, and every slice but the last
        // holds 7000 raw bytes.
        const QByteArray slice = QByteArray::fromBase64(piece.payload.value(QStringLiteral("data")).toLatin1());
        EXPECT_EQ(slice.size(), i == all.size() - 1 ? c.lastSlice : 7000);
        joined += slice;
    }
    EXPECT_EQ(joined, frame);
}

// Worked numbers: 7001 bytes make a slice of 7000 and one of 1. 16777216 bytes are 2396 slices of
// 7000, 16772000 bytes, plus a last of 5216, 2397 in all. One byte more fails before anything is
// written.
INSTANTIATE_TEST_SUITE_P(Table, FrameSize,
                         ::testing::Values(FrameSizeCase{"AtLimit", 7000, 1, 0}, FrameSizeCase{"OneOver", 7001, 2, 1},
                                           FrameSizeCase{"Largest", 16777216, 2397, 5216},
                                           FrameSizeCase{"OneOverLargest", 16777217, 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// A frame of at most 7000 bytes whose escaping takes its "session.frame" line
// past 16384 bytes is stored as slices instead of failing on every attempt.
TEST_F(WriterTest, SmallFrameWhoseEscapedLineIsTooLongIsSliced)
{
    QByteArray frame = frameOfSize(7000);
    const qsizetype start = frame.indexOf("yyy");
    // 3000 bytes of U+0001 become 18000 bytes of escapes, far past the line limit, while the frame
    // itself stays at 7000 bytes.
    for (qsizetype i = start; i < start + 3000; ++i)
        frame[i] = '\x01'; // "\u0001" in JSON: 6 bytes each
    ASSERT_EQ(frame.size(), 7000);
    const QByteArray single = WorkspaceEvent{WorkspaceEvent::newID(),
                                             WorkspaceEvent::now(),
                                             appID,
                                             kTenant,
                                             QStringLiteral("session.frame"),
                                             {{QStringLiteral("frame"), QString::fromUtf8(frame)}}}
                                  .encode();
    // The + 1 is the line feed that ends every line, which counts toward the limit.
    ASSERT_GT(single.size() + 1, journal::kLineLimit);
    // The record as such would fail the batch...
    EXPECT_EQ(sentenceOf([&] { writer().writeLines({single}); }),
              QStringLiteral("Event exceeds the 16 KiB delta limit."));
    // ...so appendFrame stores slices, which give the frame back byte for byte.
    writer().appendFrame(frame);
    const auto all = lines(journal());
    ASSERT_EQ(all.size(), 1);
    const WorkspaceEvent slice = decoded(all[0]);
    EXPECT_EQ(slice.kind, QStringLiteral("session.frame.chunk"));
    EXPECT_EQ(slice.payload.value(QStringLiteral("total")), QStringLiteral("1"));
    JournalReader r = reader();
    // fragment, given the slice's id, index 0, total 1 and data, returns the whole frame, since
    // this one slice is the set.
    EXPECT_EQ(r.fragment(slice.payload.value(QStringLiteral("id")), 0, 1, slice.payload.value(QStringLiteral("data"))),
              std::optional<QByteArray>(frame));
    // Such a frame is no JSON, so reading drops it without an error.
    const auto deltas = r.readDeltas();
    EXPECT_TRUE(deltas.events.empty());
    EXPECT_TRUE(deltas.problems.isEmpty());
}

TEST_F(WriterTest, FrameThatIsNotJsonIsStoredAllTheSame)
{
    // The bytes are kept as the frame's text; writing does not check that they are JSON.
    writer().appendFrame("not json {");
    const auto all = lines(journal());
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(decoded(all[0]).payload.value(QStringLiteral("frame")), QStringLiteral("not json {"));
}

// Ill-formed UTF-8 in a frame stored as text: each maximal ill-formed subpart (the longest start of
// a sequence that could still have become well-formed, or else one byte) becomes one U+FFFD.
struct IllFormedCase
{
    const char *name;
    QByteArray frame;
    QString text;
};

class IllFormedFrame : public JournalFixture, public ::testing::WithParamInterface<IllFormedCase>
{
};

TEST_P(IllFormedFrame, EachMaximalSubpartBecomesOneReplacement)
{
    writer().appendFrame(GetParam().frame);
    const auto all = lines(journal());
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(decoded(all[0]).payload.value(QStringLiteral("frame")), GetParam().text);
}

const QString kFFFD(QChar(0xFFFD));

// Traces: in the two-truncated row F1 80 80 is a four-byte start cut short and E1 80 a three-byte
// one, one U+FFFD each, and C2 80 is a well-formed U+0080. C0 can never lead, so C0 AF gives two.
// E0 needs a second byte from A0, ED one up to 9F and F4 one up to 8F, so in the overlong,
// surrogate and too-high rows every byte becomes its own U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Table, IllFormedFrame,
    ::testing::Values(IllFormedCase{"WellFormed", "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
                                    QStringLiteral("a\u00e9\u20ac\U0001F600")},
                      IllFormedCase{"TruncatedThreeByte", "\xe2\x82", kFFFD},
                      IllFormedCase{"TruncatedThenText", "\xe2\x82x", kFFFD + u'x'},
                      IllFormedCase{"TruncatedFourByte", "\xf0\x9f\x98", kFFFD},
                      IllFormedCase{"TwoTruncatedInARow", "\xf1\x80\x80\xe1\x80\xc2\x80",
                                    kFFFD + kFFFD + QChar(0x80)},
                      IllFormedCase{"Overlong", "\xc0\xaf", kFFFD + kFFFD},
                      IllFormedCase{"OverlongThreeByte", "\xe0\x80\xaf", kFFFD + kFFFD + kFFFD},
                      IllFormedCase{"Surrogate", "\xed\xa0\x80", kFFFD + kFFFD + kFFFD},
                      IllFormedCase{"AboveTheLastCodePoint", "\xf4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},
                      IllFormedCase{"StrayContinuations", "\x80\xbf", kFFFD + kFFFD},
                      IllFormedCase{"LeadAtTheEnd", "x\xf0", u'x' + kFFFD},
                      IllFormedCase{"NeverALead", "\xff\xfe", kFFFD + kFFFD}),
    [](const auto &info) { return std::string(info.param.name); });

struct LineCase
{
    const char *name;
    qsizetype size;
    bool written;
};

class LineLimit : public JournalFixture, public ::testing::WithParamInterface<LineCase>
{
};

TEST_P(LineLimit, WholeBatchOrNothing)
{
    const auto &c = GetParam();
    // A small valid line goes first, so a refused batch shows that no line of it is written, not
    // merely the long one.
    const QByteArray small = event(QStringLiteral("small")).encode();
    const QByteArray big = eventOfSize(c.size).encode();
    const JournalWriter w = writer();
    const QString sentence = sentenceOf([&] { w.writeLines({small, big}); });
    if (c.written) {
        EXPECT_EQ(sentence, QStringLiteral("no error"));
        EXPECT_EQ(lines(journal()), (QList<QByteArray>{small, big}));
    } else {
        EXPECT_EQ(sentence, QStringLiteral("Event exceeds the 16 KiB delta limit."));
        // On refusal the journal file is not even created.
        EXPECT_FALSE(QFile::exists(journal()));
    }
}

// The size is the line without its line feed: 16383 plus the line feed reaches 16384 and is
// written, while 16384 plus it is one over.
INSTANTIATE_TEST_SUITE_P(Table, LineLimit,
                         ::testing::Values(LineCase{"WithLineFeedAtLimit", 16383, true},
                                           LineCase{"WithLineFeedOverLimit", 16384, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(WriterTest, BatchOver24MiBFailsBeforeAnyFileIsOpened)
{
    const QByteArray line = eventOfSize(16383).encode();
    const qsizetype count = journal::kJournalLimit / (line.size() + 1) + 1;
    const std::vector<QByteArray> batch(size_t(count), line);
    EXPECT_EQ(sentenceOf([&] { writer().writeLines(batch); }), QStringLiteral("Frame batch exceeds journal capacity."));
    EXPECT_FALSE(QFile::exists(journal()));
    // Neither the journal nor the lock file exists afterwards: the total is checked before either
    // is opened.
    EXPECT_FALSE(QFile::exists(directory + QStringLiteral("/events.lock")));
}

// ---- Rotation -----------------------------------------------------------------------------------

struct RotationCase
{
    const char *name;
    qint64 extra; // bytes over "limit minus batch" already in the journal
    bool rotates;
};

class Rotation : public JournalFixture, public ::testing::WithParamInterface<RotationCase>
{
};

TEST_P(Rotation, AtTheBoundary)
{
    const auto &c = GetParam();
    const WorkspaceEvent e = event(QStringLiteral("boundary"));
    const qint64 batch = e.encode().size() + 1;
    // With extra 0 the journal and the batch together fill the limit exactly; with 1 they pass it
    // by one byte.
    const QByteArray before = fill(journal::kJournalLimit - batch + c.extra);
    const JournalWriter w = writer();
    // An older previous generation already exists; rotation replaces it, while a write without
    // rotation leaves it alone.
    testsupport::writeFile(previous(), "old generation\n");
    testsupport::writeFile(journal(), before);
    w.appendEvent(e);
    // On rotation the full journal becomes the previous generation as it was, and the new journal
    // holds just the batch.
    if (c.rotates) {
        EXPECT_EQ(testsupport::readFile(previous()), before);
        EXPECT_EQ(testsupport::readFile(journal()), e.encode() + '\n');
    } else {
        EXPECT_EQ(testsupport::readFile(journal()).size(), journal::kJournalLimit);
        EXPECT_EQ(testsupport::readFile(previous()), QByteArray("old generation\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Rotation,
                         ::testing::Values(RotationCase{"Exact", 0, false}, RotationCase{"OneMore", 1, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A write that failed half way left a line without its line feed; the next batch ends that line
// first instead of being glued to it and lost.
TEST_F(WriterTest, BatchAfterATornLineStartsWithALineFeed)
{
    const JournalWriter w = writer();
    JournalReader r = reader();
    w.append(QStringLiteral("before"), {});
    // Half a record with no line feed after it, as a failed write would leave.
    appendRaw(journal(), R"({"id":"torn","timest)");
    const WorkspaceEvent e = event(QStringLiteral("after"));
    w.appendEvent(e);
    const auto all = lines(journal());
    // Three lines, not two: the writer put a line feed before its batch, so the torn text stays a
    // line of its own.
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[1], QByteArray(R"({"id":"torn","timest)"));
    EXPECT_EQ(all[2], e.encode());
    // The reader, made before any write, gets both whole events and reports no problem for the
    // torn line.
    const auto deltas = r.readDeltas();
    ASSERT_EQ(deltas.events.size(), 2u);
    EXPECT_EQ(deltas.events[0].kind, QStringLiteral("before"));
    EXPECT_EQ(deltas.events[1].id, e.id);
    EXPECT_TRUE(deltas.problems.isEmpty());
}

// The file's last byte is read under the lock before every batch, even when the file has the serial
// number and size this writer's own last batch left: another writer may have emptied it in place and
// torn a line of exactly that size into it.
TEST_F(WriterTest, TornLineOfTheSizeThisWriterLeftIsEndedAllTheSame)
{
    const JournalWriter w = writer();
    JournalReader r = reader();
    w.append(QStringLiteral("first"), {});
    // The journal's size after this writer's single batch.
    const qsizetype size = testsupport::readFile(journal()).size();
    ASSERT_EQ(::truncate(QFile::encodeName(journal()).constData(), 0), 0);
    // Emptied in place and refilled with that many bytes and no final line feed, so the size
    // matches what this writer left.
    appendRaw(journal(), QByteArray(size, 'z'));
    const WorkspaceEvent e = event(QStringLiteral("after"));
    w.appendEvent(e);
    // The writer still read the last byte, found no line feed and ended the torn line before its
    // own.
    EXPECT_EQ(lines(journal()).last(), e.encode());
    const auto deltas = r.readDeltas();
    // The first event went with the truncation and the run of z is no event, so only the new one
    // is read.
    ASSERT_EQ(deltas.events.size(), 1u);
    EXPECT_EQ(deltas.events[0].id, e.id);
}

TEST_F(WriterTest, TornLineCountsTowardsRotation)
{
    const WorkspaceEvent e = event(QStringLiteral("boundary"));
    const qint64 batch = e.encode().size() + 1;
    // Exactly at the limit with the batch, but the damaged line needs one more byte.
    QByteArray before = fill(journal::kJournalLimit - batch);
    // Without its final line feed the filler needs one more byte to be ended, which takes journal
    // plus batch one byte past the limit.
    before[before.size() - 1] = 'z';
    const JournalWriter w = writer();
    testsupport::writeFile(journal(), before);
    w.appendEvent(e);
    // The previous generation keeps the damaged bytes as they were, with no line feed added.
    EXPECT_EQ(testsupport::readFile(previous()), before);
    EXPECT_EQ(testsupport::readFile(journal()), e.encode() + '\n');
}
} // namespace

namespace
{
TEST_F(WriterTest, FailedRotationWritesNothing)
{
    const WorkspaceEvent e = event(QStringLiteral("boundary"));
    // One byte more than fits beside the batch, so this append has to rotate.
    const QByteArray before = fill(journal::kJournalLimit - (e.encode().size() + 1) + 1);
    const JournalWriter w = writer();
    testsupport::writeFile(journal(), before);
    // A folder that is not empty cannot be replaced by a rename.
    testsupport::writeFile(previous() + QStringLiteral("/keep"), "x");
    // The failed rename is reported as a rotation failure.
    EXPECT_EQ(sentenceOf([&] { w.appendEvent(e); }), QStringLiteral("Cannot rotate bounded journal."));
    // The journal is left byte for byte as it was, with no event added.
    EXPECT_EQ(testsupport::readFile(journal()), before);
    // The lock was released: a reader gets through.
    EXPECT_EQ(sentenceOf([&] { reader().readDeltas(); }), QStringLiteral("no error"));
}
} // namespace

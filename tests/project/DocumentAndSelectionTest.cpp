/*
 * Exercises three project helpers against real files in temporary folders. documentopening reads
 * text or PDF documents and raises fixed, user-facing errors. repositoryaddress decides which
 * typed clone addresses are accepted, and projectselection compares, resolves and identifies
 * folders. The Documents fixture builds each input under one temporary folder and turns a thrown
 * HubError into its description, so each expectation compares a single string. The address cases
 * run as a parameterized suite named after each case.
 */
#include "core/HubError.h"
#include "project/DocumentOpening.h"
#include "project/ProjectSelection.h"
#include "project/RepositoryAddress.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
class Documents : public ::testing::Test
{
protected:
    // The temporary folder's path is canonicalized so the paths handed to the reader, and those
    // compared with its results, contain no symbolic link.
    QString path(const QString &name) const { return QFileInfo(folder.path()).canonicalFilePath() + u'/' + name; }
    QString write(const QString &name, const QByteArray &bytes) const
    {
        testsupport::writeFile(path(name), bytes);
        return path(name);
    }
    // A PDF with one page per text; an empty text makes a page without a text layer.
    QString pdf(const QString &name, const QStringList &pages) const
    {
        QPdfWriter writer(path(name));
        QPainter painter(&writer);
        for (qsizetype i = 0; i < pages.size(); ++i) {
            // A QPdfWriter starts on its first page, so a new page is added only before each later
            // text; two texts give two pages.
            if (i > 0)
                writer.newPage();
            if (!pages[i].isEmpty())
                painter.drawText(QPointF(400, 800), pages[i]);
        }
        // Ending the painter finishes the PDF on disk, so the file is complete before its path is
        // returned.
        painter.end();
        return path(name);
    }
    // Gives the HubError description, or "<opened>" when reading succeeds, so an unexpected
    // success shows up as a mismatched string.
    QString errorOf(const QString &file) const
    {
        try {
            documentopening::read(file);
            return QStringLiteral("<opened>");
        } catch (const HubError &error) {
            return error.description();
        }
    }

    QTemporaryDir folder;
};

TEST_F(Documents, TextUpToItsLimitAsStrictUtf8)
{
    // 9,999,999 bytes are read in full while 10,000,000 bytes are refused, which puts the limit
    // between the two; a folder gets the same size message.
    const QString accepted = write(QStringLiteral("big.txt"), QByteArray(9999999, 'a'));
    EXPECT_EQ(documentopening::read(accepted).text.size(), 9999999);
    EXPECT_EQ(errorOf(write(QStringLiteral("over.txt"), QByteArray(10000000, 'a'))),
              QStringLiteral("Choose a document smaller than 10 MB."));
    EXPECT_EQ(errorOf(folder.path()), QStringLiteral("Choose a document smaller than 10 MB."));
    // The lone byte 0xE9 is not valid UTF-8, so the file is refused rather than decoded some other
    // way.
    EXPECT_EQ(
        errorOf(write(QStringLiteral("latin.txt"), "caf\xe9")),
        QStringLiteral("The file \u201Clatin.txt\u201D couldn\u2019t be opened because it isn\u2019t UTF-8 text."));
    // Only the part naming the file is fixed here; the rest of the message is not checked.
    EXPECT_TRUE(
        errorOf(path(QStringLiteral("missing.txt"))).startsWith(QStringLiteral("The file \u201Cmissing.txt\u201D")));

    // The flag is two code points (four UTF-16 units) yet counts as one character, so with " ok"
    // the count is 4, not 5 code points or 7 UTF-16 units.
    const documentopening::Opened flags{path(QStringLiteral("f.md")), QStringLiteral("\U0001F1EB\U0001F1F7 ok")};
    EXPECT_EQ(documentopening::openedPayload(flags),
              (QMap<QString, QString>{{QStringLiteral("path"), flags.path},
                                      {QStringLiteral("characters"), QStringLiteral("4")}}));
}

TEST_F(Documents, PdfByItsExtensionInAnyCase)
{
    const QString report =
        pdf(QStringLiteral("Report.PDF"), {QStringLiteral("Quarterly figures"), QStringLiteral("Page two")});
    // readDetached gives a result that is awaited here; the upper-case ".PDF" is still read as a
    // PDF.
    const documentopening::Opened opened = testsupport::awaitFor(documentopening::readDetached(report));
    EXPECT_TRUE(opened.text.contains(QStringLiteral("Quarterly figures")));
    EXPECT_TRUE(opened.text.contains(QStringLiteral("Page two")));

    // A page without a text layer opens with empty text and a count of "0" rather than an error.
    const QString scanned = pdf(QStringLiteral("scan.pdf"), {QString()});
    EXPECT_EQ(documentopening::read(scanned).text, QString());
    EXPECT_EQ(documentopening::openedPayload(documentopening::read(scanned)).value(QStringLiteral("characters")),
              QStringLiteral("0"));

    // Plain text under a .pdf name fails as a PDF: the extension, not the contents, picks the
    // reader.
    EXPECT_EQ(errorOf(write(QStringLiteral("fake.pdf"), "just text")), QStringLiteral("This PDF could not be opened."));
    // Named as text, a PDF is read as text.
    QFile::copy(report, path(QStringLiteral("report.txt")));
    EXPECT_NE(errorOf(path(QStringLiteral("report.txt"))), QStringLiteral("This PDF could not be opened."));
}

struct AddressCase
{
    // Becomes the test's name suffix, so it must keep to letters, digits and underscores, as
    // GoogleTest requires.
    const char *name;
    QString typed;
    bool accepted;
};

class RepositoryAddress : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(RepositoryAddress, OnlyPlainHttps)
{
    // acceptable returns an optional; having a value is what counts as accepted.
    EXPECT_EQ(repositoryaddress::acceptable(GetParam().typed).has_value(), GetParam().accepted);
}

// Only a lower-case https scheme with a host passes. Surrounding whitespace is trimmed and a port
// is allowed, but any user part, query or fragment is refused, even an empty one.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepositoryAddress,
    ::testing::Values(AddressCase{"plain", QStringLiteral("https://git.example.com/team/app.git"), true},
                      AddressCase{"trimmed", QStringLiteral("  https://git.example.com/app\n"), true},
                      AddressCase{"port", QStringLiteral("https://git.example.com:8443/app"), true},
                      AddressCase{"http", QStringLiteral("http://git.example.com/app"), false},
                      AddressCase{"upperScheme", QStringLiteral("HTTPS://git.example.com/app"), false},
                      AddressCase{"ssh", QStringLiteral("git@git.example.com:team/app.git"), false},
                      AddressCase{"file", QStringLiteral("file:///srv/app"), false},
                      AddressCase{"user", QStringLiteral("https://me@git.example.com/app"), false},
                      AddressCase{"password", QStringLiteral("https://me:pw@git.example.com/app"), false},
                      AddressCase{"emptyUser", QStringLiteral("https://@git.example.com/app"), false},
                      AddressCase{"query", QStringLiteral("https://git.example.com/app?x=1"), false},
                      AddressCase{"emptyQuery", QStringLiteral("https://git.example.com/app?"), false},
                      AddressCase{"fragment", QStringLiteral("https://git.example.com/app#main"), false},
                      AddressCase{"emptyFragment", QStringLiteral("https://git.example.com/app#"), false},
                      AddressCase{"noHost", QStringLiteral("https:///app"), false},
                      AddressCase{"notUrl", QStringLiteral("https://exa mple.com/app"), false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ProjectSelection, InsideAndIdentity)
{
    // strictlyInside compares whole path components: a folder is not inside itself, "/work" is not
    // inside "/w", and "/" contains any path below it.
    EXPECT_TRUE(projectselection::strictlyInside(QStringLiteral("/w"), QStringLiteral("/w/repo")));
    EXPECT_FALSE(projectselection::strictlyInside(QStringLiteral("/w"), QStringLiteral("/w")));
    EXPECT_FALSE(projectselection::strictlyInside(QStringLiteral("/w"), QStringLiteral("/work/repo")));
    EXPECT_TRUE(projectselection::strictlyInside(QStringLiteral("/"), QStringLiteral("/repo")));

    QTemporaryDir base;
    const QString root = QFileInfo(base.path()).canonicalFilePath();
    QDir(root).mkpath(QStringLiteral("a/b"));
    QFile::link(root + QStringLiteral("/a"), root + QStringLiteral("/link"));
    // resolved follows the link and drops "..", "." and the trailing slash; a tail that does not
    // exist is kept as written after the existing part is resolved.
    EXPECT_EQ(projectselection::resolved(root + QStringLiteral("/link/b/../b/")), root + QStringLiteral("/a/b"));
    EXPECT_EQ(projectselection::resolved(root + QStringLiteral("/link/missing/x")),
              root + QStringLiteral("/a/missing/x"));

    // The identity belongs to the folder itself, so the link and its target share it.
    const auto first = projectselection::directoryIdentity(root + QStringLiteral("/a"));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(projectselection::directoryIdentity(root + QStringLiteral("/link")), first);
    // Another folder put in its place while the first still exists elsewhere is another object.
    QDir(root).rename(QStringLiteral("a"), QStringLiteral("a.old"));
    QDir(root).mkpath(QStringLiteral("a"));
    EXPECT_NE(projectselection::directoryIdentity(root + QStringLiteral("/a")), first);
    // directoryIdentity has three outcomes: a value for a folder, an empty optional for a file,
    // and a HubError for a missing path.
    testsupport::writeFile(root + QStringLiteral("/file"), "x");
    EXPECT_FALSE(projectselection::directoryIdentity(root + QStringLiteral("/file")).has_value());
    EXPECT_THROW(projectselection::directoryIdentity(root + QStringLiteral("/missing")), HubError);
}
} // namespace

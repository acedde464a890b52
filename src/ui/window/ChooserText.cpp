/*
 * Gives the chooser's QML three things: the shown folder's name by the display rules, what a typed
 * location leads to (read from the shown folder and the home folder), and the document filters
 * built from three space-separated extension lists.
 */
#include "ui/window/ChooserText.h"

#include "ui/shared/DisplayText.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <QVariantMap>

namespace
{
// Extensions, separated by spaces.
const QString kPdfExtensions = QStringLiteral("pdf");
const QString kTextExtensions = QStringLiteral("txt text md markdown rst log");
const QString kSourceExtensions =
    QStringLiteral("c h cc cpp cxx hh hpp hxx m mm swift rs go java kt kts scala cs fs "
                   "py rb php pl pm lua r dart js mjs cjs jsx ts tsx sh bash zsh sql qml");

// Each extension gives two globs, lower and upper case: "md" becomes "*.md" and "*.MD", so a
// mixed-case "*.Md" gets no glob. The name is translated in the ChooserText context.
QVariantMap filter(const char *name, const QString &extensions)
{
    QStringList globs;
    for (const QString &extension : extensions.split(QLatin1Char(' ')))
        globs << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
    return {{QStringLiteral("name"), QCoreApplication::translate("ChooserText", name)},
            {QStringLiteral("globs"), globs}};
}
} // namespace

QString ChooserText::place(const QUrl &folder)
{
    return displaytext::fileName(folder.toLocalFile());
}

ChooserLocation ChooserText::location(const QString &typed, const QUrl &shown, bool foldersOnly)
{
    return ChooserLocation::of(typed, shown.toLocalFile(), foldersOnly, QDir::homePath());
}

QVariantList ChooserText::documentFilters()
{
    // The "Documents" kind joins all three lists and comes first, so it admits every extension
    // that the narrower kinds after it admit.
    const QString all = QStringList{kPdfExtensions, kTextExtensions, kSourceExtensions}.join(QLatin1Char(' '));
    return {filter("Documents", all), filter("PDF documents", kPdfExtensions), filter("Plain text", kTextExtensions),
            filter("Source code", kSourceExtensions)};
}

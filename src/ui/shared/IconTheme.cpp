/*
 * Makes Adwaita the icon theme and adds each generic data folder's "icons" directory to the theme
 * search paths. Separately, it finds the hub's icon file in the hicolor theme under given folders
 * and reads it at 16, 32, 64 and 128 pixels.
 */
#include "ui/shared/IconTheme.h"

#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QStandardPaths>

void useHubIconTheme()
{
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString icons = data + QStringLiteral("/icons");
        // A folder already listed is not added again, so calling this twice leaves the list as it
        // was; Qt's own paths keep their place ahead of the added ones.
        if (!paths.contains(icons))
            paths << icons;
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(QStringLiteral("Adwaita"));
}

namespace
{
// The file the hicolor theme holds for the hub, the scalable one first, then the largest drawn one.
QString hubIconFile(const QStringList &searchPaths)
{
    const QString name = QStringLiteral("/apps/tavrilo-hub");
    for (const QString &base : searchPaths) {
        const QString theme = base + QStringLiteral("/hicolor/");
        const QString scalable = theme + QStringLiteral("scalable") + name + QStringLiteral(".svg");
        if (QFileInfo(scalable).isFile())
            return scalable;
        // Sizes are tried largest first, and the first folder holding any match wins, even when a
        // later folder has the scalable file.
        for (const int size : {256, 128, 64, 48, 32, 16}) {
            const QString drawn = theme + QStringLiteral("%1x%1").arg(size) + name + QStringLiteral(".png");
            if (QFileInfo(drawn).isFile())
                return drawn;
        }
    }
    // Empty when no folder has the file, so hubIconImages returns no images.
    return {};
}
} // namespace

QList<QImage> hubIconImages(const QStringList &searchPaths)
{
    const QString file = hubIconFile(searchPaths);
    if (file.isEmpty())
        return {};
    QList<QImage> images;
    for (const int size : {16, 32, 64, 128}) {
        // Each size gets its own reader, reading the file afresh with that size's scaling.
        QImageReader reader(file);
        // A scalable file is drawn at the size; a drawn one is read whole and scaled.
        if (reader.supportsOption(QImageIOHandler::ScaledSize))
            reader.setScaledSize(QSize(size, size));
        QImage image = reader.read();
        // An unreadable size is skipped, so the list may hold fewer than four images.
        if (image.isNull())
            continue;
        // Keeping the aspect ratio, a 256x128 file read for 64 becomes 64x32.
        if (image.size() != QSize(size, size))
            image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        images.append(image);
    }
    return images;
}

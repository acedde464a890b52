#include "ui/shared/IconTheme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QIcon>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// The symbol table and the fonts as the views read them: every symbol names an icon the Adwaita
// theme has, and every family is installed (scripts/setup), so no view falls back silently.
namespace
{
QVariant evaluate(QQmlEngine &engine, const QByteArray &expression)
{
    QQmlComponent component(&engine);
    component.setData("import QtQml\nimport Tavrilo.Ui\nQtObject { property var value: " + expression + " }",
                      QUrl(QStringLiteral("qrc:/test.qml")));
    EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
    if (!component.isReady())
        return {};
    std::unique_ptr<QObject> object(component.create());
    return object ? object->property("value") : QVariant();
}

TEST(HubIconsTest, EverySymbolNamesAnAdwaitaIcon)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    useHubIconTheme();
    const QVariantMap table = evaluate(engine, "HubIcons.table").toMap();
    ASSERT_GE(table.size(), 20);
    for (auto it = table.cbegin(); it != table.cend(); ++it)
        EXPECT_TRUE(QIcon::hasThemeIcon(it.value().toString()))
            << it.key().toStdString() << " -> " << it.value().toString().toStdString();
    EXPECT_EQ(evaluate(engine, "HubIcons.name(\"folder\")").toString(), QStringLiteral("folder-symbolic"));
    EXPECT_EQ(evaluate(engine, "HubIcons.name(\"no.such.symbol\")").toString(),
              QStringLiteral("image-missing-symbolic"));
}

TEST(HubFontsTest, EveryFamilyIsInstalled)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    const QStringList installed = QFontDatabase::families();
    for (const char *family : {"defaultFamily", "serifFamily", "monospacedFamily", "roundedFamily"}) {
        const QString name = evaluate(engine, QByteArray("HubFonts.") + family).toString();
        EXPECT_TRUE(installed.contains(name)) << family << " " << name.toStdString();
    }
}
} // namespace

// The window's icon is found where an installation puts it in the hicolor theme, without the
// theme's index, and drawn at the window icon's sizes from a scalable or a drawn file.
TEST(HubIconImages, FoundWhereTheInstallationPutsIt)
{
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'>"
                           "<rect width='24' height='24' fill='#2f6f4f'/></svg>";
    QImage drawn(48, 48, QImage::Format_ARGB32);
    drawn.fill(QColor(0x2f, 0x6f, 0x4f));
    struct Case
    {
        const char *name;
        const char *file; // under hicolor/, empty for none
        bool found;
    };
    for (const Case &c :
         {Case{"scalable", "scalable/apps/tavrilo-hub.svg", true}, Case{"drawn", "48x48/apps/tavrilo-hub.png", true},
          Case{"another app's", "scalable/apps/other.svg", false}, Case{"none", "", false}}) {
        SCOPED_TRACE(c.name);
        const QTemporaryDir empty;
        const QTemporaryDir icons;
        if (*c.file) {
            const QString path = icons.filePath(QStringLiteral("hicolor/") + QLatin1StringView(c.file));
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            if (path.endsWith(QLatin1StringView(".png"))) {
                ASSERT_TRUE(drawn.save(path));
            } else {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(svg);
            }
        }
        // An earlier search path without the icon is passed over.
        const QList<QImage> images = hubIconImages({empty.path(), icons.path()});
        if (!c.found) {
            EXPECT_TRUE(images.isEmpty());
            continue;
        }
        ASSERT_EQ(images.size(), 4);
        for (qsizetype i = 0; i < images.size(); ++i) {
            const int size = 16 << i;
            EXPECT_EQ(images.at(i).size(), QSize(size, size));
            EXPECT_EQ(images.at(i).pixelColor(size / 2, size / 2).rgb(), QColor(0x2f, 0x6f, 0x4f).rgb());
        }
    }
}

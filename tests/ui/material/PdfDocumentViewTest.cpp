#include "support/TestSupport.h"
#include "ui/material/PdfFile.h"

#include <QPainter>
#include <QPdfWriter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(Tavrilo_UiPlugin)

using testsupport::waitUntil;

namespace
{
void writePdf(const QString &path, int pages)
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        painter.drawText(100, 100, QStringLiteral("page %1").arg(page + 1));
    }
}

// The same address again keeps the document (and with it the scroll position and zoom); another
// address replaces it.
TEST(PdfDocumentView, ReloadsOnlyWhenTheAddressChanges)
{
    QTemporaryDir folder;
    const QString one = folder.filePath(QStringLiteral("one.pdf"));
    const QString two = folder.filePath(QStringLiteral("two.pdf"));
    writePdf(one, 1);
    writePdf(two, 2);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    // Counts the document's loads: each goes through a change of its status.
    component.setData(R"(
        import QtQuick
        import Tavrilo.Ui
        NativePDFDocument {
            id: view
            width: 300; height: 400
            property int loads: 0
            Connections { target: view.pdf; function onLoaded() { view.loads += 1 } }
        })",
                      QUrl());
    ASSERT_TRUE(component.isReady()) << qPrintable(component.errorString());
    std::unique_ptr<QObject> view(
        component.createWithInitialProperties({{QStringLiteral("url"), QUrl::fromLocalFile(one)}}));
    ASSERT_TRUE(view) << qPrintable(component.errorString());
    auto *pdf = view->property("pdf").value<QObject *>();
    ASSERT_TRUE(pdf);
    ASSERT_TRUE(waitUntil([&] { return pdf->property("pageCount").toInt() == 1; }));

    const int loads = view->property("loads").toInt();

    view->setProperty("url", QUrl::fromLocalFile(one));
    QCoreApplication::processEvents();
    EXPECT_EQ(view->property("loads").toInt(), loads);

    view->setProperty("url", QUrl::fromLocalFile(two));
    ASSERT_TRUE(waitUntil([&] { return pdf->property("pageCount").toInt() == 2; }));
    EXPECT_EQ(view->property("loads").toInt(), loads + 1);
    auto *file = qobject_cast<PdfFile *>(pdf);
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->render(1, QSize(60, 80)).isNull());

    // A file that cannot be opened shows nothing.
    view->setProperty("url", QUrl::fromLocalFile(folder.filePath(QStringLiteral("missing.pdf"))));
    EXPECT_EQ(pdf->property("pageCount").toInt(), 0);
    EXPECT_EQ(view->property("loads").toInt(), loads + 2);
}

// Each page is a sheet with its edge, the scroll bar is always there, and the line above the pages
// says which page is in view, as the wheel moves through them: a page's white margin never leaves
// the reader in an empty panel with no sign of where they are.
TEST(PdfDocumentView, ShowsItsPagesAsSheetsAndWhereTheReaderIs)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("six.pdf"));
    writePdf(path, 6);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import Tavrilo.Ui\nNativePDFDocument { width: 500; height: 400 }", QUrl());
    ASSERT_TRUE(component.isReady()) << qPrintable(component.errorString());
    QQuickWindow window;
    window.resize(500, 400);
    std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem *>(
        component.createWithInitialProperties({{QStringLiteral("url"), QUrl::fromLocalFile(path)}})));
    ASSERT_TRUE(view);
    view->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *place = view->findChild<QQuickItem *>(QStringLiteral("pdfPlace"));
    auto *pages = view->findChild<QQuickItem *>(QStringLiteral("pdfPages"));
    ASSERT_TRUE(place && pages);
    ASSERT_TRUE(waitUntil([&] { return place->property("text").toString() == QStringLiteral("Page 1 of 6"); }));

    // A list's rows are its items, not its QObject children.
    QList<QQuickItem *> shown;
    const std::function<void(QQuickItem *)> gather = [&](QQuickItem *item) {
        for (QQuickItem *child : item->childItems()) {
            shown.append(child);
            gather(child);
        }
    };
    gather(view.get());
    int sheets = 0;
    for (const QQuickItem *item : std::as_const(shown)) {
        if (item->objectName() != QLatin1StringView("pdfSheet"))
            continue;
        ++sheets;
        EXPECT_EQ(item->property("border").value<QObject *>()->property("width").toReal(), 1);
    }
    EXPECT_GT(sheets, 0);
    EXPECT_TRUE(std::any_of(shown.cbegin(), shown.cend(), [](const QQuickItem *item) {
        return item->inherits("QQuickScrollBar") && item->isVisible() && item->property("policy").toInt() == 2;
    })); // ScrollBar.AlwaysOn

    // The wheel moves the pages; half way down the place says so.
    QWheelEvent wheel(QPointF(250, 200), window.mapToGlobal(QPointF(250, 200)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&window, &wheel);
    ASSERT_TRUE(waitUntil([&] { return pages->property("contentY").toReal() > 0; }));
    pages->setProperty("contentY", pages->property("contentHeight").toReal() / 2);
    EXPECT_TRUE(waitUntil([&] {
        const QString text = place->property("text").toString();
        return text == QStringLiteral("Page 3 of 6") || text == QStringLiteral("Page 4 of 6");
    })) << place->property("text").toString().toStdString();
    pages->setProperty("contentY", pages->property("contentHeight").toReal() - pages->height());
    EXPECT_TRUE(waitUntil([&] { return place->property("text").toString() == QStringLiteral("Page 6 of 6"); }));

    // The place is held within the document, and there is none without one.
    auto *file = qobject_cast<PdfFile *>(view->property("pdf").value<QObject *>());
    ASSERT_TRUE(file);
    file->setPageInView(-1);
    EXPECT_EQ(file->placeText(), QStringLiteral("Page 1 of 6"));
    file->setPageInView(99);
    EXPECT_EQ(file->placeText(), QStringLiteral("Page 6 of 6"));
    EXPECT_EQ(PdfFile().placeText(), QString());
}
} // namespace

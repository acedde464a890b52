// Direction controls in the events card as it is drawn, one check per kind of view that shows text
// from outside: a card's label, a selectable text, the rows of a full view. After an override, an
// embedding or an unterminated isolate, and on the lines after it, the text is drawn as the same text
// without the control would be; what is copied is the text as it came, the control in it.
#include "support/TestSupport.h"
#include "ui/gates/ApprovalCardPresenter.h"
#include "ui/gates/EventsScene.h"
#include "ui/shared/IconTheme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <algorithm>

Q_IMPORT_QML_PLUGIN(Tavrilo_UiPlugin)

namespace
{
using namespace eventsscene;
using testsupport::waitUntil;

// What follows the control, in the order it is read: its words where an override shows, its
// right-to-left word where an embedding or an isolate does.
const QString kShalom = QStringLiteral("\u05E9\u05DC\u05D5\u05DD");
const QStringList kWords{QStringLiteral("and"), kShalom, QStringLiteral("the"), QStringLiteral("tests")};
const QString kFollowing = kWords.join(u' ');
const QString kAgent = QStringLiteral("tavrilo_reviewer");

struct Control
{
    const char *name;
    QChar control;
};
void PrintTo(const Control &c, std::ostream *out)
{
    *out << c.name;
}

const auto kControls = ::testing::Values(Control{"Override", QChar(0x202E)}, Control{"Embedding", QChar(0x202B)},
                                         Control{"UnterminatedIsolate", QChar(0x2067)});
const auto kControlName = [](const auto &info) { return std::string(info.param.name); };

// An approval card showing `summary`, drawn as the exported frames are; and the second line of its
// summary, cut out of the picture.
QImage summarySecondLine(const QString &summary)
{
    offscreen::WatchedEngine watched;
    QQmlComponent component(&watched.engine);
    component.setData(QByteArrayLiteral("import QtQuick\nimport Tavrilo.Ui\nRectangle {\n"
                                        "    width: 520; height: 360; color: HubPalette.card\n"
                                        "    ApprovalCard { objectName: \"card\"; x: 20; y: 20; width: 480 }\n}\n"),
                      QUrl());
    const std::unique_ptr<QObject> created(component.create());
    auto *root = qobject_cast<QQuickItem *>(created.get());
    EXPECT_TRUE(root) << component.errorString().toStdString();
    if (!root)
        return {};
    const EventProjection::Approval approval = approvalfixture::brief(QStringLiteral("session-1"), summary);
    root->findChild<QObject *>(QStringLiteral("card"))
        ->setProperty("card", QVariant::fromValue(approvalCard(approval, {}, false, false)));
    const QImage image = offscreen::render(root, int(root->width()), int(root->height()));
    EXPECT_TRUE(watched.warnings.isEmpty()) << watched.warnings.join(u'\n').toStdString();
    const auto *label = root->findChild<QQuickItem *>(QStringLiteral("approvalSummary"));
    EXPECT_TRUE(label);
    if (!label)
        return {};
    EXPECT_EQ(label->property("lineCount").toInt(), 2) << summary.toStdString();
    const QRectF placed = label->mapRectToItem(root, QRectF(0, 0, label->width(), label->height()));
    const qreal line = placed.height() / 2;
    constexpr qreal scale = offscreen::kScale;
    return image.copy(QRectF(placed.x() * scale, (placed.y() + line) * scale, placed.width() * scale, line * scale)
                          .toAlignedRect());
}

class DirectionInACard : public ::testing::TestWithParam<Control>
{
protected:
    void SetUp() override { useHubIconTheme(); }
};

// A line break does not end an override: the line after it is drawn as it is without the control.
TEST_P(DirectionInACard, TheNextLineIsDrawnAsWithoutTheControl)
{
    const QImage hostile =
        summarySecondLine(QStringLiteral("Ship the fix") + GetParam().control + QStringLiteral("\n") + kFollowing);
    const QImage plain = summarySecondLine(QStringLiteral("Ship the fix\n") + kFollowing);
    ASSERT_FALSE(plain.isNull());
    EXPECT_TRUE(hostile == plain) << "the summary's second line is drawn otherwise after the control";
}

INSTANTIATE_TEST_SUITE_P(Table, DirectionInACard, kControls, kControlName);

// Where `edit` draws the cursor before unit `at`.
qreal cursorX(QQuickItem *edit, qsizetype at)
{
    QRectF cursor;
    EXPECT_TRUE(QMetaObject::invokeMethod(edit, "positionToRectangle", Q_RETURN_ARG(QRectF, cursor),
                                          Q_ARG(int, int(at))));
    return cursor.x();
}

// `words` (of three units or more), one after the other in `edit` from its first, each drawn in its
// own direction and after the one before it, left to right. Only cursors inside a word are compared:
// at a word's start the cursor stands where the direction before it puts it.
void expectWordsInOrder(QQuickItem *edit, const QStringList &words)
{
    ASSERT_TRUE(edit);
    const QString shown = edit->property("text").toString();
    qsizetype from = 0;
    qreal before = -1;
    for (const QString &word : words) {
        const qsizetype at = shown.indexOf(word, from);
        ASSERT_GE(at, 0) << word.toStdString() << " not in " << shown.toStdString();
        const qreal first = cursorX(edit, at + 1);
        const qreal last = cursorX(edit, at + word.size() - 1);
        EXPECT_TRUE(word.isRightToLeft() ? first > last : first < last) << word.toStdString() << " turned round";
        EXPECT_GE(std::min(first, last), before) << word.toStdString() << " drawn before the word it follows";
        before = std::max(first, last);
        from = at + word.size();
    }
}

// The source of what `edit` shows, as the copy key gives it, for the units [from, to).
QString copiedWithTheKey(QQuickWindow &window, QQuickItem *edit, int from, int to)
{
    QGuiApplication::clipboard()->clear();
    edit->forceActiveFocus();
    QMetaObject::invokeMethod(edit, "select", Q_ARG(int, from), Q_ARG(int, to));
    QTest::keyClick(&window, Qt::Key_C, Qt::ControlModifier);
    return QGuiApplication::clipboard()->text();
}

QQuickItem *editShowing(const SectionWindow &section, QQuickItem *under, const QString &text)
{
    for (QQuickItem *item : section.items(under))
        if (item->inherits("QQuickTextEdit") && item->isVisible() && item->property("text").toString().contains(text))
            return item;
    return nullptr;
}

// The events card, in a window, whose reviewer's update `update` is open.
std::unique_ptr<HubModel> modelHolding(const QString &update)
{
    EventProjection projection = busyProjection();
    projection.responses.insert(kAgent, update);
    auto model = makeModel();
    model->setEventProjection(projection);
    model->setExpandedInspector(QStringLiteral("events"));
    return model;
}
struct OpenedUpdate
{
    explicit OpenedUpdate(const QString &update) : model(modelHolding(update)), section(*model)
    {
        section.scene().viewState()->setExpandedResponseOwners({kAgent});
    }
    // The update's text as the card draws it, once it holds `text`.
    QQuickItem *body(const QString &text) const
    {
        QQuickItem *found = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            return (found = editShowing(section, section.reach(QStringLiteral("specialistUpdates")), text));
        }));
        return found;
    }

    std::unique_ptr<HubModel> model;
    SectionWindow section;
};

class DirectionInSelectableText : public ::testing::TestWithParam<Control>
{
protected:
    void SetUp() override { useHubIconTheme(); }
};

// An opened update (a selectable text) and its full view (rows): the words after the control are
// drawn in order, and the copy key copies the control where its mark is selected.
TEST_P(DirectionInSelectableText, IsDrawnInOrderAndCopiedAsItCame)
{
    const QString update = QStringLiteral("Ship the fix") + GetParam().control + u' ' + kFollowing;
    OpenedUpdate opened(update);
    SectionWindow &section = opened.section;
    QQuickItem *body = opened.body(kFollowing);
    ASSERT_TRUE(body);
    expectWordsInOrder(body, kWords);
    const qsizetype mark = body->property("text").toString().indexOf(u'<');
    ASSERT_GE(mark, 0) << "the control is not shown";
    EXPECT_EQ(copiedWithTheKey(section.window(), body, 0, int(body->property("text").toString().size())).toStdString(),
              update.toStdString());

    section.scene().viewState()->openFullText(QStringLiteral("update"), kAgent);
    QQuickItem *row = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (row = editShowing(section, section.find(QStringLiteral("fullTextRows")), kFollowing)); }));
    section.keep(QStringLiteral("direction-full-view-") + QString::fromLatin1(GetParam().name));
    expectWordsInOrder(row, kWords);
    // From the middle of the mark to the end of "and": the control, and what follows it.
    EXPECT_EQ(copiedWithTheKey(section.window(), row, int(mark) + 3, int(mark) + 12).toStdString(),
              (GetParam().control + QStringLiteral(" and")).toStdString());
    QGuiApplication::clipboard()->clear();
    SectionWindow::press(section.find(QStringLiteral("copyFullText")));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), update.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Table, DirectionInSelectableText, kControls, kControlName);

// A right-to-left sentence holds no control and still reads from right to left where it is drawn.
TEST(DirectionInSelectableText, ARightToLeftSentenceReadsFromRightToLeft)
{
    useHubIconTheme();
    const OpenedUpdate opened(kShalom + QStringLiteral(" \u05E2\u05D5\u05DC\u05DD"));
    QQuickItem *body = opened.body(kShalom);
    ASSERT_TRUE(body);
    // From right to left: the first word is drawn right of the second.
    EXPECT_GT(cursorX(body, 0), cursorX(body, body->property("text").toString().size() - 1));
    expectWordsInOrder(body, {kShalom});
}
// X11's selection, which a middle click pastes, is the text as it came once the pointer lets go of
// a selection. The offscreen platform has no such selection: the program runs again on an X server
// for this case (ui_gates_selection_tests).
TEST(DirectionInSelectableText, TheSelectionForAMiddleClickIsTheTextAsItCame)
{
    if (!QGuiApplication::clipboard()->supportsSelection())
        GTEST_SKIP() << "no selection clipboard on this platform";
    useHubIconTheme();
    const QString update = QStringLiteral("Ship the fix\u202E and the tests");
    OpenedUpdate opened(update);
    QQuickWindow &window = opened.section.window();
    QQuickItem *body = opened.body(QStringLiteral("and the"));
    ASSERT_TRUE(body);
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QPoint from = body->mapToScene(QPointF(1, body->height() / 2)).toPoint();
    const QPoint to = body->mapToScene(QPointF(body->width() - 1, body->height() / 2)).toPoint();
    QTest::mousePress(&window, Qt::LeftButton, {}, from);
    QTest::mouseMove(&window, to);
    QTest::mouseRelease(&window, Qt::LeftButton, {}, to);
    EXPECT_TRUE(waitUntil([&] { return QGuiApplication::clipboard()->text(QClipboard::Selection) == update; }))
        << QGuiApplication::clipboard()->text(QClipboard::Selection).toStdString();
}
} // namespace

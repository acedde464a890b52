#include "ui/shared/ScreenReaderNotice.h"

#include <QAccessible>
#include <QTimer>

#include <algorithm>

ScreenReaderNotice::ScreenReaderNotice(QQuickItem *parent) : QQuickItem(parent) {}

QString ScreenReaderNotice::joined(const QStringList &sentences)
{
    QStringList told;
    for (const QString &sentence : sentences) {
        const QString trimmed = sentence.trimmed();
        if (trimmed.isEmpty())
            continue;
        static const QString kStops = QStringLiteral(".?!:\u2026");
        told.append(kStops.contains(trimmed.back()) ? trimmed : trimmed + u'.');
    }
    return told.join(u' ');
}

void ScreenReaderNotice::announce(const QString &text)
{
    if (text.trimmed().isEmpty())
        return;
    // The text is set when the notice is shown, never before: a text set at once was replaced by the
    // next announcement before the first was shown, and only the last of them was ever spoken.
    m_waiting.append(text);
    if (std::exchange(m_scheduled, true))
        return;
    const qint64 held = m_shown.isValid() ? m_shown.elapsed() : kHoldMs;
    QTimer::singleShot(int(std::max<qint64>(0, kHoldMs - held)), this, &ScreenReaderNotice::show);
}

void ScreenReaderNotice::show()
{
    m_scheduled = false;
    const QString text = joined(std::exchange(m_waiting, {}));
    if (text.isEmpty())
        return;
    if (text != m_text) {
        m_text = text;
        Q_EMIT textChanged();
    }
    m_shown.start();
    // Its name has followed the text; the same notice again is spoken again.
    if (!window() || !isVisible())
        return;
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

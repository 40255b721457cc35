#pragma once

#include "ui/ElidedLabel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace KeyCapChecks {

// A key pressed on the keyboard: it goes where the focus is, as a real one does, or to the active
// window while nothing has the focus.
inline void press(QKeyCombination key, const QString &text = {})
{
    QWidget *target = QApplication::focusWidget();
    if (!target) {
        target = QApplication::activeWindow();
    }
    ASSERT_NE(target, nullptr);
    if (text.isEmpty()) {
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
    } else {
        QTest::sendKeyEvent(QTest::Click, target, key.key(), text, key.keyboardModifiers());
    }
}

// The cap shown inside `button`, or null.
inline QLabel *capOf(const QWidget *button)
{
    return button->findChild<QLabel *>(QStringLiteral("keyCap"), Qt::FindDirectChildrenOnly);
}

// Where `widget` draws its label or symbol, in `button`'s coordinates (empty for anything else).
inline QRect inkOf(const QWidget *widget, const QWidget *button)
{
    QRect ink;
    QString text;
    if (const auto *push = qobject_cast<const QPushButton *>(widget)) {
        // Centred in the contents, whose paddings the style sheet sets.
        QStyleOptionButton option;
        option.initFrom(push);
        option.text = push->text();
        const QRect contents =
            push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
        const QFontMetrics metrics(push->font());
        if (!option.text.isEmpty()) {
            ink = QRect(0, 0, metrics.horizontalAdvance(option.text), metrics.height());
            ink.moveCenter(contents.center());
        }
    } else if (const auto *elided = qobject_cast<const ElidedLabel *>(widget)) {
        text = elided->text();
    } else if (const auto *label = qobject_cast<const QLabel *>(widget)) {
        const QPixmap picture = label->pixmap();
        if (!picture.isNull()) {
            ink = QRect(QPoint(), picture.deviceIndependentSize().toSize());
            ink.moveCenter(widget->rect().center());
        }
    }
    if (!text.isEmpty()) {
        // Centred, as the buttons and the order-type labels draw it.
        const QFontMetrics metrics(widget->font());
        ink = QRect(0, 0, qMin(metrics.horizontalAdvance(text), widget->width()),
                    qMin(metrics.height(), widget->height()));
        ink.moveCenter(widget->rect().center());
    }
    return ink.isEmpty() ? QRect() : QRect(widget->mapTo(button, ink.topLeft()), ink.size());
}

// The cap inside `button` shows `text` at the zoom's size, lies inside the button and covers
// neither its label nor its symbol.
inline void expectCapClear(const QAbstractButton *button, const QString &text, double zoom)
{
    const QLabel *cap = capOf(button);
    ASSERT_NE(cap, nullptr) << button->objectName().toStdString();
    const std::string where =
        button->objectName().toStdString() + " at zoom " + std::to_string(zoom);
    EXPECT_EQ(cap->text(), text) << where;
    EXPECT_TRUE(cap->isVisibleTo(button)) << where;
    EXPECT_EQ(cap->font().pixelSize(), std::lround(11 * zoom)) << where;
    EXPECT_TRUE(button->rect().contains(cap->geometry())) << where;
    if (const auto *push = qobject_cast<const QPushButton *>(button)) {
        // Moved over for the cap, the text still has the room it needs.
        QStyleOptionButton option;
        option.initFrom(push);
        option.text = push->text();
        const QRect contents =
            push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
        EXPECT_LE(QFontMetrics(push->font()).horizontalAdvance(push->text()), contents.width())
            << where << ": the text is cut";
    }
    QList<const QWidget *> drawn{button};
    for (const QWidget *child : button->findChildren<QWidget *>()) {
        if (child != cap && child->isVisibleTo(button)) {
            drawn.append(child);
        }
    }
    for (const QWidget *part : drawn) {
        const QRect ink = inkOf(part, button);
        EXPECT_FALSE(ink.intersects(cap->geometry()))
            << where << ": covers " << part->metaObject()->className();
    }
}

} // namespace KeyCapChecks

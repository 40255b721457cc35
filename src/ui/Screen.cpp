/*
 * Base widget of every screen: the "surface" property and a styled background let the application
 * style sheet paint its ground. Helpers find the enclosing Navigator and frame. Navigator calls
 * markDiscarded(), which sets the flag once, clears the watched state's shown flag and emits
 * discarded.
 */
#include "ui/Screen.h"

#include "ui/AppFrame.h"
#include "ui/Icons.h"
#include "ui/Navigator.h"
#include "ui/ScreenState.h"

#include <QToolButton>

Screen::Screen(QWidget *parent) : QWidget(parent)
{
    setProperty("surface", QStringLiteral("screen"));
    // A plain QWidget subclass paints a style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
}

Navigator *Screen::navigator() const
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *navigator = qobject_cast<Navigator *>(w)) {
            return navigator;
        }
    }
    return nullptr;
}

AppFrame *Screen::frame() const
{
    return AppFrame::of(this);
}

void Screen::focusInitial()
{
    setFocus();
}

void Screen::watchState(ScreenState *state)
{
    m_state = state;
    if (m_state) {
        // A state attached after the discard starts out not shown.
        m_state->setShown(!m_discarded);
    }
}

void Screen::markDiscarded()
{
    // Repeated calls return here, so discarded is emitted only once.
    if (m_discarded) {
        return;
    }
    m_discarded = true;
    if (m_state) {
        m_state->setShown(false);
    }
    emit discarded();
}

QToolButton *Screen::backButton(const QColor &color)
{
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("backButton"));
    // In right-to-left layouts reading starts on the right, so the arrow pointing back is the
    // forward one.
    back->setIcon(Icons::icon(layoutDirection() == Qt::RightToLeft ? QStringLiteral("arrow_forward")
                                                                   : QStringLiteral("arrow_back"),
                              color));
    back->setIconSize(QSize(24, 24));
    back->setFixedSize(40, 40);
    back->setAutoRaise(true);
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QToolButton::clicked, this, [this] {
        if (Navigator *nav = navigator()) {
            nav->pop(QVariant());
        }
    });
    return back;
}

/*
 * Hosts the navigator in the frame's layout and keeps the notice area outside it, placed over the
 * frame on each resize and raised above every later child. The navigator's current-screen signal
 * tells the notice area which screen is showing.
 */
#include "ui/AppFrame.h"

#include "ui/Navigator.h"
#include "ui/NoticeArea.h"
#include "ui/Screen.h"
#include "ui/Widgets.h"

#include <QChildEvent>
#include <QVBoxLayout>

AppFrame::AppFrame(QWidget *parent) : QWidget(parent)
{
    m_navigator = new Navigator(this);
    m_notices = new NoticeArea(this);
    auto *layout = Widgets::column(this);
    layout->addWidget(m_navigator);
    m_notices->raise();
    connect(m_navigator, &Navigator::currentChanged, m_notices, &NoticeArea::setCurrentScreen);
}

AppFrame *AppFrame::of(const QWidget *widget)
{
    for (auto *w = const_cast<QWidget *>(widget); w; w = w->parentWidget()) {
        if (auto *frame = qobject_cast<AppFrame *>(w)) {
            return frame;
        }
    }
    return nullptr;
}

void AppFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_notices->placeIn(rect());
}

void AppFrame::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    // Notices stay above dialogs, as they do above screens.
    if (event->type() == QEvent::ChildAdded && m_notices) {
        m_notices->raise();
    }
}

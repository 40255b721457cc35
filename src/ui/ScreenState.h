#pragma once

#include <QObject>
#include <QPointer>

// The data and operations of one screen. Every change goes through update(), which applies it
// whole and then tells the screen once, so the view never shows a half-made change.
class ScreenState : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // False once the screen that owns this state has left the navigation stack. A sequence that
    // resumes after a wait checks it (through a QPointer to the state) before touching anything.
    bool isShown() const { return m_shown; }
    void setShown(bool shown) { m_shown = shown; }

    template <typename Change>
    void update(Change &&change)
    {
        change();
        emit changed();
    }

signals:
    void changed();

private:
    bool m_shown = true;
};

// True when the state is alive and its screen still in the stack.
template <typename State>
bool stillShown(const QPointer<State> &state)
{
    return state && state->isShown();
}

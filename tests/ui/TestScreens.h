#pragma once

#include "support/Try.h"
#include "ui/AppFrame.h"
#include "ui/Screen.h"
#include "ui/ScreenState.h"

#include <memory>

// A screen with a state and nothing else, named so tests can tell screens apart.
class PlainScreen : public Screen
{
public:
    explicit PlainScreen(const QString &name) : m_state(new ScreenState(this))
    {
        setObjectName(name);
        watchState(m_state);
    }
    ScreenState *state() const { return m_state; }

private:
    ScreenState *m_state;
};

// A shown frame of window size.
inline std::unique_ptr<AppFrame> shownFrame()
{
    auto frame = std::make_unique<AppFrame>();
    frame->resize(1280, 720);
    frame->show();
    return frame;
}

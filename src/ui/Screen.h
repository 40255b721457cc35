#pragma once

#include <QPointer>
#include <QWidget>

class AppFrame;
class QColor;
class QToolButton;
class Navigator;
class ScreenState;

// A whole screen in the navigation stack. The navigator discards it when it leaves the stack:
// its state stops counting as shown at that moment, and the widget is deleted from the event loop.
class Screen : public QWidget
{
    Q_OBJECT

public:
    explicit Screen(QWidget *parent = nullptr);

    bool isDiscarded() const { return m_discarded; }
    Navigator *navigator() const;
    AppFrame *frame() const;

    // Where the keyboard focus goes when the screen comes to the top.
    virtual void focusInitial();

signals:
    void discarded();

protected:
    // The state's shown flag follows this screen from now on.
    void watchState(ScreenState *state);
    // The title bar's back arrow, pointing toward the start of the reading direction; it takes
    // this screen off the stack with no answer.
    QToolButton *backButton(const QColor &color);

private:
    friend class Navigator;
    void markDiscarded();

    bool m_discarded = false;
    QPointer<ScreenState> m_state;
};

#pragma once

#include <QWidget>

class Navigator;
class NoticeArea;

// Everything inside the window: the navigation stack, the notice area at the bottom that outlives
// screen changes, and the layer that overlay dialogs open on.
class AppFrame : public QWidget
{
    Q_OBJECT

public:
    explicit AppFrame(QWidget *parent = nullptr);

    Navigator *navigator() const { return m_navigator; }
    NoticeArea *notices() const { return m_notices; }

    // The frame a widget lives in, or null.
    static AppFrame *of(const QWidget *widget);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    Navigator *m_navigator = nullptr;
    NoticeArea *m_notices = nullptr;
};

#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>

class Completion;

// A dialog inside the window: the panel sits centred over a dimmed barrier that covers the frame.
// The coroutine that opens it awaits its result.
class OverlayDialog : public QWidget
{
    Q_OBJECT

public:
    enum class Dismiss {
        OnTapOutside, // a tap on the barrier or Escape closes it with no result
        Never,
    };

    // Shows `panel` (taking ownership) over the frame that `anchor` lives in, and completes with
    // the value given to finish(), or an invalid value when dismissed.
    static QCoro::Task<QVariant> open(QWidget *anchor, QWidget *panel, Dismiss dismiss);

    // Closes the dialog that holds `insidePanel` (the panel or any widget in it).
    static void finish(const QWidget *insidePanel, QVariant result = {});

    // The dialog showing on top of the frame that `anchor` lives in, or null (tests use it).
    static OverlayDialog *topmost(const QWidget *anchor);

    QWidget *panel() const { return m_panel; }
    void close(QVariant result);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    OverlayDialog(QWidget *host, QWidget *panel, Dismiss dismiss);
    void placePanel();

    QWidget *m_panel;
    Dismiss m_dismiss;
    std::shared_ptr<Completion> m_result;
    QPointer<QWidget> m_previousFocus;
};

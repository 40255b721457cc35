/*
 * Runs a modal dialog inside the window as a coroutine. open() builds the overlay over the host,
 * which is the anchor's AppFrame or else its top-level window, then shows and focuses the panel
 * and awaits a shared Completion. finish() walks up from any widget in the panel to its overlay
 * and closes it. close() resolves the Completion once, hides the overlay, gives focus back and
 * schedules deletion. Event filters on the host and the panel keep the barrier covering the host
 * and the panel centred.
 */
#include "ui/OverlayDialog.h"

#include "ui/AppFrame.h"
#include "ui/Completion.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

namespace {
QWidget *hostFor(const QWidget *anchor)
{
    if (AppFrame *frame = AppFrame::of(anchor)) {
        return frame;
    }
    return anchor->window();
}
} // namespace

// The focus widget is taken before open() moves focus to the panel, so close() can give it back;
// the QPointer becomes null if that widget is deleted in the meantime.
OverlayDialog::OverlayDialog(QWidget *host, QWidget *panel, Dismiss dismiss)
    : QWidget(host), m_panel(panel), m_dismiss(dismiss), m_result(std::make_shared<Completion>()),
      m_previousFocus(QApplication::focusWidget())
{
    setFocusPolicy(Qt::StrongFocus);
    m_panel->setParent(this);
    setGeometry(host->rect());
    host->installEventFilter(this);
    m_panel->installEventFilter(this);
    placePanel();
}

QCoro::Task<QVariant> OverlayDialog::open(QWidget *anchor, QWidget *panel, Dismiss dismiss)
{
    auto *dialog = new OverlayDialog(hostFor(anchor), panel, dismiss);
    // The coroutine holds its own shared copy because close() deletes the dialog later, and the
    // Completion must outlive the widget.
    std::shared_ptr<Completion> result = dialog->m_result;
    dialog->show();
    dialog->raise();
    dialog->m_panel->show();
    dialog->m_panel->setFocus();
    auto waiting = result->wait();
    const QVariant value = co_await std::move(waiting);
    co_return value;
}

void OverlayDialog::finish(const QWidget *insidePanel, QVariant result)
{
    for (auto *w = const_cast<QWidget *>(insidePanel); w; w = w->parentWidget()) {
        if (auto *dialog = qobject_cast<OverlayDialog *>(w)) {
            dialog->close(std::move(result));
            return;
        }
    }
}

OverlayDialog *OverlayDialog::topmost(const QWidget *anchor)
{
    QWidget *host = hostFor(anchor);
    const auto children = host->children();
    // Scanning from the end finds the last matching child first; resolved dialogs that are still
    // waiting for deferred deletion are skipped.
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        auto *dialog = qobject_cast<OverlayDialog *>(*it);
        if (dialog && !dialog->m_result->isResolved()) {
            return dialog;
        }
    }
    return nullptr;
}

void OverlayDialog::close(QVariant result)
{
    // A second close, such as a tap outside just after a button called finish(), stops here, so
    // the result is set once and deletion is scheduled once.
    if (m_result->isResolved()) {
        return;
    }
    m_result->resolve(std::move(result));
    hide();
    if (m_previousFocus) {
        m_previousFocus->setFocus();
    }
    // Later, because the call that closes it usually comes from one of its own buttons.
    deleteLater();
}

void OverlayDialog::placePanel()
{
    QSize size = m_panel->sizeHint().expandedTo(m_panel->minimumSize());
    // A panel whose height depends on its width, such as wrapped text, may need more than its
    // hint, so the taller of the two is kept.
    if (m_panel->hasHeightForWidth()) {
        size.setHeight(qMax(size.height(), m_panel->heightForWidth(size.width())));
    }
    // Example: a 400x300 panel in an 800x500 overlay keeps its size; in a 300x200 overlay it
    // shrinks to 268x168, about 16 px from each edge once centred.
    size = size.boundedTo(this->size() - QSize(32, 32));
    QRect area({0, 0}, size);
    area.moveCenter(rect().center());
    m_panel->setGeometry(area);
}

void OverlayDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::barrier);
}

void OverlayDialog::mousePressEvent(QMouseEvent *event)
{
    // The press is accepted in every case so it never propagates to the host.
    event->accept();
    if (m_dismiss == Dismiss::OnTapOutside && !m_panel->geometry().contains(event->position().toPoint())) {
        close(QVariant());
    }
}

void OverlayDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape dismisses only when taps outside do too; with Never, the key goes to the base class.
    if (event->key() == Qt::Key_Escape && m_dismiss == Dismiss::OnTapOutside) {
        close(QVariant());
        return;
    }
    QWidget::keyPressEvent(event);
}

bool OverlayDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        placePanel();
    }
    if (watched == m_panel && event->type() == QEvent::LayoutRequest) {
        placePanel();
    }
    return QWidget::eventFilter(watched, event);
}

/*
 * Stores the first result on a later event-loop turn and emits it; wait() returns a stored result
 * at once, and otherwise suspends until the signal.
 */
#include "ui/Completion.h"

#include <QCoro/QCoroSignal>

void Completion::resolve(QVariant result)
{
    if (m_requested) {
        return;
    }
    m_requested = true;
    QMetaObject::invokeMethod(
        this,
        [this, result] {
            m_result = result;
            emit resolved(result);
        },
        Qt::QueuedConnection);
}

QCoro::Task<QVariant> Completion::wait()
{
    // Set only by the queued delivery, so a resolve() that has not yet been delivered still waits
    // for the signal.
    if (m_result) {
        co_return *m_result;
    }
    auto emitted = qCoro(this, &Completion::resolved);
    const QVariant result = co_await std::move(emitted);
    co_return result;
}

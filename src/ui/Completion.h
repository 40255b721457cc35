#pragma once

#include <QObject>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <optional>

// A result that a screen or dialog hands back to the coroutine that opened it. The waiter resumes
// from the event loop, never inside the call that resolved it, so the resolving widget may be torn
// down safely around it.
class Completion : public QObject
{
    Q_OBJECT

public:
    // Only the first result counts.
    void resolve(QVariant result);
    bool isResolved() const { return m_requested; }
    QCoro::Task<QVariant> wait();

signals:
    void resolved(QVariant result);

private:
    bool m_requested = false;
    std::optional<QVariant> m_result;
};

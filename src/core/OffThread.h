#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace offthread {

// What a job left behind: its value, or what it threw.
template <typename T>
struct Outcome
{
    std::optional<T> value;
    std::exception_ptr error;
};

template <>
struct Outcome<void>
{
    std::exception_ptr error;
};

} // namespace offthread

// Runs `job` on `pool` (the global pool when null) and completes with what it returns. Whatever
// it throws is rethrown to the awaiting side with its type intact: QFuture carries only
// QException across threads, so the exception travels as an exception_ptr beside the value.
// The awaiting coroutine resumes on its own thread: QCoro 0.8 awaits a QFuture through a
// QFutureWatcher made in the awaiting thread, whose finished signal is delivered there. A
// move-only result is moved out of the future, never copied.
template <typename F>
QCoro::Task<std::invoke_result_t<F &>> runOffThread(QThreadPool *pool, F job)
{
    using T = std::invoke_result_t<F &>;
    using Outcome = offthread::Outcome<T>;
    auto guarded = [job = std::move(job)]() mutable {
        Outcome outcome;
        try {
            if constexpr (std::is_void_v<T>) {
                job();
            } else {
                outcome.value.emplace(job());
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    };
    QFuture<Outcome> running =
        QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(), std::move(guarded));
    // Awaited as a QFuture<void>: the QFuture<T> awaiter would copy the result out.
    QFuture<void> finished(running);
    co_await finished;
    Outcome outcome = running.takeResult();
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    if constexpr (!std::is_void_v<T>) {
        co_return std::move(*outcome.value);
    }
}

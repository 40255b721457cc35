/*
 * Tests runOffThread, which runs a job on another thread and lets a coroutine co_await its
 * outcome. Each case coroutine records in Threads the thread the job ran on and the thread the
 * coroutine went on from. runTask drives the coroutine to its end, and received turns its value or
 * exception into a text that names the caught type. The job must run off the test thread, the
 * coroutine must resume on the test thread, and the value or exception must arrive intact. That
 * includes a JsonFormatError caught as itself and a move-only result.
 */
#include "core/OffThread.h"
#include "core/JsonArrayText.h"

#include "support/Await.h"

#include <QThread>

#include <functional>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

// Where the job ran and where its caller went on, as each case sees them.
struct Threads
{
    QThread *job = nullptr;
    QThread *resumed = nullptr;
};

// Notes where the coroutine went on, also when a rethrow leaves it.
struct ResumeMark
{
    Threads *threads;
    // Runs when the coroutine frame unwinds, so the thread is noted even when the awaited job's
    // exception leaves the coroutine.
    ~ResumeMark() { threads->resumed = QThread::currentThread(); }
};

// What the awaiting side received, named by the type it arrived as.
QString received(const std::function<QString()> &await)
{
    // The first matching handler wins, so each more specific type is listed before the broader one
    // and the text names the most specific type.
    try {
        return await();
    } catch (const JsonFormatError &error) {
        return QStringLiteral("JsonFormatError: ") + error.message();
    } catch (const PosError &error) {
        return QStringLiteral("PosError: ") + error.message();
    } catch (const std::logic_error &error) {
        return QStringLiteral("logic_error: ") + QString::fromUtf8(error.what());
    } catch (const std::exception &error) {
        return QStringLiteral("exception: ") + QString::fromUtf8(error.what());
    }
}

QCoro::Task<QString> returnsValue(Threads *threads)
{
    QThreadPool pool; // a pool of the caller's, as the printers and the store have
    auto running = runOffThread(&pool, [threads]() {
        threads->job = QThread::currentThread();
        return QStringLiteral("forty-two");
    });
    QString value = co_await std::move(running);
    threads->resumed = QThread::currentThread();
    co_return QStringLiteral("value: ") + value;
}

QCoro::Task<QString> returnsNothing(Threads *threads)
{
    // No pool is passed here, and the test still expects the job to run off the caller's thread.
    auto running = runOffThread(nullptr, [threads]() { threads->job = QThread::currentThread(); });
    co_await std::move(running);
    threads->resumed = QThread::currentThread();
    co_return QStringLiteral("done");
}

JsonFormatError notAList()
{
    return JsonFormatError(QStringLiteral("not a list"));
}

std::logic_error broken()
{
    return std::logic_error("broken");
}

// failure is a function that builds the exception. The job declares an int result so it has a
// value type, although it always throws.
template <auto failure> QCoro::Task<QString> throwsFailure(Threads *threads)
{
    auto running = runOffThread(nullptr, [threads]() -> int {
        threads->job = QThread::currentThread();
        throw failure();
    });
    // Declared before the co_await so that its destructor runs when the rethrown exception leaves
    // the coroutine.
    const ResumeMark resumed{threads};
    co_await std::move(running);
    co_return QStringLiteral("no error");
}

QCoro::Task<QString> returnsMoveOnly(Threads *threads)
{
    auto running = runOffThread(nullptr, [threads]() {
        threads->job = QThread::currentThread();
        return std::make_unique<QString>(QStringLiteral("only one"));
    });
    // The unique_ptr result can only be moved out of the awaited task.
    std::unique_ptr<QString> value = co_await std::move(running);
    threads->resumed = QThread::currentThread();
    co_return QStringLiteral("moved: ") + *value;
}

struct Case
{
    const char *name;
    QCoro::Task<QString> (*run)(Threads *);
    QString expected;
};

class OffThread : public testing::TestWithParam<Case>
{
};

TEST_P(OffThread, handsBackWhatTheJobLeftOnTheCallersThread)
{
    Threads threads;
    // The coroutine runs to its end through runTask, and an exception it ends with is caught
    // inside received.
    const QString got = received([&]() { return runTask(GetParam().run(&threads)); });
    EXPECT_EQ(got, GetParam().expected);
    // ASSERT stops the test before a job that never ran is compared with the current thread.
    ASSERT_NE(threads.job, nullptr);
    EXPECT_NE(threads.job, QThread::currentThread());
    EXPECT_EQ(threads.resumed, QThread::currentThread());
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, OffThread,
    testing::Values(Case{"value", &returnsValue, QStringLiteral("value: forty-two")},
                    Case{"void", &returnsNothing, QStringLiteral("done")},
                    Case{"posErrorSubclass", &throwsFailure<notAList>,
                         QStringLiteral("JsonFormatError: not a list")},
                    Case{"stdException", &throwsFailure<broken>,
                         QStringLiteral("logic_error: broken")},
                    Case{"moveOnly", &returnsMoveOnly, QStringLiteral("moved: only one")}),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace

#pragma once

#include <QEventLoop>

#include <QCoro/QCoroTask>

// Runs the event loop until the task ends (benchmarks never see a failing task).
template <typename T> void finish(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        co_await task;
        done = true;
        loop.quit();
    };
    QCoro::Task<> running = runner();
    if (!done) {
        loop.exec();
    }
}

#pragma once

#include <QDeadlineTimer>
#include <QTest>

#include <gtest/gtest.h>

// Runs the event loop until the condition holds, for at most five seconds, then asserts it.
// (QTest's own QTRY_ macros report to a QTest run, which GoogleTest does not see.)
#define TRY_VERIFY(condition)                                                                  \
    do {                                                                                       \
        QDeadlineTimer deadline_(5000);                                                        \
        while (!(condition) && !deadline_.hasExpired()) {                                      \
            QTest::qWait(5);                                                                   \
        }                                                                                      \
        ASSERT_TRUE(condition) << #condition;                                                  \
    } while (false)

#pragma once

#include <QString>

#include <QCoro/QCoroTask>

// Lets a coroutine run on without anyone awaiting it. An exception that escapes it is written to
// the diagnostic log after `diagnosticPrefix` instead of being lost or reaching the event loop.
void startDetached(QCoro::Task<> task, QString diagnosticPrefix);

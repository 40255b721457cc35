#pragma once

#include "core/DirectPrinter.h"

#include <QByteArray>

#include <QCoro/QCoroTask>

#include <chrono>

// Receipts and the cash drawer on direct printers (core/DirectPrinter.h), through ESC/POS. The
// tasks keep their work (rendering, connecting, writing) off the UI thread and throw PosError
// when the printer cannot be reached, refuses, drops the connection or stops taking bytes.
namespace DirectPrinting {

// The ESC/POS bytes of the receipt `pdf` for this printer's paper width and cut switch.
// Blocking; throws PosError.
QByteArray receiptJob(const QByteArray &pdf, const DirectPrinter &printer);

// Writes `bytes` to the printer and returns once it has taken the last one: over TCP when every
// byte is acknowledged by the printer, for a device file when the device has accepted them. The
// connection waits at most `connectTimeout`; the writing fails when the printer takes nothing for
// `stallTimeout`. Blocking; throws PosError.
void send(const DirectPrinter &printer, const QByteArray &bytes,
          std::chrono::milliseconds connectTimeout, std::chrono::milliseconds stallTimeout);

// The receipt on the printer, with the durations of Timings.
QCoro::Task<> printPdf(DirectPrinter printer, QByteArray pdf);

// The drawer pulse on the printer the drawer is wired to.
QCoro::Task<> openDrawer(DirectPrinter printer);

} // namespace DirectPrinting

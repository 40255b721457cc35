#pragma once

#include "ui/ScreenState.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>


// The day's report: today's invoices from the server, the debtors from the local customer cache,
// reprints of the invoices' receipts and the close of the cashier shift.
class ReportsScreenState : public ScreenState
{
    Q_OBJECT

public:
    static const QString kInitialCashier; // "كاشير", until the fetch has read the store
    static const QString kUnknownCashier; // no cashier signed in
    static const QString kFetchError;     // diagnostic prefix of a failed fetch
    static const QString kClosedNotice;   // "✅ تم حفظ " + count + kClosedNoticeEnd
    static const QString kClosedNoticeEnd;
    static const QString kClosedNoCount; // a successful close whose reply has no count
    static const QString kCloseFailedNotice;
    // A reply whose `success` is not true; the server's message follows after ": " when it sent
    // one.
    static const QString kCloseRefusedNotice;

    using ScreenState::ScreenState;

    bool isLoading() const { return m_loading; }
    QString cashierName() const { return m_cashierName; }
    std::optional<QString> baseUrl() const { return m_baseUrl; }
    // In the server's order; the screen lists them newest (last) first.
    const QList<QJsonObject> &invoices() const { return m_invoices; }
    int invoiceCount() const { return m_invoiceCount; }
    double totalSales() const { return m_totalSales; }
    // In the cache's order.
    const QList<QJsonObject> &debtors() const { return m_debtors; }
    double totalDebt() const { return m_totalDebt; }

    // The confirmation asked before the shift is closed (true: go ahead), and the widget the
    // system print dialog opens over; the screen provides both.
    void setConfirmClose(std::function<QCoro::Task<bool>()> confirm);
    void setDialogParent(QWidget *parent) { m_dialogParent = parent; }

    // Starts the one fetch of the screen's life.
    void start();
    // Prints the invoice's receipt again; nothing on the screen changes, whatever happens.
    void reprint(const QJsonObject &order);
    // Asks, then exports the day's sales and signs the cashier out.
    void closeShift();

    // The label of an invoice's payment method on this screen.
    static QString paymentLabel(const QJsonObject &order);
    // Hours and minutes of the invoice's `date`; empty when it has no full date-time.
    static QString invoiceTime(const QJsonObject &order);
    // True when the order's own date (`date`, else `datetime_baghdad`) starts with `day`
    // (year-month-day).
    static bool isOnDay(const QJsonObject &order, const QString &day);

signals:
    // A notice for the frame's notice area; `success` picks its colour.
    void notice(const QString &text, bool success);
    // The shift is closed: the cashier is signed out and the sign-in screen is due.
    void cashierClosed();
    // A reprint has ended, printed or not.
    void reprintFinished();

private:
    QCoro::Task<> fetchReports();
    QCoro::Task<> reprintReceipt(QJsonObject order);
    QCoro::Task<> closeCashier();

    bool m_loading = true;
    QString m_cashierName = kInitialCashier;
    std::optional<QString> m_baseUrl;
    QList<QJsonObject> m_invoices;
    int m_invoiceCount = 0;
    double m_totalSales = 0;
    QList<QJsonObject> m_debtors;
    double m_totalDebt = 0;

    std::function<QCoro::Task<bool>()> m_confirmClose;
    QPointer<QWidget> m_dialogParent;
};

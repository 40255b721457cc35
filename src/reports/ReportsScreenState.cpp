#include "reports/ReportsScreenState.h"

#include "core/Detached.h"
#include "core/DiagnosticLog.h"
#include "core/Error.h"
#include "core/OffThread.h"
#include "core/OrderVocabulary.h"
#include "core/Timings.h"
#include "core/Values.h"
#include "data/DataService.h"
#include "data/PreferenceKeys.h"
#include "net/HttpClient.h"
#include "reports/ReceiptReprint.h"
#include "store/PreferencesStore.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>
#include <QWidget>

const QString ReportsScreenState::kInitialCashier = QStringLiteral("كاشير");
const QString ReportsScreenState::kUnknownCashier = QStringLiteral("كاشير غير محدد");
const QString ReportsScreenState::kFetchError = QStringLiteral("خطأ في جلب التقارير: ");
const QString ReportsScreenState::kClosedNotice = QStringLiteral("✅ تم حفظ ");
const QString ReportsScreenState::kClosedNoticeEnd = QStringLiteral(" فاتورة بنجاح");
const QString ReportsScreenState::kClosedNoCount = QStringLiteral("✅ تم حفظ الفواتير بنجاح");
const QString ReportsScreenState::kCloseFailedNotice =
    QStringLiteral("❌ خطأ في الاتصال بالسيرفر أثناء الترحيل");
const QString ReportsScreenState::kCloseRefusedNotice =
    QStringLiteral("❌ لم يتم حفظ الفواتير، رفض السيرفر الترحيل");

namespace {
const QString kPrintError = QStringLiteral("خطأ في الطباعة: ");
const QString kCloseError = QStringLiteral("خطأ في إغلاق الكاشير: ");
const QString kQueueError = QStringLiteral("خطأ في ترحيل الطلبات المعلقة: ");

// The JSON document of a reply body, decoded by the reply's charset; throws when it is not JSON.
QJsonDocument jsonOf(const HttpReply &reply, bool trimmed)
{
    QString text = reply.text();
    if (trimmed) {
        text = text.trimmed();
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        throw PosError(QStringLiteral("the reply is not JSON: ") + error.errorString());
    }
    return document;
}

// What a refusing server said about it: its `message`, else its `error`, when that is text.
QString refusalReason(const QJsonObject &answer)
{
    for (const QLatin1String field : {QLatin1String("message"), QLatin1String("error")}) {
        const QJsonValue value = answer.value(field);
        if (value.isString() && !value.toString().trimmed().isEmpty()) {
            return value.toString().trimmed();
        }
    }
    return {};
}

// The day's invoices out of a reply to pos_orders.json, and their total.
struct DayOrders
{
    QList<QJsonObject> invoices;
    double total = 0;
    QString error; // set when the reply is no JSON list
};

// Runs on a worker: a year of orders is hundreds of megabytes of JSON.
DayOrders ordersOfDay(const HttpReply &reply, const QString &day)
{
    DayOrders orders;
    try {
        const QJsonDocument document = jsonOf(reply, true);
        if (!document.isArray()) {
            throw PosError(QStringLiteral("the orders are not a list"));
        }
        for (const QJsonValue &entry : document.array()) {
            const QJsonObject order = entry.toObject();
            if (ReportsScreenState::isOnDay(order, day)) {
                orders.invoices.append(order);
                orders.total += decimalOr(order.value(QLatin1String("total")));
            }
        }
    } catch (const std::exception &error) {
        orders.error = errorText(error);
    }
    return orders;
}

// The two report calls wait as long as bytes keep coming, and no longer.
ReplyBounds reportBounds()
{
    return ReplyBounds{0, Timings::current().reportStall};
}
} // namespace

void ReportsScreenState::setConfirmClose(std::function<QCoro::Task<bool>()> confirm)
{
    m_confirmClose = std::move(confirm);
}

void ReportsScreenState::start()
{
    startDetached(fetchReports(), kFetchError);
}

void ReportsScreenState::reprint(const QJsonObject &order)
{
    startDetached(reprintReceipt(order), kPrintError);
}

void ReportsScreenState::closeShift()
{
    startDetached(closeCashier(), kCloseError);
}

QString ReportsScreenState::paymentLabel(const QJsonObject &order)
{
    return OrderVocabulary::paymentWord(order.value(QLatin1String("method")),
                                        OrderVocabulary::kReportsCashWord);
}

QString ReportsScreenState::invoiceTime(const QJsonObject &order)
{
    // The hours and minutes of an ISO 8601 date-time; a shorter text has none to show.
    const QString date = textOrEmpty(order.value(QLatin1String("date")));
    return date.size() >= 16 ? date.mid(11, 5) : QString();
}

bool ReportsScreenState::isOnDay(const QJsonObject &order, const QString &day)
{
    std::optional<QString> date = textForm(order.value(QLatin1String("date")));
    if (!date) {
        date = textForm(order.value(QLatin1String("datetime_baghdad")));
    }
    return date && date->startsWith(day);
}

QCoro::Task<> ReportsScreenState::fetchReports()
{
    QPointer<ReportsScreenState> self(this);
    auto reading = DataService::getBaseUrl();
    const std::optional<QString> baseUrl = co_await std::move(reading);
    if (!stillShown(self)) {
        co_return;
    }
    const QString cashier =
        PreferencesStore::instance().get(PreferenceKeys::currentCashier).value_or(kUnknownCashier);
    update([&] {
        m_cashierName = cashier;
        m_baseUrl = baseUrl;
    });
    if (!baseUrl || baseUrl->isEmpty()) {
        // Nothing to ask; the progress indicator stays.
        co_return;
    }

    // What the fetch obtains before a failure is kept; what it skipped keeps its old value.
    std::optional<QList<QJsonObject>> invoices;
    double totalSales = 0;
    std::optional<QList<QJsonObject>> debtors;
    double totalDebt = 0;
    try {
        const QUrl url(*baseUrl + QStringLiteral("pos_orders.json?v=") +
                       QString::number(QDateTime::currentMSecsSinceEpoch()));
        auto fetching = HttpClient::instance().get(url, {}, HttpClient::kNoTimeout, reportBounds());
        HttpReply reply = co_await std::move(fetching);
        if (reply.status == 200) {
            const QString today = QDate::currentDate().toString(Qt::ISODate);
            // Off the UI thread, so the spinner keeps turning and the screen answers meanwhile.
            auto parsing = runOffThread(
                nullptr, [reply = std::move(reply), today]() { return ordersOfDay(reply, today); });
            DayOrders found = co_await std::move(parsing);
            if (!found.error.isEmpty()) {
                throw PosError(found.error);
            }
            invoices = std::move(found.invoices);
            totalSales = found.total;
        }

        auto customersReading = DataService::getLocalCustomers();
        const QJsonArray customers = co_await std::move(customersReading);
        QList<QJsonObject> owing;
        for (const QJsonValue &entry : customers) {
            const QJsonObject customer = entry.toObject();
            const double debt = decimalOr(customer.value(QLatin1String("totalDebt")));
            if (debt > 0) {
                owing.append(customer);
                totalDebt += debt;
            }
        }
        debtors = std::move(owing);
    } catch (const std::exception &error) {
        logDiagnostic(kFetchError, errorText(error));
    }

    if (!stillShown(self)) {
        co_return;
    }
    self->update([&] {
        if (invoices) {
            self->m_invoices = std::move(*invoices);
            self->m_invoiceCount = int(self->m_invoices.size());
            self->m_totalSales = totalSales;
        }
        if (debtors) {
            self->m_debtors = std::move(*debtors);
            self->m_totalDebt = totalDebt;
        }
        self->m_loading = false;
    });
}

QCoro::Task<> ReportsScreenState::reprintReceipt(QJsonObject order)
{
    QPointer<ReportsScreenState> self(this);
    try {
        auto printing = ReceiptReprint::printCopy(std::move(order), m_cashierName, m_dialogParent);
        co_await std::move(printing);
    } catch (const std::exception &error) {
        logDiagnostic(kPrintError, errorText(error));
    }
    if (self) {
        emit self->reprintFinished();
    }
}

QCoro::Task<> ReportsScreenState::closeCashier()
{
    QPointer<ReportsScreenState> self(this);
    if (!m_confirmClose) {
        co_return;
    }
    auto asking = m_confirmClose();
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !stillShown(self)) {
        co_return;
    }
    update([&] { m_loading = true; });
    const std::optional<QString> baseUrl = m_baseUrl;

    if (baseUrl && !baseUrl->isEmpty()) {
        // The export covers only what the server holds: orders still waiting in the offline
        // queue get one chance to reach it first. The close goes on whatever the flush achieved.
        if (!DataService::pendingOrders().isEmpty()) {
            try {
                auto flushing = DataService::syncPendingOrders();
                co_await std::move(flushing);
            } catch (const std::exception &error) {
                logDiagnostic(kQueueError, errorText(error));
            }
        }

        try {
            auto posting = HttpClient::instance().post(
                QUrl(*baseUrl + QStringLiteral("save_invoices.php")), QByteArray(), {},
                HttpClient::kNoTimeout, reportBounds());
            const HttpReply reply = co_await std::move(posting);
            // A redirect was not followed (that would turn the close into a GET): its body is not
            // the server's answer, whatever it says. Otherwise only the body decides.
            if (reply.status >= 300 && reply.status < 400) {
                throw PosError(QStringLiteral("redirected: ") + reply.statusText());
            }
            const QJsonDocument document = jsonOf(reply, false);
            if (!document.isObject()) {
                throw PosError(QStringLiteral("the reply is not an object"));
            }
            const QJsonObject answer = document.object();
            if (answer.value(QLatin1String("success")) == QJsonValue(true)) {
                if (stillShown(self)) {
                    const std::optional<QString> count =
                        textForm(answer.value(QLatin1String("count")));
                    emit self->notice(
                        count ? kClosedNotice + *count + kClosedNoticeEnd : kClosedNoCount, true);
                }
            } else {
                // The server answered but saved nothing: the cashier must not leave believing
                // the day was exported. Its own words, when it gave any, say why.
                const QString reason = refusalReason(answer);
                logDiagnostic(kCloseError, reason.isEmpty() ? QStringLiteral("refused") : reason);
                if (stillShown(self)) {
                    emit self->notice(reason.isEmpty()
                                          ? kCloseRefusedNotice
                                          : kCloseRefusedNotice + QStringLiteral(": ") + reason,
                                      false);
                }
            }
        } catch (const std::exception &error) {
            logDiagnostic(kCloseError, errorText(error));
            if (stillShown(self)) {
                emit self->notice(kCloseFailedNotice, false);
            }
        }
    }

    auto removing = PreferencesStore::instance().remove(PreferenceKeys::currentCashier);
    co_await std::move(removing);
    if (stillShown(self)) {
        emit self->cashierClosed();
    }
}

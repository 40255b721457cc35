#pragma once

#include "AppFixture.h"

#include "data/DataService.h"
#include "data/PreferenceKeys.h"
#include "reports/ReportsScreen.h"
#include "reports/ReportsScreenState.h"
#include "support/Await.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

#include <ostream>

// Failures show texts as text.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

inline QString u8(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

inline QString today()
{
    return QDate::currentDate().toString(Qt::ISODate);
}

// Today's date followed by "T" and `time`, as the checkout writes an order's date.
inline QString todayAt(const char *time)
{
    return today() + QLatin1Char('T') + QLatin1String(time);
}

// The application on the reference server with a signed-in cashier, ready to open the day's
// report over the sign-in screen.
class ReportsFixture : public AppFixture
{
protected:
    static inline const QString kCashier = QStringLiteral("سارة حسن");

    ReportsFixture()
    {
        runTask(DataService::saveBaseUrl(m_server.baseUrl()));
        setString(PreferenceKeys::currentCashier, kCashier);
    }

    void setString(const QString &key, const QString &value)
    {
        runTask(store().setString(key, value));
    }

    // pos_orders.json answers with exactly these orders.
    void serveOrders(const QJsonArray &orders)
    {
        m_server->setCannedReply(
            "pos_orders.json",
            {200, QJsonDocument(orders).toJson().toStdString(), "application/json"});
    }

    void cacheCustomers(const QJsonArray &customers)
    {
        setString(PreferenceKeys::customers,
                  QString::fromUtf8(QJsonDocument(customers).toJson(QJsonDocument::Compact)));
    }

    // The report pushed over the sign-in screen, as the sale screen's header pushes it.
    ReportsScreen *openReports(bool waitForFetch = true)
    {
        openAt(Route::Login);
        auto pushing = nav()->push(Route::Reports);
        (void)pushing;
        auto *screen = qobject_cast<ReportsScreen *>(current());
        EXPECT_NE(screen, nullptr);
        if (screen && waitForFetch) {
            QDeadlineTimer deadline(5000);
            while (screen->state()->isLoading() && !deadline.hasExpired()) {
                QTest::qWait(5);
            }
            EXPECT_FALSE(screen->state()->isLoading());
        }
        return screen;
    }

    QString labelText(const QString &name) const
    {
        auto *label = find<QLabel>(name);
        return label ? label->text() : QString();
    }

    bool logged(const QString &prefix) const
    {
        for (const QString &line : m_log.lines()) {
            if (line.startsWith(prefix)) {
                return true;
            }
        }
        return false;
    }
};

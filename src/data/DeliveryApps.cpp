/*
 * Reads and writes the delivery app list, kept in the preferences store under two keys: a JSON
 * array of full objects and a plain list of their names. Reading prefers the objects and falls
 * back to the names with empty pictures. Writing sets both keys, objects first.
 */
#include "data/DeliveryApps.h"

#include "core/Values.h"
#include "data/PreferenceKeys.h"
#include "store/PreferencesStore.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Empty when the value is missing, empty, not JSON, not an array, or holds a non-object.
QList<QJsonObject> decodeApps(const std::optional<QString> &data)
{
    // A missing or empty value gives no apps, so read falls back to the names key.
    if (!data || data->isEmpty()) {
        return {};
    }
    const QJsonDocument document = QJsonDocument::fromJson(data->toUtf8());
    if (!document.isArray()) {
        return {};
    }
    QList<QJsonObject> apps;
    for (const QJsonValue &element : document.array()) {
        // One non-object element rejects the whole array, not just that element.
        if (!element.isObject()) {
            return {};
        }
        apps.append(element.toObject());
    }
    return apps;
}

} // namespace

QStringList DeliveryApps::defaultNames()
{
    return PreferenceKeys::deliveryApps.defaultValue();
}

QList<QJsonObject> DeliveryApps::read(const PreferencesStore &store)
{
    QList<QJsonObject> apps = decodeApps(store.get(PreferenceKeys::deliveryAppsData));
    if (!apps.isEmpty()) {
        return apps;
    }
    // Also reached when the data key holds an empty array; an empty names list then gives no apps.
    const QStringList names = store.get(PreferenceKeys::deliveryApps);
    for (const QString &name : names) {
        apps.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("image"), QString()}});
    }
    return apps;
}

QCoro::Task<> DeliveryApps::write(PreferencesStore &store, QList<QJsonObject> apps)
{
    QJsonArray data;
    QStringList names;
    for (const QJsonObject &app : apps) {
        data.append(app);
        // Each app adds exactly one name, so both lists keep the same length and order.
        names.append(textOrEmpty(app.value(QLatin1String("name"))));
    }
    const QString encoded = QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
    QCoro::Task<> savingData = store.set(PreferenceKeys::deliveryAppsData, encoded);
    co_await std::move(savingData);
    QCoro::Task<> savingNames = store.set(PreferenceKeys::deliveryApps, names);
    co_await std::move(savingNames);
}

#pragma once

#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <QCoro/QCoroTask>

class PreferencesStore;

// The delivery apps offered on the sale screen: objects with a `name` and an `image` (empty, an
// address beginning with "http", or a local file path), kept in display order under two keys.
namespace DeliveryApps {

// Offered while the names key has never been written.
QStringList defaultNames();

// The apps as stored: `delivery_apps_data` when it holds a non-empty JSON array of objects, else
// the names of `delivery_apps` (the defaults when that key is absent) without pictures. Each
// element is a fresh copy, so changing it leaves the store's value alone.
QList<QJsonObject> read(const PreferencesStore &store);

// Stores the whole list, then its names in the same order; both keys always change together.
QCoro::Task<> write(PreferencesStore &store, QList<QJsonObject> apps);

} // namespace DeliveryApps

#pragma once

#include "data/DataService.h"
#include "store/PreferencesStore.h"
#include "support/LocalStoreServer.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

// A fresh preferences file as the process's store, the reference server on a free port, and
// short time-outs so that failure paths take a fraction of a second.
class DataFixture : public ::testing::Test
{
protected:
    DataFixture();
    ~DataFixture() override;

    PreferencesStore &store() { return PreferencesStore::instance(); }
    QString storeFile() const { return m_dir.file(QStringLiteral("prefs.sqlite")); }
    // Stores the server's address as the setup screen would.
    void useServer();
    // An order with the given id, its fields in a fixed order.
    static OrderRecord order(qint64 id, double total = 1500);
    // The ids of the queued orders, oldest first.
    static QStringList queuedIds();

    TempDir m_dir;
    LocalStoreServer m_server;
    LogCapture m_log;
};

#pragma once

#include "OutputCapture.h"

#include "core/OrderRecord.h"
#include "store/PreferencesStore.h"
#include "support/LocalStoreServer.h"
#include "support/TempDir.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// An account of the users document the tests serve. The passwords are long and unlike anything
// else in the store, so finding one in a file or a line can only mean it leaked.
struct SampleAccount
{
    QString username;
    QString password;
    QString role;
    QString name;
};

// A fresh store file as the process's store, the reference server on a free port, short
// time-outs, and everything written to the output captured for the whole test.
class SecurityFixture : public ::testing::Test
{
public:
    SecurityFixture();
    ~SecurityFixture() override;

    static const QList<SampleAccount> &accounts();
    static QByteArray usersDocument();
    // Typed at a sign-in; no account has it.
    static const QString kWrongPassword;

    PreferencesStore &store() { return PreferencesStore::instance(); }
    // Serves the sample accounts and stores the server's address as the setup screen would.
    void useServer();
    // An order whose customer name is a marker that no diagnostic line may show.
    static OrderRecord markedOrder(qint64 id);
    static const QString kOrderMarker;

    // Every password digest the store holds: the accounts' and the remembered ones.
    QStringList storedDigests();
    // Each of `secrets` as the bytes a file may hold it in: UTF-8, UTF-16 in either byte order.
    static QList<QByteArray> encodings(const QString &secret);

    TempDir m_dir;
    LocalStoreServer m_server;
    OutputCapture m_output;
};

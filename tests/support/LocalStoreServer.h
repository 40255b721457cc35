#pragma once

#include "StoreServer.h"

#include <QString>
#include <QStringList>

#include <memory>

// The reference store server with the sample catalogue, on a free port of 127.0.0.1, for as long
// as the test lives.
class LocalStoreServer
{
public:
    LocalStoreServer()
        : m_server(std::make_unique<storeserver::StoreServer>(
              storeserver::StoreServer::Options{"127.0.0.1", 0, STORE_SERVER_SAMPLE_DIR, ""}))
    {
        m_server->start();
    }

    storeserver::StoreServer *operator->() { return m_server.get(); }

    QString baseUrl() const { return QString::fromStdString(m_server->baseUrl()); }

    QStringList receivedUploads() const { return toQt(m_server->receivedUploads()); }
    QStringList storedOrderIds() const { return toQt(m_server->storedOrderIds()); }

private:
    static QStringList toQt(const std::vector<std::string> &items)
    {
        QStringList list;
        for (const std::string &item : items) {
            list.append(QString::fromStdString(item));
        }
        return list;
    }

    std::unique_ptr<storeserver::StoreServer> m_server;
};

#pragma once

#include <QObject>
#include <QString>

// What the data layer has to tell the operator, whichever screen is up: the frame listens and
// shows it, since the data service itself knows no widgets.
class DataEvents : public QObject
{
    Q_OBJECT

public:
    static DataEvents &instance();

signals:
    // The offline queue held a text that is not a list of orders; it was kept whole under
    // `keptKey` and a fresh, empty queue took its place.
    void queueSetAside(const QString &keptKey);
};

#pragma once

#include "sale/Zoom.h"

#include <QWidget>

class PosScreenState;
class QLabel;
class QPushButton;

// The top strip of the working area: the system's title, the connection indicator and the
// screen's navigation actions.
class PosHeader : public QWidget
{
    Q_OBJECT

public:
    PosHeader(PosScreenState *state, Zoom zoom, QWidget *parent = nullptr);

    void render();

signals:
    void reportsRequested();
    void settingsRequested();

private:
    PosScreenState *m_state;
    QWidget *m_dot;
    QLabel *m_connection;
    QLabel *m_pendingBadge;
    QPushButton *m_drawer;
    int m_shownOnline = -1;
};

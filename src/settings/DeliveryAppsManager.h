#pragma once

#include <QFrame>
#include <QJsonObject>
#include <QList>
#include <QPointer>

class ElidedLabel;
class QLineEdit;
class QVBoxLayout;
class SettingsScreenState;

// The delivery apps offered at checkout: add one with an optional picture, change an app's
// picture, delete an app. Every change is saved by the state.
class DeliveryAppsManager : public QFrame
{
    Q_OBJECT

public:
    explicit DeliveryAppsManager(SettingsScreenState *state, QWidget *parent = nullptr);

private:
    QWidget *buildAddBox();
    void render();
    QWidget *buildRow(int index, const QJsonObject &app);

    QPointer<SettingsScreenState> m_state;
    QLineEdit *m_nameField = nullptr;
    ElidedLabel *m_pictureText = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QList<QJsonObject> m_shownApps;
    bool m_rowsBuilt = false;
};

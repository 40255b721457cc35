#pragma once

#include "core/Checkout.h"
#include "core/PaymentEntry.h"
#include "sale/Zoom.h"
#include "ui/Theme.h"

#include <QColor>
#include <QFrame>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class AmountLabel;
class CustomerMatchModel;
class ElidedLabel;
class QLineEdit;
class QListView;
class QPushButton;

// The dialog in which the cashier takes payment: cash with the keypad and the change, card for
// the exact total, or on account for a listed or a newly named customer. It reports through the
// completion callback and never closes itself on completion; its opener closes it.
class PaymentModal : public QFrame
{
    Q_OBJECT

public:
    using Completion = std::function<void(const QString &method, double amountPaid,
                                          const std::optional<QJsonObject> &customer)>;

    PaymentModal(double total, QList<QJsonObject> customers, Completion onComplete, Zoom zoom = {},
                 QWidget *parent = nullptr);

    // Opens the dialog over the frame `anchor` lives in (a tap outside does not close it),
    // closes it after the first completion and hands back the payment; nothing when cancelled.
    static QCoro::Task<std::optional<Payment>> show(QWidget *anchor, double total,
                                                    QList<QJsonObject> customers, Zoom zoom);

private:
    enum class Mode { Cash, Deferred };

    QWidget *buildCashTop();
    QWidget *buildEntryRow();
    QWidget *buildDeferredTop();
    QWidget *buildKeypad();
    QWidget *buildButtons();
    QPushButton *buildKeypadBtn(const QString &label, const QColor &color = Theme::cardBackground,
                                bool isIcon = false, const QColor &textColor = Theme::keypadText);

    void onKeypadTap(const QString &key);
    void adjustAmount(double delta);
    void searchCustomer(const QString &text);
    void selectCustomer(int matchRow);
    void clearCustomer();
    void setMode(Mode mode);
    void payCash();
    void payCard();
    void saveDebt();
    void complete(const QString &method, double amountPaid,
                  const std::optional<QJsonObject> &customer);
    // Brings every shown value and which parts are visible in line with the state.
    void render();

    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    PaymentEntry m_entry;
    QList<QJsonObject> m_customers;
    Completion m_onComplete;
    Zoom m_zoom;
    Mode m_mode = Mode::Cash;
    std::optional<QJsonObject> m_selected;
    QList<QJsonObject> m_matches;

    QWidget *m_cashTop = nullptr;
    QWidget *m_deferredTop = nullptr;
    QWidget *m_keypad = nullptr;
    AmountLabel *m_entryLabel = nullptr;
    AmountLabel *m_changeLabel = nullptr;
    QList<QPushButton *> m_cashButtons;
    QList<QPushButton *> m_deferredButtons;
    QPushButton *m_payCash = nullptr;
    QLineEdit *m_customerField = nullptr;
    QListView *m_matchList = nullptr;
    CustomerMatchModel *m_matchModel = nullptr;
    QWidget *m_listRoom = nullptr;
    QWidget *m_selectedRow = nullptr;
    ElidedLabel *m_selectedLabel = nullptr;
};

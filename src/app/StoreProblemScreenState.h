#pragma once

#include "store/PreferencesStore.h"
#include "ui/ScreenState.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// Start-up could not open the preferences store: which file, why in words the operator can act
// on, and a retry. The process never ends over it.
class StoreProblemScreenState : public ScreenState
{
    Q_OBJECT

public:
    static const QString kTitle;
    static const QString kRetry;

    using ScreenState::ScreenState;

    QString filePath() const { return m_filePath; }
    // The reason in Arabic, then what to do about it.
    QString reasonText() const { return m_reasonText; }
    // The system's own words, for whoever mends it.
    QString detail() const { return m_detail; }
    bool isTrying() const { return m_trying; }

    void setFailure(const QString &filePath, const StoreError &failure);
    // Opens the store again; opened() once it is open, else the new failure is shown.
    void retry();

    static QString reasonFor(StoreError::Reason reason);

    // Opens the process's store off the UI thread; the failure when it could not be opened.
    static QCoro::Task<std::optional<StoreError>> openStore();

signals:
    void opened();

private:
    QCoro::Task<> retryOpening();

    QString m_filePath;
    QString m_reasonText;
    QString m_detail;
    bool m_trying = false;
};

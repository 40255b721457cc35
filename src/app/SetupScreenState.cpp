/*
 * Holds the typed address, a busy flag and an error message for the setup form. Loading and saving
 * each run as a detached coroutine with its own error prefix. Saving trims the text and rejects
 * blank input, then marks the state busy and awaits storing followed by syncing. On success it
 * emits `saved(synced)`; on failure it clears busy and sets an error.
 */
#include "app/SetupScreenState.h"

#include "core/Detached.h"
#include "core/Error.h"
#include "data/DataService.h"

#include <QPointer>

namespace {
const QString kEmptyAddress = QStringLiteral("يرجى إدخال رابط السيرفر");
const QString kSaveFailed = QStringLiteral("حدث خطأ أثناء الحفظ: ");
} // namespace

void SetupScreenState::setUrlText(const QString &text)
{
    // Identical text skips `update`, so the screen is not re-rendered for no change.
    if (text != m_urlText) {
        update([&] { m_urlText = text; });
    }
}

void SetupScreenState::loadSavedUrl()
{
    startDetached(loadSavedUrlTask(), QStringLiteral("خطأ في قراءة رابط السيرفر: "));
}

void SetupScreenState::saveUrl()
{
    startDetached(saveUrlTask(), QStringLiteral("خطأ في حفظ رابط السيرفر: "));
}

QCoro::Task<> SetupScreenState::loadSavedUrlTask()
{
    // The coroutine can outlive this object while it waits, so each later step goes through the
    // guarded pointer.
    QPointer<SetupScreenState> self(this);
    auto reading = DataService::getBaseUrl();
    const std::optional<QString> address = co_await std::move(reading);
    // A missing or blank stored address leaves the field as it is.
    if (!stillShown(self) || !address || address->trimmed().isEmpty()) {
        co_return;
    }
    const QString trimmed = address->trimmed();
    self->update([&] { self->m_urlText = trimmed; });
}

QCoro::Task<> SetupScreenState::saveUrlTask()
{
    QPointer<SetupScreenState> self(this);
    const QString typed = m_urlText.trimmed();
    if (typed.isEmpty()) {
        update([&] { m_errorMessage = kEmptyAddress; });
        co_return;
    }
    update([&] {
        m_busy = true;
        m_errorMessage.clear();
    });

    bool synced = false;
    // A throw from either the store step or the sync step ends here. The address may already be
    // stored when only the sync threw.
    try {
        auto storing = DataService::saveBaseUrl(typed);
        co_await std::move(storing);
        auto syncing = DataService::syncData();
        // `synced` becomes false only when `syncData` returns false. A thrown error takes the
        // catch path instead and never emits `saved`.
        synced = co_await std::move(syncing);
    } catch (const std::exception &error) {
        if (stillShown(self)) {
            const QString message = kSaveFailed + errorText(error);
            self->update([&] {
                self->m_busy = false;
                self->m_errorMessage = message;
            });
        }
        co_return;
    }

    if (!stillShown(self)) {
        co_return;
    }
    emit self->saved(synced);
}

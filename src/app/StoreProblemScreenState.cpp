/*
 * Turns a store-opening failure into text the operator can act on, and runs retries. `setFailure`
 * logs the failure, then records the path, the mapped reason, the raw message, and clears the
 * trying flag. `retry` starts an attempt only when none is running. The attempt marks trying and
 * awaits `openStore`, then either emits `opened` or records the new failure.
 */
#include "app/StoreProblemScreenState.h"

#include "core/Detached.h"
#include "core/DiagnosticLog.h"
#include "core/Error.h"

#include <QPointer>

const QString StoreProblemScreenState::kTitle = QStringLiteral("تعذر فتح ملف البيانات المحلية");
const QString StoreProblemScreenState::kRetry = QStringLiteral("إعادة المحاولة");

namespace {
const QString kOpenError = QStringLiteral("The preferences store could not be opened: ");
} // namespace

// `Other` and any value without a case fall through to the general text after the switch.
QString StoreProblemScreenState::reasonFor(StoreError::Reason reason)
{
    switch (reason) {
    case StoreError::Reason::Locked:
        return QStringLiteral("الملف مقفل من برنامج آخر، وقد تكون نسخة أخرى من البرنامج ما زالت "
                              "تعمل. أغلقها ثم اضغط إعادة المحاولة.");
    case StoreError::Reason::ReadOnly:
        return QStringLiteral("الملف أو مجلده للقراءة فقط، فلا يمكن الحفظ فيه. امنح هذا المستخدم "
                              "حق الكتابة عليهما ثم اضغط إعادة المحاولة.");
    case StoreError::Reason::NotAFile:
        return QStringLiteral("يوجد مجلد بهذا الاسم في مكان الملف. انقله أو غيّر اسمه ثم اضغط "
                              "إعادة المحاولة.");
    case StoreError::Reason::Other:
        break;
    }
    return QStringLiteral("تعذرت قراءة الملف أو الكتابة فيه. تحقق من المساحة الفارغة على القرص ومن "
                          "صلاحيات الملف ثم اضغط إعادة المحاولة.");
}

// Turns a throw into a return value. A StoreError comes back as it is, another `std::exception` is
// wrapped with its text, and success gives `nullopt`. Callers therefore never need a try block.
QCoro::Task<std::optional<StoreError>> StoreProblemScreenState::openStore()
{
    try {
        auto opening = PreferencesStore::openInstance();
        co_await std::move(opening);
    } catch (const StoreError &error) {
        co_return error;
    } catch (const std::exception &error) {
        co_return StoreError(errorText(error));
    }
    co_return std::nullopt;
}

void StoreProblemScreenState::setFailure(const QString &filePath, const StoreError &failure)
{
    // The log line reads as the fixed English prefix followed by "path: message".
    logDiagnostic(kOpenError, filePath + QStringLiteral(": ") + failure.message());
    update([&] {
        m_filePath = filePath;
        m_reasonText = reasonFor(failure.reason());
        m_detail = failure.message();
        m_trying = false;
    });
}

void StoreProblemScreenState::retry()
{
    // The flag blocks a second attempt while one is still awaited, for example from a double
    // click.
    if (!m_trying) {
        startDetached(retryOpening(), kOpenError);
    }
}

QCoro::Task<> StoreProblemScreenState::retryOpening()
{
    QPointer<StoreProblemScreenState> self(this);
    update([&] { m_trying = true; });
    auto opening = openStore();
    const std::optional<StoreError> failure = co_await std::move(opening);
    if (!stillShown(self)) {
        co_return;
    }
    if (!failure) {
        emit self->opened();
        co_return;
    }
    // The path is asked for again after each attempt, not taken from the earlier failure.
    self->setFailure(PreferencesStore::instanceFilePath(), *failure);
}

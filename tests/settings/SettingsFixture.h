#pragma once

#include "StandInPowerShell.h"
#include "data/PreferenceKeys.h"
#include "settings/SettingsScreenState.h"
#include "store/PreferencesStore.h"
#include "support/Await.h"
#include "support/LogCapture.h"
#include "support/RecordingPrintingService.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"
#include "support/Try.h"

#include <QFile>
#include <QImage>
#include <QSignalSpy>

#include <initializer_list>
#include <memory>

// Texts written as UTF-8 literals.
inline QStringList names(std::initializer_list<const char *> texts)
{
    // Converting with fromUtf8 lets Arabic literals in the tests compare equal to the texts the
    // widgets hold.
    QStringList list;
    for (const char *text : texts) {
        list.append(QString::fromUtf8(text));
    }
    return list;
}

// Types `text` key by key into `widget`, whatever its script.
inline void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        // Each character is sent as a click of Qt::Key_unknown carrying only the text, so the
        // widget receives it as typed input and not through a key code.
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// A fresh store, two installed printers and the stand-in file dialog.
class SettingsFixture : public ::testing::Test
{
protected:
    SettingsFixture()
    {
        PreferencesStore::openInstanceAt(storePath());
        // Kitchen is listed first and Bar is the system default; tests that compare the listed
        // names rely on this order.
        m_printing =
            RecordingPrintingService::install({PrinterInfo{.url = QStringLiteral("kitchen_queue"),
                                                           .name = QStringLiteral("Kitchen"),
                                                           .isDefault = false,
                                                           .isAvailable = true},
                                               PrinterInfo{.url = QStringLiteral("bar_queue"),
                                                           .name = QStringLiteral("Bar"),
                                                           .isDefault = true,
                                                           .isAvailable = true}});
    }
    ~SettingsFixture() override
    {
        // Detached saves end before the store goes.
        QDeadlineTimer deadline(5000);
        // Polls every 5 ms for at most 5000 ms; past the deadline it stops waiting even if saves
        // are still running.
        while (SettingsScreenState::savesInProgress() > 0 && !deadline.hasExpired()) {
            QTest::qWait(5);
        }
        // A further short wait lets queued events run before the printing service is cleared.
        QTest::qWait(20);
        PrintingService::setInstance(nullptr);
    }

    PreferencesStore &store() { return PreferencesStore::instance(); }
    QString storePath() const { return m_dir.file(QStringLiteral("prefs.sqlite")); }

    // What is committed to disk, read as another running instance would.
    std::unique_ptr<PreferencesStore> committed() const
    {
        // A new instance on each call, so every read reflects the file at that moment and not a
        // cached value.
        return std::make_unique<PreferencesStore>(storePath());
    }

    void setString(const QString &key, const QString &value)
    {
        runTask(store().setString(key, value));
    }
    void signInAsAdministrator()
    {
        setString(PreferenceKeys::currentCashier, QStringLiteral("admin"));
    }

    // A small picture file in the test's folder.
    QString pictureFile(const QString &name) const
    {
        const QString path = m_dir.file(name);
        QFile file(path);
        // The path is returned even when the file could not be opened, and then no file stands
        // behind it.
        if (file.open(QIODevice::WriteOnly)) {
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::blue);
            file.write(pngBytes(image));
        }
        return path;
    }

    // Members are destroyed in reverse order, so the temporary folder outlives the log capture,
    // the printing record and the dialog.
    TempDir m_dir;
    LogCapture m_log;
    std::shared_ptr<RecordingPrintingService::Record> m_printing;
    StandInPowerShell m_dialog;
};

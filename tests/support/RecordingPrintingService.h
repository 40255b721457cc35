#pragma once

#include "core/Error.h"
#include "platform/PrintingService.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// Stands in for the operating system's printing service where a test is about what happens
// around a print, not about printers: it lists the printers it is given and keeps every job.
class RecordingPrintingService : public PrintingService
{
public:
    struct Job
    {
        QString printer;
        QString jobName;
        QByteArray bytes;
    };

    // What the service knows and does; shared with the test after installing.
    struct Record
    {
        QList<PrinterInfo> printers;
        QStringList failing; // printer addresses whose jobs fail
        QList<Job> jobs;
        int dialogs = 0;
        bool acceptDialog = true;
    };

    // Installs a service as the process's and hands back its record.
    static std::shared_ptr<Record> install(QList<PrinterInfo> printers = {})
    {
        auto record = std::make_shared<Record>();
        record->printers = std::move(printers);
        PrintingService::setInstance(std::make_unique<RecordingPrintingService>(record));
        return record;
    }

    explicit RecordingPrintingService(std::shared_ptr<Record> record) : m_record(std::move(record))
    {
    }

    QCoro::Task<QList<PrinterInfo>> listPrinters() override { co_return m_record->printers; }

    QCoro::Task<> directPrint(PrinterInfo printer, QString jobName, QPageLayout format,
                              LayoutCallback layout) override
    {
        if (m_record->failing.contains(printer.url)) {
            throw PosError(QStringLiteral("printer failed"));
        }
        m_record->jobs.append({printer.url, jobName, layout(format)});
        co_return;
    }

    QCoro::Task<bool> printDialog(QString jobName, LayoutCallback layout, QWidget *) override
    {
        ++m_record->dialogs;
        if (m_record->acceptDialog) {
            m_record->jobs.append({QString(), jobName, layout(nominalFormat())});
        }
        co_return m_record->acceptDialog;
    }

private:
    std::shared_ptr<Record> m_record;
};

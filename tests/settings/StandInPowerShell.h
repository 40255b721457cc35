#pragma once

#include "platform/FilePicker.h"
#include "support/TempDir.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <optional>

// The system's open-file dialog played by a `powershell` script put first on PATH: it answers
// the path it is given, or nothing as a cancelled dialog does.
class StandInPowerShell
{
public:
    StandInPowerShell() : m_path(qgetenv("PATH"))
    {
        FilePicker::setDialog(FilePicker::Dialog::PowerShell);
        qputenv("PATH", m_dir.path().toLocal8Bit() + ':' + m_path);
        answer(std::nullopt);
    }
    ~StandInPowerShell()
    {
        qputenv("PATH", m_path);
        FilePicker::setDialog(std::nullopt);
    }
    StandInPowerShell(const StandInPowerShell &) = delete;
    StandInPowerShell &operator=(const StandInPowerShell &) = delete;

    void answer(const std::optional<QString> &path)
    {
        QFile script(m_dir.file(QStringLiteral("powershell")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\n");
        if (path) {
            // The path travels in a file, so no quoting can change it.
            QFile answerFile(m_dir.file(QStringLiteral("answer")));
            ASSERT_TRUE(answerFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
            answerFile.write(path->toUtf8() + "\r\n");
            script.write("cat \"$(dirname \"$0\")/answer\"\n");
        }
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private:
    TempDir m_dir;
    QByteArray m_path;
};

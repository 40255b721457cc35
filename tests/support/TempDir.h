#pragma once

#include <QString>
#include <QTemporaryDir>

// A temporary folder that lives as long as the test; file() gives a path inside it.
class TempDir
{
public:
    TempDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const;

private:
    QTemporaryDir m_dir;
};

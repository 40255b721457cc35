/*
 * Puts the folder under the system temporary path with a unique name.
 */
#include "support/TempDir.h"

#include <QDir>

TempDir::TempDir() : m_dir(QDir::tempPath() + QStringLiteral("/general-pos-test-XXXXXX")) {}

QString TempDir::file(const QString &name) const
{
    return m_dir.filePath(name);
}

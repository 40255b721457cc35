/*
 * Test helpers giving the sample data folder fixed at build time, and whole-file reads and writes
 * through QFile.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>

inline QString sampleDir()
{
    return QStringLiteral(STORE_SERVER_SAMPLE_DIR);
}

inline std::string readFile(const QString &path)
{
    QFile file(path);
    /* A file that cannot be opened reads as an empty string, just like an empty file. */
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

#pragma once

#include <QDir>
#include <QString>
#include <QWidget>

// Saves what `widget` shows as the picture `name` when POS_PICTURES names a folder: the
// screenshot script runs a few tests with it set to keep the cases they show in the docs.
// Without it nothing is written.
inline void keepPicture(QWidget *widget, const QString &name)
{
    const QString folder = qEnvironmentVariable("POS_PICTURES");
    if (!folder.isEmpty() && widget != nullptr) {
        widget->grab().save(QDir(folder).filePath(name));
    }
}

#pragma once

#include "ui/Theme.h"

#include <QFont>
#include <QtGlobal>

// The sale screen's zoom factor (`ui_scale`): it scales every text of the screen and its dialogs,
// and the sizes that are marked as following it.
struct Zoom
{
    double factor = 1.0;

    int operator()(double size) const { return qRound(size * factor); }
    QFont font(double pixelSize, QFont::Weight weight = QFont::Normal) const
    {
        return Theme::font(qRound(pixelSize * factor), weight);
    }
};

#include "fonts/Fonts.h"

#include "core/DiagnosticLog.h"

#include <QFontDatabase>

namespace Fonts {

QStringList files()
{
    return {
        QStringLiteral(":/fonts/Tajawal-Regular.ttf"),
        QStringLiteral(":/fonts/Tajawal-Medium.ttf"),
        QStringLiteral(":/fonts/Tajawal-Bold.ttf"),
        QStringLiteral(":/fonts/Tajawal-Black.ttf"),
        QStringLiteral(":/fonts/NotoSansArabic-Regular.ttf"),
        QStringLiteral(":/fonts/NotoSansArabic-Bold.ttf"),
    };
}

bool load()
{
    static const bool loaded = [] {
        bool all = true;
        for (const QString &path : files()) {
            if (QFontDatabase::addApplicationFont(path) < 0) {
                logDiagnostic(QStringLiteral("Error loading font: "), path);
                all = false;
            }
        }
        return all;
    }();
    return loaded;
}

QFont font(int pixelSize, QFont::Weight weight)
{
    QFont f;
    // Listed, so that a letter Tajawal lacks comes from the face shipped for it rather than from
    // whatever the system has.
    f.setFamilies({family, fallbackFamily});
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

} // namespace Fonts

/*
 * Loads the toolkit's Arabic catalogue from the Qt translations directory into a translator owned
 * by the application and installs it, logging the folder and returning false when loading fails.
 */
#include "ui/QtTranslations.h"

#include "core/DiagnosticLog.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace QtTranslations {

bool installArabic(QCoreApplication &app)
{
    auto *translator = new QTranslator(&app);
    // "qt_ar" gathers the toolkit's modules (qtbase: widgets, dialogs, printing).
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // With prefix "qt" and separator "_", load() tries file names built from the locale's
    // languages, such as qt_ar, in that folder.
    if (!translator->load(QLocale(QLocale::Arabic), QStringLiteral("qt"), QStringLiteral("_"),
                          folder)) {
        logDiagnostic(QStringLiteral("The toolkit's Arabic texts are missing in: "), folder);
        // Deleted now instead of being left to its parent, the app.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace QtTranslations

#pragma once

class QCoreApplication;

namespace QtTranslations {

// Loads the toolkit's own Arabic texts (Debian's Qt 6 translation package), so that the print and
// file dialogs and the text fields' context menu read Arabic like the rest of the application.
// False when they are not installed; those texts then stay English.
bool installArabic(QCoreApplication &app);

} // namespace QtTranslations

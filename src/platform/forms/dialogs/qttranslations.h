// Qt's own texts in the user's language: the buttons of message boxes (Yes, No, OK), the file
// dialog and the other standard dialogs, from the translations Qt installs
// (/usr/share/qt6/translations, Debian's qt6-translations-l10n).
#pragma once

#include <QLocale>

namespace forms {

// Loads Qt's translations for locale into the running application, in place of any that this
// function loaded before. English (and the C locale) needs none. True when locale's texts are in
// force afterwards; false when no translation for it is installed (Qt's English texts show).
// Call on the user-interface thread once the application exists.
bool LoadQtTranslations(const QLocale& locale);

// The same for the user's locale as the language file is chosen by (LC_ALL, then LC_CTYPE,
// then LANG), so that Qt's texts and the tool's own speak one language.
bool LoadQtTranslations();

}  // namespace forms

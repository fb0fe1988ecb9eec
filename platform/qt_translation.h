// Qt's own texts in Finnish (the context menu of a field: "Kumoa", "Kopioi",
// "Liitä", ...), whatever the user's locale: the program's texts are Finnish
// in every locale, and Qt's must not stay English beside them. The
// translation is Qt's (qtbase_fi.qm, Debian's qt6-translations-l10n).
#pragma once

namespace light {

// Installs Qt's Finnish translation into the application; false when it
// cannot be loaded (Qt's texts then stay English).
bool installQtFinnish();

} // namespace light

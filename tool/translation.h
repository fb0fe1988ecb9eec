// The tool speaks the user's language through gettext. Its messages, the
// usage and every error line are English in the source and translated by the
// catalogues of po/; what it writes as data (the listed lines, CSV,
// OpenMetrics and metrics text) is never translated.
#pragma once

#include <libintl.h>
#include <string>

// gettext's markers: _ translates, N_ only marks a text for xgettext.
#define _(text) ::gettext(text)
#define N_(text) text

namespace light::tool {

// Takes the language from the environment (LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG) and binds the catalogues. They are looked for beside the executable
// first: in an installed or unpacked tree (bin/../share/locale, and from the
// plotter libexec/havakko/../../share/locale), then in the build tree that
// made it; otherwise in the installed locale directory.
void startTranslation();

// The text of a printf format, so that each message is one sentence to
// translate, whatever it holds.
[[gnu::format(printf, 1, 2)]] std::string message(const char* format, ...);

// Writes "havakko-log: " and the message as one line on standard error.
[[gnu::format(printf, 1, 2)]] void complain(const char* format, ...);

} // namespace light::tool

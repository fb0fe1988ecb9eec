// The program's lines on standard error and its command line's texts, in the
// user's language through gettext, from the same catalogues as havakko-log's
// (po/). The windows' texts are not these: they are Finnish in every locale.
#pragma once

#include <libintl.h>
#include <string>

// gettext's markers: _ translates, N_ only marks a text for xgettext.
#define _(text) ::gettext(text)
#define N_(text) text

namespace light {

// Takes the language of the messages from the environment (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG) and binds the catalogues: beside the program as
// installed or unpacked (libexec/havakko/../../share/locale), then in the
// build that made it, otherwise in the installed locale directory. Numbers and
// dates keep the C conventions.
void startMessages();

// The text of a printf format, so that each message is one sentence to
// translate, whatever it holds.
[[gnu::format(printf, 1, 2)]] std::string message(const char* format, ...);

// Writes "havakko: " and the text as one line on standard error.
void complain(const std::string& text);

} // namespace light

// The windows' fonts.
//
// The windows were laid out in MS Sans Serif at pixel heights. A form
// description stores point sizes only, so the windows set their fonts here.
#pragma once

#include <QFont>
#include <QLabel>
#include <QWidget>

namespace light {

// MS Sans Serif at the given pixel height. Where it is missing (always on
// Linux) a narrow sans-serif of the same height stands in, so that texts fit
// the controls they were laid out for.
QFont formFont(int pixels);

// Widens a control whose text the stand-in font makes wider than its place;
// never narrows it.
void fitTextWidth(QWidget* control);

// Makes a word-wrapped label tall enough for its lines at its width, where
// the stand-in font needs more of them; never shortens it.
void fitWrappedText(QLabel* label);

} // namespace light

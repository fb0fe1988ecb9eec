/*
 * Supplies the window font with its substitutes, and enlarges controls whose text needs more room
 * than their layout gave them.
 */
#include "platform/form_font.h"

namespace light {

QFont formFont(int pixels) {
    // The static's initialiser runs once, so repeated calls do not register the substitutes again.
    static const bool substituted = [] {
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("DejaVu Sans Condensed"),
                                    QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
        return true;
    }();
    (void)substituted;
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    return font;
}

void fitTextWidth(QWidget* control) {
    const int wanted = control->sizeHint().width();
    if (wanted > control->width())
        control->resize(wanted, control->height());
}

void fitWrappedText(QLabel* label) {
    // Where the height does not depend on the width this is -1, and the label keeps its size.
    const int wanted = label->heightForWidth(label->width());
    if (wanted > label->height())
        label->resize(label->width(), wanted);
}

} // namespace light

/*
 * Turns a joystick result code into the Finnish status line.
 */
#include "platform/joystick.h"

namespace light {

std::string statusText(unsigned code) {
    switch (code) {
    case JOYERR_NOERROR:
        return "Portti toimii";
    case MMSYSERR_NODRIVER:
        return "Ajuri puuttuu";
    case MMSYSERR_INVALPARAM:
    case JOYERR_PARMS:
        return "Tarkista joystickin asetukset";
    case JOYERR_UNPLUGGED:
        return "Joystick ei ole kytketty";
    default:
        // The number is kept in the text, so code 5 gives "Tuntematon vika: 5" and a line break.
        return "Tuntematon vika: " + std::to_string(code) + "\n";
    }
}

} // namespace light

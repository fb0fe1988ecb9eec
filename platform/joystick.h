// The joystick service: per joystick a result code and the X and Y readings.
//
// Two sensors hang on each joystick, one per axis; a reading is 0..65535.
#pragma once

#include <cstdint>
#include <string>

namespace light {

// Result codes of a joystick read.
inline constexpr unsigned JOYERR_NOERROR = 0;
inline constexpr unsigned MMSYSERR_NODRIVER = 6;
inline constexpr unsigned MMSYSERR_INVALPARAM = 11;
inline constexpr unsigned JOYERR_PARMS = 165;
inline constexpr unsigned JOYERR_UNPLUGGED = 167;

inline constexpr unsigned JOYSTICKID1 = 0;
inline constexpr unsigned JOYSTICKID2 = 1;

struct JOYINFO {
    std::uint32_t wXpos = 0;
    std::uint32_t wYpos = 0;
    std::uint32_t wZpos = 0;
    std::uint32_t wButtons = 0;
};

class JoystickSource {
public:
    virtual ~JoystickSource() = default;
    // Fills info for joystick id (0 or 1) and returns a result code.
    virtual unsigned joyGetPos(unsigned id, JOYINFO* info) = 0;
};

// The status text the main window shows for a result code (UTF-8).
std::string statusText(unsigned code);

} // namespace light

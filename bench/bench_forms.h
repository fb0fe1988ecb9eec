// What the window benchmarks share: a clock and joysticks under their
// control, the four windows as the program creates them, and the process's
// memory and time.
#pragma once

#include "platform/clock.h"
#include "platform/joystick.h"

#include <QString>
#include <cstdint>
#include <memory>

class TForm1;
class TForm2;
class TForm3;
class TForm4;

namespace bench {

// A clock that stands still at a given moment unless moved.
class FakeClock : public light::Clock {
public:
    light::TimeStamp now{30, 12, 0, 0};
    light::DateStamp date{2026, 15, 6};

    light::TimeStamp timeOfDay() override { return now; }
    light::DateStamp today() override { return date; }
    // Moves the clock on by a tick's 250 ms.
    void tick();
};

// Two joysticks that both answer, their readings sweeping across day and
// night so that the tick records, redraws and swaps pictures.
class SweepingJoysticks : public light::JoystickSource {
public:
    unsigned joyGetPos(unsigned id, light::JOYINFO* info) override;

private:
    std::uint32_t step_ = 0;
};

// The four windows in the order of start-up, with the globals Form1..Form4
// pointing at them; only the main window is shown.
struct Windows {
    Windows(light::JoystickSource* joysticks, light::Clock* clock, const QString& logPath,
            const QString& pictureDir);
    ~Windows();
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
    std::unique_ptr<TForm3> form3;
    std::unique_ptr<TForm4> form4;
};

// The directory of "sun.bmp" and "moon.bmp" in the source tree.
QString pictureDir();

// Resident memory of this process in bytes.
std::uint64_t residentBytes();

// Monotonic time in seconds.
double now();

} // namespace bench

// What the window benchmarks share: joysticks under their control (the
// clock is the tests' own, support::FakeClock), the four windows as the
// program creates them, and the process's memory and time.
#pragma once

#include "log/stamps.h"
#include "platform/clock.h"
#include "platform/joystick.h"
#include "support/fakes.h"

#include <QString>
#include <cstdint>
#include <memory>

class TForm1;
class TForm2;
class TForm3;
class TForm4;

namespace bench {

// The benchmarks' today, after every date of a generated log.
inline constexpr light::DateStamp kToday{.year = 2026, .day = 15, .month = 6};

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

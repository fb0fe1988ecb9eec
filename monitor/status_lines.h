// The view of a headless run: what the main window would show of the
// joysticks, as lines on standard error (the journal, under the service).
//
// One line when the run begins, naming the joysticks and the log (or saying
// that the log cannot be written, so nothing is recorded), and one line each
// time a joystick's state changes, with the main window's words for it
// ("Portti toimii", "Joystick ei ole kytketty", ...): a state that holds is
// not repeated, so a joystick that stays away costs one line.
#pragma once

#include "monitor/monitor.h"

#include <array>
#include <functional>
#include <string>

namespace light {

class StatusLines : public TickView {
public:
    using Writer = std::function<void(const std::string& line)>;

    // The joysticks' paths by id; without a writer the lines go to standard
    // error through complain().
    StatusLines(std::array<std::string, 2> joysticks, Writer write = {});

    // The first line: what the monitor records, and where.
    void begin(const Monitor& monitor);

    void tickBegan(const TimeStamp&) override {}
    void joystickRead(unsigned id, unsigned code, const JOYINFO& info) override;
    void tickEnded() override {}

private:
    void write(const std::string& line) const;

    std::array<std::string, 2> joysticks_;
    Writer write_;
    std::array<std::string, 2> shown_; // the state last written, by joystick
};

} // namespace light

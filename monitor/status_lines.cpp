#include "monitor/status_lines.h"

#include "platform/messages.h"

#include <utility>

namespace light {

StatusLines::StatusLines(std::array<std::string, 2> joysticks, Writer write)
    : joysticks_(std::move(joysticks)), write_(std::move(write)) {}

void StatusLines::begin(const Monitor& monitor) {
    if (monitor.recordingMark().held())
        write(message(_("recording the joysticks %s and %s into %s"), joysticks_[0].c_str(),
                      joysticks_[1].c_str(), monitor.logPath().c_str()));
    else
        write(message(_("cannot write the log %s: nothing is recorded, the joysticks are read "
                        "all the same"),
                      monitor.logPath().c_str()));
}

void StatusLines::joystickRead(unsigned id, unsigned code, const JOYINFO&) {
    if (id >= joysticks_.size())
        return;
    std::string state = statusText(code);
    // "Tuntematon vika: %u" ends with a line break in the window.
    while (!state.empty() && state.back() == '\n')
        state.pop_back();
    if (state == shown_[id])
        return;
    shown_[id] = state;
    // TRANSLATORS: the joystick's number (1 or 2), its path, and its state
    // in the main window's Finnish words.
    write(message(_("joystick %u (%s): %s"), id + 1, joysticks_[id].c_str(), state.c_str()));
}

void StatusLines::write(const std::string& line) const {
    if (write_)
        write_(line);
    else
        complain(line);
}

} // namespace light

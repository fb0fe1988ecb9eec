// The joystick service on Linux: the kernel's joystick devices.
//
// Joystick 0 is /dev/input/js0, joystick 1 /dev/input/js1. Only open() and
// read() are used on the nodes, so a FIFO of js_event records can stand in
// for a device.
#pragma once

#include "joystick.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace light {

// Maps an axis value -32767..32767 linearly onto 0..65535 with both ends
// exact; values outside the range are clamped.
std::uint16_t axisToReading(std::int32_t axis);

// One joystick node, opened non-blocking on demand.
class JoystickDevice {
public:
    explicit JoystickDevice(std::string path);
    ~JoystickDevice();
    JoystickDevice(const JoystickDevice&) = delete;
    JoystickDevice& operator=(const JoystickDevice&) = delete;

    // Drains every waiting event and returns a result code; on success info
    // holds the latest X and Y readings.
    unsigned poll(JOYINFO* info);

private:
    void close();

    std::string path_;
    int fd_ = -1;
    std::uint16_t x_ = 32768, y_ = 32768;
    unsigned char partial_[8];  // the start of an event a read cut short
    std::size_t partialLength_ = 0;
};

class LinuxJoysticks : public JoystickSource {
public:
    LinuxJoysticks(std::string first = "/dev/input/js0", std::string second = "/dev/input/js1");
    unsigned joyGetPos(unsigned id, JOYINFO* info) override;

private:
    JoystickDevice devices_[2];
};

} // namespace light

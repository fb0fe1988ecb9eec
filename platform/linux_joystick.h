// The joystick service on Linux: the kernel's joystick devices.
//
// Joystick 0 is /dev/input/js0, joystick 1 /dev/input/js1. Only open(),
// read() and close() are used on the nodes, so a FIFO of js_event records
// can stand in for a device.
#pragma once

#include "joystick.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace light {

// Maps an axis value -32767..32767 linearly onto 0..65535, rounded to the
// nearest reading, with both ends exact; values outside the range are
// clamped. The centre, 0, gives 32768.
std::uint16_t axisToReading(std::int32_t axis);

// One joystick node, opened non-blocking on demand.
//
// Each poll reads every event waiting on the node and keeps the latest value
// of axis 0 (X) and axis 1 (Y); the events the driver sends at open (flagged
// init) count like any other, buttons and other axes are ignored. Until an
// axis has reported, its reading is the centre.
//
// Result codes: 0 the node answers; 167 no node, or the joystick went away
// (a read gives end of file or ENODEV); 6 the node has no driver behind it
// (ENXIO, ENODEV at open); 165 permission denied; 11 any other failure. On
// any failure the node is closed and both readings go back to the centre; the
// next poll opens it again, so a joystick plugged back in works at once.
class JoystickDevice {
public:
    explicit JoystickDevice(std::string path);
    ~JoystickDevice();
    JoystickDevice(const JoystickDevice&) = delete;
    JoystickDevice& operator=(const JoystickDevice&) = delete;

    // Drains every waiting event and returns a result code; on success info
    // holds the latest X and Y readings (Z and buttons 0), on failure info is
    // left as it was.
    unsigned poll(JOYINFO* info);

private:
    static constexpr std::size_t eventSize = 8; // sizeof(js_event)

    unsigned open();
    unsigned drain();
    void take(const unsigned char* event);
    void close();

    std::string path_;
    int fd_ = -1;
    std::uint16_t x_, y_;
    // The start of an event a read cut short; the next read completes it.
    unsigned char partial_[eventSize] = {};
    std::size_t partialLength_ = 0;
};

// Both joysticks of the program.
class LinuxJoysticks : public JoystickSource {
public:
    explicit LinuxJoysticks(std::string first = "/dev/input/js0",
                            std::string second = "/dev/input/js1");
    // Joystick ids other than 0 and 1 give 165, a null info 11.
    unsigned joyGetPos(unsigned id, JOYINFO* info) override;

private:
    JoystickDevice devices_[2];
};

} // namespace light

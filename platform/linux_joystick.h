// The joystick service on Linux: the kernel's joystick devices.
//
// Joystick 0 is /dev/input/js0, joystick 1 /dev/input/js1, unless the program
// names other nodes. Only open(), flock(), read() and close() are used on the
// nodes, so a FIFO of js_event records can stand in for a device.
#pragma once

#include "joystick.h"
#include "log/recording_lock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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
// (ENXIO, ENODEV at open); 165 permission denied, or the node claimed by a
// monitor that records another log (see claimFor); 11 any other failure. On
// any failure the node is closed and both readings go back to the centre; the
// next poll opens it again, so a joystick plugged back in works at once.
//
// A headless monitor (the service) and a windowed one that read one joystick
// into two logs would leave two logs of the same sensors that disagree. So a
// device given a recording mark claims its node while the mark is held, with
// a flock() on the node it reads (the kernel drops it with the descriptor,
// also when the program is killed): a headless monitor's claim is exclusive,
// a windowed one's shared, so windowed monitors share a joystick among
// themselves as they always have, and a headless one has it to itself. A node
// claimed against this one is read all the same when the other monitor
// records the same log too (two copies of the program on one log); otherwise
// the poll answers 165 and reads nothing, until the other lets go. A claim
// not taken is tried again at every poll.
//
// A node that cannot be opened for lack of permission, and a node claimed for
// another log, are each told once through the reporter until the node has
// been read again: one line naming the node, its group and what to do.
class JoystickDevice {
public:
    using Reporter = std::function<void(const std::string& line)>;

    // Without a reporter, the lines go to standard error.
    explicit JoystickDevice(std::string path, Reporter report = {});
    ~JoystickDevice();
    JoystickDevice(const JoystickDevice&) = delete;
    JoystickDevice& operator=(const JoystickDevice&) = delete;

    enum class Claim { shared, exclusive };
    // Claims the node while mark is held (see above); null: never claims.
    void claimFor(const RecordingLock* mark, Claim kind) {
        mark_ = mark;
        kind_ = kind;
    }

    // Drains every waiting event and returns a result code; on success info
    // holds the latest X and Y readings (Z and buttons 0), on failure info is
    // left as it was.
    unsigned poll(JOYINFO* info);

    const std::string& path() const { return path_; }

private:
    static constexpr std::size_t eventSize = 8; // sizeof(js_event)
    enum class Told { nothing, permission, claimed };

    unsigned open();
    // Whether this program may read the open node: claimed by it, or by a
    // monitor of the same log.
    bool mayRead();
    unsigned drain();
    void take(const unsigned char* event);
    void close();
    void tell(Told what, const std::string& line);

    std::string path_;
    Reporter report_;
    const RecordingLock* mark_ = nullptr;
    Claim kind_ = Claim::shared;
    int fd_ = -1;
    bool claimed_ = false;
    Told told_ = Told::nothing;
    std::uint16_t x_, y_;
    // The start of an event a read cut short; the next read completes it.
    unsigned char partial_[eventSize] = {};
    std::size_t partialLength_ = 0;
};

inline constexpr const char* kFirstJoystick = "/dev/input/js0";
inline constexpr const char* kSecondJoystick = "/dev/input/js1";

// The line that tells why the node at path cannot be read for lack of
// permission: the group that owns it and its mode (an empty group when the
// node cannot be looked at), and what the user who runs the program can do:
// join that group where the group may read the node.
std::string permissionLine(const std::string& path, const std::string& group, unsigned mode,
                           const std::string& user);

// Both joysticks of the program.
class LinuxJoysticks : public JoystickSource {
public:
    explicit LinuxJoysticks(std::string first = kFirstJoystick,
                            std::string second = kSecondJoystick,
                            JoystickDevice::Reporter report = {});
    // Joystick ids other than 0 and 1 give 165, a null info 11.
    unsigned joyGetPos(unsigned id, JOYINFO* info) override;
    // Both claim their nodes while mark is held (JoystickDevice::claimFor).
    void claimFor(const RecordingLock* mark, JoystickDevice::Claim kind);
    const std::string& path(unsigned id) const { return devices_[id].path(); }

private:
    JoystickDevice devices_[2];
};

} // namespace light

/*
 * Turns the kernel's stream of joystick events into the current position of two axes per device. A
 * poll opens the node if needed, drains the waiting events through take, which updates the stored
 * readings, and copies these out only on success. The descriptor, the readings and a cut-off
 * event's bytes live on between polls, and close resets them together.
 */
#include "platform/linux_joystick.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <linux/joystick.h>
#include <unistd.h>

namespace light {

static_assert(sizeof(js_event) == 8, "js_event is 8 bytes on every Linux ABI");

std::uint16_t axisToReading(std::int32_t axis) {
    if (axis <= -32767)
        return 0;
    if (axis >= 32767)
        return 65535;
    // 0..65534 onto 0..65535, rounded to nearest.
    const std::int64_t offset = std::int64_t{axis} + 32767;
    // Adding half the divisor rounds to nearest: axis 0 gives 32767 * 65535 + 32767 = 2147418112,
    // and divided by 65534 that is 32768. The product can exceed 32 signed bits, hence the 64-bit
    // offset.
    return static_cast<std::uint16_t>((offset * 65535 + 32767) / 65534);
}

JoystickDevice::JoystickDevice(std::string path)
    : path_(std::move(path)), x_(axisToReading(0)), y_(axisToReading(0)) {}

JoystickDevice::~JoystickDevice() {
    close();
}

unsigned JoystickDevice::poll(JOYINFO* info) {
    if (fd_ < 0) {
        const unsigned code = open();
        if (code != JOYERR_NOERROR)
            return code;
    }
    const unsigned code = drain();
    if (code != JOYERR_NOERROR)
        return code;
    info->wXpos = x_;
    info->wYpos = y_;
    info->wZpos = 0;
    info->wButtons = 0;
    return JOYERR_NOERROR;
}

unsigned JoystickDevice::open() {
    do {
        fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ >= 0)
        return JOYERR_NOERROR;
    switch (errno) {
    case ENOENT:
    case ENOTDIR:
        return JOYERR_UNPLUGGED;
    case ENXIO:
    case ENODEV:
        return MMSYSERR_NODRIVER;
    case EACCES:
    case EPERM:
        return JOYERR_PARMS;
    default:
        return MMSYSERR_INVALPARAM;
    }
}

unsigned JoystickDevice::drain() {
    constexpr std::size_t batch = 64;
    // A writer that never pauses must not hold the tick forever: after this
    // many full reads the poll answers with what it has.
    constexpr int maxReads = 256;
    unsigned char buffer[eventSize * batch];
    for (int reads = 0; reads < maxReads; ++reads) {
        // Bytes kept from the last read go in front, so that the new ones complete their event.
        std::memcpy(buffer, partial_, partialLength_);
        const ssize_t n = ::read(fd_, buffer + partialLength_, sizeof buffer - partialLength_);
        if (n > 0) {
            const std::size_t total = partialLength_ + static_cast<std::size_t>(n);
            // With 20 bytes in hand, 16 are taken as two events and 4 are kept.
            const std::size_t whole = total - total % eventSize;
            for (std::size_t at = 0; at < whole; at += eventSize)
                take(buffer + at);
            partialLength_ = total - whole;
            std::memcpy(partial_, buffer + whole, partialLength_);
            continue;
        }
        // The kept part is shorter than one event, so the read always asks for some bytes and 0
        // can only mean end of file.
        if (n == 0) { // the writer is gone
            close();
            return JOYERR_UNPLUGGED;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return JOYERR_NOERROR;
        // The code is chosen before close, which may change errno.
        const unsigned code = errno == ENODEV ? JOYERR_UNPLUGGED : MMSYSERR_INVALPARAM;
        close();
        return code;
    }
    return JOYERR_NOERROR;
}

void JoystickDevice::take(const unsigned char* bytes) {
    js_event event;
    std::memcpy(&event, bytes, sizeof event);
    // Masking the init flag lets the state sent at open pass as ordinary axis events.
    if ((event.type & ~JS_EVENT_INIT) != JS_EVENT_AXIS)
        return;
    if (event.number == 0)
        x_ = axisToReading(event.value);
    else if (event.number == 1)
        y_ = axisToReading(event.value);
}

void JoystickDevice::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    // A fragment from the old descriptor would shift every event read from the next one.
    partialLength_ = 0;
    x_ = y_ = axisToReading(0);
}

LinuxJoysticks::LinuxJoysticks(std::string first, std::string second)
    : devices_{JoystickDevice(std::move(first)), JoystickDevice(std::move(second))} {}

unsigned LinuxJoysticks::joyGetPos(unsigned id, JOYINFO* info) {
    // This check also keeps id within the two-element array.
    if (id > JOYSTICKID2)
        return JOYERR_PARMS;
    if (info == nullptr)
        return MMSYSERR_INVALPARAM;
    return devices_[id].poll(info);
}

} // namespace light

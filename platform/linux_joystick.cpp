/*
 * Reads two joystick device nodes without blocking and keeps the latest X and Y of each. A poll
 * opens the node if it is closed, settles whether this program may read it beside other monitors,
 * then takes in all waiting events and answers with the last values. Failures become result codes,
 * and the next poll tries again, so a joystick that comes back is picked up by itself. Refusals
 * are also told in words, once for as long as they last.
 */
#include "platform/linux_joystick.h"

#include "platform/messages.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/joystick.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace light {

namespace {

std::string groupName(gid_t gid) {
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    // The name lies in the local buffer and is copied into the returned string before that goes. A
    // group without an entry is given by its number.
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->gr_name;
    return std::to_string(gid);
}

std::string userName() {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // The effective user is the one whose rights decide whether the node opens.
    const uid_t uid = ::geteuid();
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(uid);
}

std::string permissionLineFor(const std::string& path) {
    struct stat st {};
    // When even stat fails, the empty group makes permissionLine speak of the folder too.
    if (::stat(path.c_str(), &st) != 0)
        return permissionLine(path, {}, 0, userName());
    // The mask drops the file type bits: 020660 becomes 0660.
    return permissionLine(path, groupName(st.st_gid), st.st_mode & 07777, userName());
}

} // namespace

// Picks the advice that can help: with no group known, access to node and folder; with mode 0600,
// access to the node, since the group cannot read it; with mode 0660, joining the group.
std::string permissionLine(const std::string& path, const std::string& group, unsigned mode,
                           const std::string& user) {
    if (group.empty())
        return message(_("no permission to read the joystick %s: give the user %s read access to "
                         "it and to its folder, then start havakko again"),
                       path.c_str(), user.c_str());
    // Its group may not read it either: membership would not help.
    if ((mode & S_IRGRP) == 0)
        // TRANSLATORS: the node, its group, its mode, the user.
        return message(_("no permission to read the joystick %s (group %s, mode %04o): give the "
                         "user %s read access to it (a udev rule, or the mode of the node), then "
                         "start havakko again"),
                       path.c_str(), group.c_str(), mode, user.c_str());
    // TRANSLATORS: the node, its group, its mode, the user, the group; then
    // the command, with the user and the group again.
    return message(_("no permission to read the joystick %s (group %s, mode %04o): add the user "
                     "%s to the group %s (sudo adduser %s %s), then start havakko again"),
                   path.c_str(), group.c_str(), mode, user.c_str(), group.c_str(), user.c_str(),
                   group.c_str());
}

static_assert(sizeof(js_event) == 8, "js_event is 8 bytes on every Linux ABI");

// Maps -32767..32767 onto the full range of a reading; -32768 also gives 0. The centre, axis 0,
// has offset 32767 and gives 32768. The product can reach about 4.29 thousand million, too much
// for a signed 32-bit number, hence the 64-bit offset.
std::uint16_t axisToReading(std::int32_t axis) {
    if (axis <= -32767)
        return 0;
    if (axis >= 32767)
        return 65535;
    // 0..65534 onto 0..65535, rounded to nearest.
    const std::int64_t offset = std::int64_t{axis} + 32767;
    return static_cast<std::uint16_t>((offset * 65535 + 32767) / 65534);
}

JoystickDevice::JoystickDevice(std::string path, Reporter report)
    : path_(std::move(path)), report_(std::move(report)), x_(axisToReading(0)),
      y_(axisToReading(0)) {}

JoystickDevice::~JoystickDevice() {
    close();
}

// Fills info only on success; on any other code it is left as it was.
unsigned JoystickDevice::poll(JOYINFO* info) {
    if (fd_ < 0) {
        const unsigned code = open();
        if (code != JOYERR_NOERROR)
            return code;
    }
    if (!mayRead()) {
        // Closing makes the next poll open the node and ask for the claim afresh.
        close();
        tell(Told::claimed,
             message(_("the joystick %s is read by another monitor, which records another log: "
                       "nothing is recorded from it here until that monitor ends (the service "
                       "ends with sudo systemctl stop havakko)"),
                     path_.c_str()));
        return JOYERR_PARMS;
    }
    const unsigned code = drain();
    if (code != JOYERR_NOERROR)
        return code;
    // Only a successful poll clears this, so a refusal that comes back after one is told again.
    told_ = Told::nothing;
    info->wXpos = x_;
    info->wYpos = y_;
    info->wZpos = 0;
    info->wButtons = 0;
    return JOYERR_NOERROR;
}

unsigned JoystickDevice::open() {
    // A signal during the open is no failure of the device, so the call is repeated.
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
        tell(Told::permission, permissionLineFor(path_));
        return JOYERR_PARMS;
    default:
        return MMSYSERR_INVALPARAM;
    }
}

// Settles whether the node may be read while this program records. The claim is a lock on the open
// node, tried without waiting so that the tick is not held up. If another holder refuses it, the
// mark's recordedByAnother() decides; reading then goes on with claimed_ still false, and each
// later poll tries for the lock again.
bool JoystickDevice::mayRead() {
    if (mark_ == nullptr || !mark_->held()) {
        // Recording nothing, this program keeps no one from the node.
        if (claimed_)
            ::flock(fd_, LOCK_UN);
        claimed_ = false;
        return true;
    }
    if (claimed_)
        return true;
    if (::flock(fd_, (kind_ == Claim::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
        claimed_ = true;
        return true;
    }
    // A node that cannot be locked at all keeps no one from it either.
    return errno != EWOULDBLOCK || mark_->recordedByAnother();
}

void JoystickDevice::tell(Told what, const std::string& line) {
    if (told_ == what)
        return;
    told_ = what;
    if (report_)
        report_(line);
    else
        complain(line);
}

// Reads until the node has nothing more to give, so the readings are those of the newest events.
// An empty queue is success: a joystick at rest sends nothing and keeps its last values.
unsigned JoystickDevice::drain() {
    constexpr std::size_t batch = 64;
    // A writer that never pauses must not hold the tick forever: after this
    // many full reads the poll answers with what it has.
    constexpr int maxReads = 256;
    unsigned char buffer[eventSize * batch];
    for (int reads = 0; reads < maxReads; ++reads) {
        // The start of an event cut off by the previous read goes in front, so the new bytes
        // complete it.
        std::memcpy(buffer, partial_, partialLength_);
        const ssize_t n = ::read(fd_, buffer + partialLength_, sizeof buffer - partialLength_);
        if (n > 0) {
            const std::size_t total = partialLength_ + static_cast<std::size_t>(n);
            // With an eventSize of 8, a total of 20 bytes gives two whole events (16 bytes) and
            // leaves 4 for the next read.
            const std::size_t whole = total - total % eventSize;
            for (std::size_t at = 0; at < whole; at += eventSize)
                take(buffer + at);
            partialLength_ = total - whole;
            std::memcpy(partial_, buffer + whole, partialLength_);
            continue;
        }
        if (n == 0) { // the writer is gone
            close();
            return JOYERR_UNPLUGGED;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return JOYERR_NOERROR;
        // The code is chosen before close(), which may change errno.
        const unsigned code = errno == ENODEV ? JOYERR_UNPLUGGED : MMSYSERR_INVALPARAM;
        close();
        return code;
    }
    return JOYERR_NOERROR;
}

void JoystickDevice::take(const unsigned char* bytes) {
    js_event event;
    std::memcpy(&event, bytes, sizeof event);
    // The driver reports the state at opening as events with the INIT bit set. Masking it lets
    // them set the readings like real movements; buttons are dropped here and further axes below.
    if ((event.type & ~JS_EVENT_INIT) != JS_EVENT_AXIS)
        return;
    if (event.number == 0)
        x_ = axisToReading(event.value);
    else if (event.number == 1)
        y_ = axisToReading(event.value);
}

// Forgets all that belonged to the open node. The lock goes with the descriptor, and leftover
// bytes would shift every event of the next stream. Both readings return to the centre, 32768,
// until new events come. Calling it on a closed node does no harm.
void JoystickDevice::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    claimed_ = false;
    partialLength_ = 0;
    x_ = y_ = axisToReading(0);
}

LinuxJoysticks::LinuxJoysticks(std::string first, std::string second,
                               JoystickDevice::Reporter report)
    : devices_{JoystickDevice(std::move(first), report),
               JoystickDevice(std::move(second), report)} {}

void LinuxJoysticks::claimFor(const RecordingLock* mark, JoystickDevice::Claim kind) {
    for (JoystickDevice& device : devices_)
        device.claimFor(mark, kind);
}

unsigned LinuxJoysticks::joyGetPos(unsigned id, JOYINFO* info) {
    // The id is the index into the two devices, so anything above 1 is turned away before it is
    // used.
    if (id > JOYSTICKID2)
        return JOYERR_PARMS;
    if (info == nullptr)
        return MMSYSERR_INVALPARAM;
    return devices_[id].poll(info);
}

} // namespace light

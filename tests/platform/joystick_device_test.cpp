// The joystick layer fed from a FIFO of js_event records in place of a device.
#include "platform/linux_joystick.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/joystick.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using light::axisToReading;
using light::JOYINFO;
using light::JoystickDevice;

// What an axis at 0 reads, and also an axis that has not reported yet.
constexpr std::uint32_t centre = 32768;

// The init flag is added to the axis type, as the kernel does for the events that tell the state
// when a joystick is opened.
js_event axis(std::uint8_t number, std::int16_t value, bool init = false) {
    js_event e{};
    e.type = JS_EVENT_AXIS | (init ? JS_EVENT_INIT : 0);
    e.number = number;
    e.value = value;
    return e;
}

js_event button(std::uint8_t number, std::int16_t value) {
    js_event e{};
    e.type = JS_EVENT_BUTTON;
    e.number = number;
    e.value = value;
    return e;
}

// Gives each test a fresh directory with a FIFO in it, and the test plays the driver through the
// writer. A writer must be open by the time of a poll for the poll to succeed; closing it is how a
// test unplugs the joystick.
class JoystickDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/joystick-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        fifo = dir + "/js0";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    }
    void TearDown() override {
        closeWriter();
        std::filesystem::remove_all(dir);
    }

    // Read-write, so the writer can open before the device does and never
    // blocks; the device sees it as the one writer.
    void openWriter() {
        closeWriter();
        writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(writer, 0) << std::strerror(errno);
    }
    void closeWriter() {
        if (writer >= 0)
            ::close(writer);
        // -1 means no writer, which lets openWriter and TearDown call this whether or not one is
        // open.
        writer = -1;
    }
    // The writer does not block, so a full pipe shows up here as a short or failed write and not
    // as a hang.
    void writeBytes(const void* bytes, std::size_t size) {
        ASSERT_EQ(::write(writer, bytes, size), static_cast<ssize_t>(size));
    }
    void send(const std::vector<js_event>& events) {
        writeBytes(events.data(), events.size() * sizeof(js_event));
    }

    // Polls and expects success with the given readings.
    void expectReadings(JoystickDevice& device, std::uint32_t x, std::uint32_t y) {
        JOYINFO info;
        ASSERT_EQ(device.poll(&info), light::JOYERR_NOERROR);
        EXPECT_EQ(info.wXpos, x);
        EXPECT_EQ(info.wYpos, y);
        // Z and the buttons are expected to stay 0 even after a test has sent a button press.
        EXPECT_EQ(info.wZpos, 0u);
        EXPECT_EQ(info.wButtons, 0u);
    }
    unsigned pollCode(JoystickDevice& device) {
        JOYINFO info;
        return device.poll(&info);
    }

    std::string dir, fifo;
    int writer = -1;
};

TEST_F(JoystickDeviceTest, CentreUntilAnAxisReportsThenInitEventsGiveTheState) {
    openWriter();
    JoystickDevice device(fifo);
    expectReadings(device, centre, centre);
    send({axis(0, -32767, true), axis(1, 32767, true), button(0, 1)});
    expectReadings(device, 0, 65535);
    // No news keeps the last state.
    expectReadings(device, 0, 65535);
}

TEST_F(JoystickDeviceTest, DrainsEverythingWaitingAndTheLatestWins) {
    openWriter();
    std::vector<js_event> events;
    for (int i = 0; i < 3000; ++i) // more than one read's worth
        events.push_back(axis(i % 2, static_cast<std::int16_t>(i - 1500)));
    // The loop leaves the axes at 1498 and 1499, so a poll that stopped early could not give the
    // readings for 1000 and -1000.
    events.push_back(axis(0, 1000));
    events.push_back(axis(1, -1000));
    // Neither other axes nor buttons move the readings.
    events.push_back(axis(2, 32767));
    events.push_back(axis(3, -32767));
    events.push_back(button(0, 1));
    events.push_back(button(1, 1));
    // Sent before the device exists: the writer can read too, so the FIFO keeps the data. The 3006
    // events of 8 bytes make 24048 bytes, well within the usual 64 KiB of a pipe.
    send(events);
    JoystickDevice device(fifo);
    expectReadings(device, axisToReading(1000), axisToReading(-1000));
}

TEST_F(JoystickDeviceTest, WriterGoneIsUnpluggedAndANewWriterRecovers) {
    openWriter();
    JoystickDevice device(fifo);
    send({axis(0, 32767), axis(1, 32767)});
    expectReadings(device, 65535, 65535);

    closeWriter();
    // A FIFO without a writer reads as end of file, while one with a writer but no data gives
    // EAGAIN; the first means unplugged, the second no news.
    EXPECT_EQ(pollCode(device), light::JOYERR_UNPLUGGED);
    // Until a writer comes the node is opened again and found empty.
    EXPECT_EQ(pollCode(device), light::JOYERR_UNPLUGGED);

    openWriter();
    // The plugged-back joystick starts from the centre, not from the old state.
    send({axis(1, -32767, true)});
    // X was 65535 before the unplugging and has not reported since, so centre shows that the old
    // value is gone.
    expectReadings(device, centre, 0);
    send({axis(0, 0)});
    expectReadings(device, axisToReading(0), 0);
}

TEST_F(JoystickDeviceTest, FifoThatNeverHadAWriterIsUnplugged) {
    // A FIFO that never had a writer reads as end of file: not plugged in.
    JoystickDevice device(fifo);
    EXPECT_EQ(pollCode(device), light::JOYERR_UNPLUGGED);
    openWriter();
    expectReadings(device, centre, centre);
}

TEST_F(JoystickDeviceTest, TornEventIsCompletedByTheNextRead) {
    openWriter();
    JoystickDevice device(fifo);
    const js_event first = axis(0, 32767);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&first);
    // Three of the event's eight bytes end inside its time field, so there is no value to use yet
    // and the poll still succeeds with the old state.
    writeBytes(bytes, 3);
    expectReadings(device, centre, centre);
    writeBytes(bytes + 3, sizeof first - 3);
    expectReadings(device, 65535, centre);

    // Torn again at a different point, with whole events after it.
    const js_event second = axis(1, -32767);
    const auto* more = reinterpret_cast<const unsigned char*>(&second);
    // Only the last byte, the axis number, is missing.
    writeBytes(more, 7);
    expectReadings(device, 65535, centre);
    writeBytes(more + 7, 1);
    // The missing byte and two whole events now wait together. If the device lost its place in the
    // torn event, these two would be read out of step; in step, the later value 1 replaces -32767
    // on axis 1.
    send({axis(0, -32767), axis(1, 1)});
    expectReadings(device, 0, axisToReading(1));
}

TEST_F(JoystickDeviceTest, NodeProblemsGiveTheirCodes) {
    JoystickDevice missing(dir + "/js1");
    EXPECT_EQ(pollCode(missing), light::JOYERR_UNPLUGGED);
    // A path that runs through the FIFO as if it were a directory fails with ENOTDIR, and counts
    // as unplugged just like a missing node.
    JoystickDevice underFile(fifo + "/js0");
    EXPECT_EQ(pollCode(underFile), light::JOYERR_UNPLUGGED);
    // A directory exists but cannot be read as a device (EISDIR), so it gets a different code from
    // an absent node.
    JoystickDevice directory(dir);
    EXPECT_EQ(pollCode(directory), light::MMSYSERR_INVALPARAM);
}

TEST_F(JoystickDeviceTest, NodeWithoutDriverIsNoDriver) {
    // Major 240 is left for local use, so no driver answers it.
    const std::string node = dir + "/js9";
    // Making a device node takes privileges that an ordinary user lacks, hence a skip and not a
    // failure.
    if (mknod(node.c_str(), S_IFCHR | 0600, makedev(240, 0)) != 0)
        GTEST_SKIP() << "cannot create a device node here: " << std::strerror(errno);
    struct statvfs fs {};
    // On a nodev mount the open is refused before a driver is looked for, so the result would say
    // nothing about a missing one.
    if (statvfs(dir.c_str(), &fs) == 0 && (fs.f_flag & ST_NODEV))
        GTEST_SKIP() << "device nodes are disabled on this file system";
    JoystickDevice device(node);
    EXPECT_EQ(pollCode(device), light::MMSYSERR_NODRIVER);
}

// A node the user may not read answers 165, and one line says so once, with
// the node's path, its group and mode, and what to do; again only after the
// node was read in between.
TEST_F(JoystickDeviceTest, PermissionDeniedIsBadSettingsToldOnce) {
    // Root may open anything: ask from a child that gives up root.
    ASSERT_EQ(chmod(dir.c_str(), 0711), 0);
    const bool root = geteuid() == 0;
    const mode_t mode = root ? 0640 : 0;
    ASSERT_EQ(chmod(fifo.c_str(), mode), 0);
    int lines[2];
    ASSERT_EQ(pipe(lines), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(lines[0]);
        if (root && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(255);
        JoystickDevice device(fifo, [&](const std::string& line) {
            const std::string out = line + "\n";
            (void)!::write(lines[1], out.data(), out.size());
        });
        JOYINFO info;
        unsigned code = 0;
        for (int i = 0; i < 3; ++i)
            code = device.poll(&info);
        _exit(static_cast<int>(code));
    }
    ::close(lines[1]);
    std::string told;
    char buffer[512];
    for (ssize_t n; (n = ::read(lines[0], buffer, sizeof buffer)) > 0;)
        told.append(buffer, static_cast<std::size_t>(n));
    ::close(lines[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 255)
        GTEST_SKIP() << "cannot give up root here";
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(light::JOYERR_PARMS));
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    EXPECT_NE(told.find(fifo + " (group "), std::string::npos) << told;
    EXPECT_NE(told.find(root ? "mode 0640" : "mode 0000"), std::string::npos) << told;
    if (root) {
        EXPECT_NE(told.find("sudo adduser "), std::string::npos) << told;
    }
}

TEST(PermissionLine, NamesTheNodeItsGroupAndTheCommand) {
    EXPECT_EQ(light::permissionLine("/dev/input/js0", "input", 0660, "havakko"),
              "no permission to read the joystick /dev/input/js0 (group input, mode 0660): add "
              "the user havakko to the group input (sudo adduser havakko input), then start "
              "havakko again");
    EXPECT_EQ(light::permissionLine("/dev/input/js0", "input", 0600, "havakko"),
              "no permission to read the joystick /dev/input/js0 (group input, mode 0600): give "
              "the user havakko read access to it (a udev rule, or the mode of the node), then "
              "start havakko again");
    EXPECT_EQ(light::permissionLine("/dev/input/js0", "", 0, "havakko"),
              "no permission to read the joystick /dev/input/js0: give the user havakko read "
              "access to it and to its folder, then start havakko again");
}

// Two monitors on one joystick: one recording mark per log.
class JoystickClaimTest : public JoystickDeviceTest {
protected:
    struct Log {
        int fd = -1;
        light::RecordingLock mark;
        explicit Log(const std::string& path) {
            fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
            mark.hold(fd);
        }
        ~Log() {
            mark.release();
            ::close(fd);
        }
    };
    std::vector<std::string> told;
    JoystickDevice::Reporter reporter() {
        return [this](const std::string& line) { told.push_back(line); };
    }
};

using Claim = JoystickDevice::Claim;

// Who may read a joystick another monitor of another log reads: windowed
// monitors share it, a headless one has it to itself. One refused answers
// 165 and reads nothing, told once, and reads at once when the other goes.
TEST_F(JoystickClaimTest, AJoystickIsReadIntoOneLogUnlessBothMonitorsAreWindowed) {
    struct Case {
        const char* name;
        Claim holder, other;
        bool otherReads;
    } cases[] = {
        {"two windowed monitors share it", Claim::shared, Claim::shared, true},
        {"a headless holder keeps a windowed one off", Claim::exclusive, Claim::shared, false},
        {"a windowed holder keeps a headless one off", Claim::shared, Claim::exclusive, false},
        {"a headless holder keeps a headless one off", Claim::exclusive, Claim::exclusive, false},
    };
    openWriter();
    Log first(dir + "/first.dat"), second(dir + "/second.dat");
    ASSERT_TRUE(first.mark.held() && second.mark.held());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        told.clear();
        send({axis(0, -32767, true)});
        auto holder = std::make_unique<JoystickDevice>(fifo);
        holder->claimFor(&first.mark, c.holder);
        JoystickDevice other(fifo, reporter());
        other.claimFor(&second.mark, c.other);
        expectReadings(*holder, 0, centre);
        if (c.otherReads) {
            expectReadings(other, centre, centre);
            EXPECT_TRUE(told.empty());
            continue;
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(pollCode(other), light::JOYERR_PARMS);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find(fifo + " is read by another monitor"), std::string::npos) << told[0];
        // What the other could not read stays for the holder.
        send({axis(1, 32767)});
        expectReadings(*holder, 0, 65535);

        holder.reset();
        send({axis(0, 32767)});
        expectReadings(other, 65535, centre);
        EXPECT_EQ(told.size(), 1u);
    }
}

// Two headless copies of the program on one log both read the joystick;
// when the holder goes, the other takes the claim and keeps a monitor of
// another log off.
TEST_F(JoystickClaimTest, TwoCopiesOfOneLogShareTheJoystick) {
    openWriter();
    Log one(dir + "/light.dat"), copy(dir + "/light.dat"), elsewhere(dir + "/other.dat");
    auto first = std::make_unique<JoystickDevice>(fifo);
    first->claimFor(&one.mark, Claim::exclusive);
    JoystickDevice second(fifo, reporter());
    second.claimFor(&copy.mark, Claim::exclusive);
    expectReadings(*first, centre, centre);
    expectReadings(second, centre, centre);
    first.reset();
    expectReadings(second, centre, centre);

    JoystickDevice third(fifo, reporter());
    third.claimFor(&elsewhere.mark, Claim::shared);
    EXPECT_EQ(pollCode(third), light::JOYERR_PARMS);
    EXPECT_EQ(told.size(), 1u);
}

// A program that holds no mark (its log could not be opened) claims nothing.
TEST_F(JoystickClaimTest, AProgramRecordingNothingClaimsNothing) {
    openWriter();
    light::RecordingLock none;
    Log log(dir + "/light.dat");
    JoystickDevice idle(fifo);
    idle.claimFor(&none, Claim::exclusive);
    expectReadings(idle, centre, centre);
    JoystickDevice recording(fifo, reporter());
    recording.claimFor(&log.mark, Claim::exclusive);
    expectReadings(recording, centre, centre);
    EXPECT_TRUE(told.empty());
}

TEST_F(JoystickDeviceTest, JoysticksAnswerByIdFromTheirOwnNodes) {
    openWriter();
    send({axis(0, -32767, true), axis(1, -32767, true)});
    // js1 is never created, so the second joystick is unplugged while the first one works.
    light::LinuxJoysticks joysticks(fifo, dir + "/js1");
    JOYINFO info;
    ASSERT_EQ(joysticks.joyGetPos(light::JOYSTICKID1, &info), light::JOYERR_NOERROR);
    EXPECT_EQ(info.wXpos, 0u);
    EXPECT_EQ(info.wYpos, 0u);
    EXPECT_EQ(joysticks.joyGetPos(light::JOYSTICKID2, &info), light::JOYERR_UNPLUGGED);
    // Ids count from 0, so 2 is the first one past the two joysticks.
    EXPECT_EQ(joysticks.joyGetPos(2, &info), light::JOYERR_PARMS);
    EXPECT_EQ(joysticks.joyGetPos(light::JOYSTICKID1, nullptr), light::MMSYSERR_INVALPARAM);
}

} // namespace

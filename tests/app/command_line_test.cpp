// havakko's command line, read before Qt starts: its own options, the
// arguments it leaves to Qt, and when a windowed start has no display.
#include "app/command_line.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using light::app::CommandLine;
using Action = CommandLine::Action;
using Strings = std::vector<std::string>;

// One command line and everything expected of it. A field a row leaves out keeps its default here,
// and Parses still checks it, so a row names just what its arguments change. Designated
// initialisers must follow the order of these fields.
struct Case {
    const char* name;
    Strings args; // after argv[0]
    Action action = Action::run;
    bool headless = false;
    std::string joystick1 = "/dev/input/js0";
    std::string joystick2 = "/dev/input/js1";
    Strings qt = {}; // Qt's arguments after argv[0]
    bool platformChosen = false;
};

// Relative paths are expected under /home/user, the working directory Parses passes in: js0
// becomes /home/user/js0, while a path starting with a slash stays as given. Help keeps the
// headless flag read before it, and --version followed by --help expects version.
const Case kCases[] = {
    {.name = "nothing_records_windowed_from_js0_and_js1", .args = {}},
    {.name = "headless", .args = {"--headless"}, .headless = true},
    {.name = "stable_device_paths",
     .args = {"--joystick1", "/dev/input/by-id/usb-a-joystick", "--joystick2=/dev/input/js3"},
     .joystick1 = "/dev/input/by-id/usb-a-joystick",
     .joystick2 = "/dev/input/js3"},
    {.name = "relative_paths_from_the_working_directory",
     .args = {"--joystick2", "fifos/js1", "--joystick1=js0"},
     .joystick1 = "/home/user/js0",
     .joystick2 = "/home/user/fifos/js1"},
    {.name = "qt_options_go_to_qt_in_their_order",
     .args = {"-style", "fusion", "--headless", "-platform", "offscreen", "--unknown"},
     .headless = true,
     .qt = {"-style", "fusion", "-platform", "offscreen", "--unknown"},
     .platformChosen = true},
    {.name = "platform_with_two_dashes",
     .args = {"--platform", "xcb"},
     .qt = {"--platform", "xcb"},
     .platformChosen = true},
    {.name = "platform_without_a_name_chooses_none", .args = {"-platform"}, .qt = {"-platform"}},
    {.name = "help_wherever_it_stands",
     .args = {"--headless", "-h"},
     .action = Action::help,
     .headless = true},
    {.name = "version", .args = {"--version", "--help"}, .action = Action::version},
    // The word after --joystick1 is its path, whatever it looks like.
    {.name = "a_path_that_looks_like_an_option",
     .args = {"--joystick1", "--help"},
     .joystick1 = "/home/user/--help"},
};

class CommandLineTest : public testing::TestWithParam<Case> {};

TEST_P(CommandLineTest, Parses) {
    const Case& c = GetParam();
    // The views point into the strings of kCases, which live as long as the program, so they stay
    // valid throughout the test.
    std::vector<std::string_view> args{"havakko"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const light::app::ParsedCommandLine parsed = light::app::parseCommandLine(args, "/home/user");
    // An assertion that ends the test here, so that the fields of a refused command line are not
    // compared as well.
    ASSERT_EQ(parsed.error, "");
    const CommandLine& line = parsed.line;
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.headless, c.headless);
    EXPECT_EQ(line.joystick1, c.joystick1);
    EXPECT_EQ(line.joystick2, c.joystick2);
    // The program's name has to come first in Qt's arguments too; the rows list only what follows
    // it.
    Strings qt{"havakko"};
    qt.insert(qt.end(), c.qt.begin(), c.qt.end());
    EXPECT_EQ(line.qtArguments, qt);
    EXPECT_EQ(line.platformChosen, c.platformChosen);
}

// gtest wants the generated names unique within the suite and made of letters, digits and
// underscores, so a new row's name should keep to that.
INSTANTIATE_TEST_SUITE_P(Options, CommandLineTest, testing::ValuesIn(kCases), support::caseName);

TEST(CommandLine, ADevicePathIsNeverEmpty) {
    // Four ways to leave the path out: the option as the last word, alone or after another option,
    // nothing after the equals sign, and an empty word of its own.
    for (const Strings& args : {Strings{"--joystick1"}, Strings{"--headless", "--joystick2"},
                                Strings{"--joystick2="}, Strings{"--joystick1", ""}}) {
        std::vector<std::string_view> all{"havakko"};
        all.insert(all.end(), args.begin(), args.end());
        const std::string error = light::app::parseCommandLine(all, "/").error;
        // Only the fixed part of the message is matched, so its wording before that can differ
        // between the two options.
        EXPECT_NE(error.find(" needs a device path"), std::string::npos) << args.back();
    }
}

TEST(CommandLine, NoDisplayOnlyWhenNothingGivesOne) {
    CommandLine windowed, headless, chosen;
    headless.headless = true;
    chosen.platformChosen = true;
    EXPECT_TRUE(light::app::displayMissing(windowed, nullptr, nullptr, nullptr));
    // Empty strings count as absent, just like null.
    EXPECT_TRUE(light::app::displayMissing(windowed, "", "", ""));
    // With all three strings null, a headless start or a platform chosen on the command line is
    // enough by itself.
    EXPECT_FALSE(light::app::displayMissing(headless, nullptr, nullptr, nullptr));
    EXPECT_FALSE(light::app::displayMissing(chosen, nullptr, nullptr, nullptr));
    // Each of the three strings also suffices alone, the other two being null.
    EXPECT_FALSE(light::app::displayMissing(windowed, "offscreen", nullptr, nullptr));
    EXPECT_FALSE(light::app::displayMissing(windowed, nullptr, ":0", nullptr));
    EXPECT_FALSE(light::app::displayMissing(windowed, nullptr, nullptr, "wayland-0"));
}

} // namespace

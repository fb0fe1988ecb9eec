// havakko-log plot as a user runs it: a log of known shape drawn, and the
// picture read back by colour; SVG that parses; bad input; the plotter found
// beside the tool or at its installed place, and never on PATH.
//
// Every run has DISPLAY set to a display that does not exist and no
// QT_QPA_PLATFORM: the tool must neither need nor use one.
#include "plot/layout.h"
#include "support/log_fixture.h"
#include "tool/tool_run.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using light::plot::ChartLayout;
using light::plot::chartLayout;
using logtest::LogBytes;
using logtest::TempDir;

using tooltest::readAll;
using tooltest::ToolRun;

// Runs the tool (or another copy of it, program) in dir, with a display that
// is not there: the chart needs none.
ToolRun run(const TempDir& dir, const std::vector<std::string>& args,
            const std::string& program = HAVAKKO_LOG_PATH) {
    std::vector<std::string> env = tooltest::environmentWithout({"DISPLAY", "QT_QPA_PLATFORM"});
    env.push_back("DISPLAY=:9999");
    return tooltest::runIn(dir.path(), env, args, program);
}

std::uint16_t reading(int percent) { // the least reading of that percent
    return static_cast<std::uint16_t>((percent * 65535 + 99) / 100);
}

int climb(int hour) { // the climb's level, hour 0 to 47 of the two days
    return hour * 100 / 47;
}

// Two days of known shape, then a day the window leaves out:
// - sensor 1 climbs from 0 % to 100 %, one sample an hour, 0:00 to 23:00 of
//   the second day;
// - sensor 3 has one sample, 50 % at 0:30 of the first day;
// - sensor 2 alternates between 20 % and 80 % every ten minutes from 12:00
//   to 13:50 of the first day;
// - the program starts again at 12:00 of the second day: a header, and its
//   first tick with the average 0 (sensor 2 at 60 %, sensor 1);
// - the third day has sensor 4 only, and sensor 1.
LogBytes knownLog() {
    LogBytes log;
    log.day(3, 6, 2024);
    log.sample(0, 0, 0, 0, 0, reading(climb(0)), 0);
    log.sample(2, 0, 30, 0, 0, reading(50), 1000);
    for (int hour = 1; hour < 24; ++hour) {
        log.sample(0, hour, 0, 0, 0, reading(climb(hour)), 1000);
        if (hour == 12 || hour == 13) {
            for (int m = 0; m < 60; m += 10)
                log.sample(1, hour, m, 0, 0, reading(m % 20 == 0 ? 20 : 80), 1000);
        }
    }
    log.day(4, 6, 2024); // midnight, still running
    for (int hour = 0; hour < 24; ++hour) {
        if (hour == 12) {
            log.day(4, 6, 2024);
            log.sample(1, 12, 0, 0, 0, reading(60), 0);
            log.sample(0, 12, 0, 0, 0, reading(climb(36)), 0);
            continue;
        }
        log.sample(0, hour, 0, 0, 0, reading(climb(24 + hour)), 1000);
    }
    log.day(5, 6, 2024);
    for (int hour = 0; hour < 24; ++hour) {
        log.sample(3, hour, 0, 0, 0, reading(70), 1000);
        log.sample(0, hour, 0, 0, 0, reading(10), 1000);
    }
    return log;
}

const QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0), kBlue = qRgb(0, 0, 255),
           kMagenta = qRgb(255, 0, 240);

struct Chart {
    QImage image;
    ChartLayout layout = chartLayout(1200, 600);

    // The column of an hour (0 to 48) of the two days: the axis spans the
    // window asked for, 0:00 of the first day to the end of the second.
    int x(double hour) const {
        return layout.plot.x + static_cast<int>(hour * layout.plot.width / 48.0);
    }
    std::set<int> rows(double hour, QRgb colour) const {
        std::set<int> found;
        for (int y = layout.plot.y; y < layout.plot.y + layout.plot.height; ++y) {
            if (image.pixel(x(hour), y) == colour)
                found.insert(y);
        }
        return found;
    }
    std::set<int> at(int percent) const { return {layout.rowOf(percent)}; }
    bool anywhere(QRgb colour) const {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) == colour)
                    return true;
            }
        }
        return false;
    }
};

Chart plot(const TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(),
                {"plot", "--from", "3.6.2024", "--to", "4.6.2024", "--output", "chart.png"});
    const ToolRun r = run(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Chart chart;
    EXPECT_TRUE(chart.image.load(QString::fromStdString(dir.file("chart.png"))));
    EXPECT_EQ(chart.image.size(), QSize(1200, 600));
    chart.image = chart.image.convertToFormat(QImage::Format_RGB32);
    return chart;
}

TEST(HavakkoLogPlot, DrawsEachSensorsStepsInItsColour) {
    TempDir dir;
    knownLog().writeTo(dir.file("light.dat"));
    const Chart chart = plot(dir, {});
    const struct {
        const char* what;
        double hour;
        QRgb colour;
        std::set<int> rows;
    } cases[] = {
        {"the climb", 6.5, kRed, chart.at(climb(6))},
        {"the climb", 20.5, kRed, chart.at(climb(20))},
        {"the climb past midnight", 29.5, kRed, chart.at(climb(29))},
        {"the climb after the start", 42.5, kRed, chart.at(climb(42))},
        {"one sample held", 6.5, kBlue, chart.at(50)},
        {"one sample held the next day", 34.5, kBlue, chart.at(50)},
        {"the alternation held", 12.58, kGreen, chart.at(80)},
        {"its last level held past midnight", 30.5, kGreen, chart.at(80)},
        {"the start ends what was held", 35.5, kBlue, {}},
        {"the start ends what was held", 35.5, kRed, {}},
        {"the start ends what was held", 35.5, kGreen, {}},
        {"the start's own levels all held", 42.5, kGreen, chart.at(60)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chart.rows(c.hour, c.colour), c.rows) << c.what << " at hour " << c.hour;

    // Where it alternates, the column of a change joins the two levels (but
    // where sensor 3's line, drawn later, crosses it).
    std::set<int> strokes = chart.rows(12.5, kBlue);
    for (int dx = -1; dx <= 1; ++dx) {
        for (const int y : chart.rows(12 + 10 / 60.0 + dx * 48.0 / chart.layout.plot.width, kGreen))
            strokes.insert(y);
    }
    for (int y = chart.layout.rowOf(80); y <= chart.layout.rowOf(20); ++y)
        EXPECT_TRUE(strokes.count(y)) << "row " << y;

    EXPECT_FALSE(chart.anywhere(kMagenta)) << "the day outside the window, or its legend";
    for (const QRgb colour : {kRed, kGreen, kBlue})
        EXPECT_TRUE(chart.anywhere(colour));
}

TEST(HavakkoLogPlot, ANightWindowLeavesTheDayEmpty) {
    TempDir dir;
    knownLog().writeTo(dir.file("light.dat"));
    const Chart chart = plot(dir, {"--start", "22:00:00", "--end", "6:00:00"});
    EXPECT_EQ(chart.rows(3.5, kRed), chart.at(climb(3)));
    EXPECT_EQ(chart.rows(3.5, kBlue), chart.at(50));
    for (const double hour : {6.5, 12.5, 21.5, 30.5, 40.5}) {
        for (const QRgb colour : {kRed, kGreen, kBlue})
            EXPECT_EQ(chart.rows(hour, colour), std::set<int>{}) << "hour " << hour;
    }
    EXPECT_EQ(chart.rows(22.5, kBlue), std::set<int>{}) << "the night does not bridge the day";
    EXPECT_EQ(chart.rows(22.5, kRed), chart.at(climb(22)));
}

// A plot of one day spans the day, and draws from its start the levels the
// sensors held from before it, until their next sample or a start of the
// program; a start before the day ends what was held before it. Where the
// log goes on past the day, what was held at its last sample holds to its end.
TEST(HavakkoLogPlot, AOneDayPlotSpansTheDayAndCarriesLevelsIn) {
    TempDir dir;
    knownLog().writeTo(dir.file("light.dat"));
    const auto plotDay = [&dir](const char* day, std::vector<std::string> more) {
        std::vector<std::string> args{"plot", "--from", day, "--to", day, "--output", "day.png"};
        args.insert(args.end(), more.begin(), more.end());
        const ToolRun r = run(dir, args);
        EXPECT_EQ(r.status, 0) << r.err;
        Chart chart;
        EXPECT_TRUE(chart.image.load(QString::fromStdString(dir.file("day.png"))));
        chart.image = chart.image.convertToFormat(QImage::Format_RGB32);
        return chart;
    };
    // The column of an hour of the one day: the axis runs 0:00 to 24:00.
    const auto rows = [](const Chart& chart, double hour, QRgb colour) {
        return chart.rows(hour * 2, colour); // Chart's hours are of two days
    };
    const Chart fourth = plotDay("4.6.2024", {});
    const Chart fifth = plotDay("5.6.2024", {});
    const Chart morning = plotDay("4.6.2024", {"--start", "2", "--end", "5"});
    const struct {
        const char* what;
        const Chart& chart;
        double hour;
        QRgb colour;
        std::set<int> rows;
    } cases[] = {
        {"a level of the day before, from midnight", fourth, 0.2, kBlue, fourth.at(50)},
        {"held until the last sample before the start", fourth, 10.5, kBlue, fourth.at(50)},
        {"the start ends it", fourth, 14.5, kBlue, {}},
        {"the last level of the day before", fourth, 0.2, kGreen, fourth.at(80)},
        {"the day's own samples", fourth, 5.5, kRed, fourth.at(climb(29))},
        {"after the start", fourth, 14.5, kGreen, fourth.at(60)},
        {"the start's level carried into the next day", fifth, 0.2, kGreen, fifth.at(60)},
        {"and held on", fifth, 20.5, kGreen, fifth.at(60)},
        {"nothing held across the start before the day", fifth, 5.5, kBlue, {}},
        {"the fifth's own sensor 4", fifth, 5.5, kMagenta, fifth.at(70)},
        {"the log goes on: the last level held to the day's end", fourth, 23.7, kRed,
         fourth.at(climb(47))},
        {"the log ends: nothing past its last sample", fifth, 23.7, kRed, {}},
        {"a time window: carried from its start", morning, 2.2, kBlue, morning.at(50)},
        {"and held to its end", morning, 5.8, kBlue, morning.at(50)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rows(c.chart, c.hour, c.colour), c.rows) << c.what << " at hour " << c.hour;
}

// The first and the last day a header can hold, both in the window: their
// moments lie further apart than a signed difference of them holds (the
// scan crashed, and the time axis asked for a tick every few hours).
TEST(HavakkoLogPlot, TheWidestWindowSpansTheFirstAndTheLastYear) {
    TempDir dir;
    LogBytes log;
    log.day(1, 1, INT32_MIN);
    log.sample(0, 10, 0, 0, 0, reading(20), 1000);
    log.day(31, 12, INT32_MAX);
    log.sample(0, 11, 0, 0, 0, reading(90), 1000);
    log.writeTo(dir.file("light.dat"));
    const ToolRun r = run(dir,
                          {"--as=" + std::to_string(1 << 30), HAVAKKO_LOG_PATH, "plot", "--from",
                           "1.1.-2147483648", "--to", "31.12.2147483647", "--output", "chart.png"},
                          "/usr/bin/prlimit");
    ASSERT_EQ(r.status, 0) << r.err;
    Chart chart;
    ASSERT_TRUE(chart.image.load(QString::fromStdString(dir.file("chart.png"))));
    chart.image = chart.image.convertToFormat(QImage::Format_RGB32);
    const int middle = chart.layout.plot.x + chart.layout.plot.width / 2;
    EXPECT_EQ(chart.image.pixel(middle, chart.layout.rowOf(20)), kRed) << "held all the way";
}

TEST(HavakkoLogPlot, WritesSvgThatParses) {
    TempDir dir;
    knownLog().writeTo(dir.file("light.dat"));
    const ToolRun r =
        run(dir, {"plot", "--to", "4.6.2024", "--size", "640x360", "--output", "chart.SVG"});
    ASSERT_EQ(r.status, 0) << r.err;
    QFile file(QString::fromStdString(dir.file("chart.SVG")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    std::set<QString> fills;
    QString root, title;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (root.isEmpty())
            root = xml.name().toString();
        if (xml.name() == u"title")
            title = xml.readElementText();
        else if (xml.attributes().hasAttribute("fill"))
            fills.insert(xml.attributes().value("fill").toString());
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(root, "svg");
    // The dates drawn: the first sample's, as --from was not given.
    EXPECT_EQ(title, QString::fromUtf8("Käyrät 3.6.2024–4.6.2024, klo 0:00:00–23:59:59"));
    EXPECT_TRUE(fills.count("#ff0000") && fills.count("#00ff00") && fills.count("#0000ff"));
    EXPECT_FALSE(fills.count("#ff00f0"));
}

TEST(HavakkoLogPlot, BadInputSaysOneLineAndLeavesNothing) {
    TempDir dir;
    knownLog().writeTo(dir.file("light.dat"));
    knownLog().writeTo(dir.file("log.png"));
    ::mkdir(dir.file("folder").c_str(), 0700);
    ASSERT_EQ(run(dir, {"plot", "--to", "4.6.2024", "--output", "kept.png"}).status, 0);
    const std::string kept = readAll(dir.file("kept.png"));
    const std::vector<std::string> cases[] = {
        {"plot"},
        {"plot", "light.dat"},
        {"plot", "--output", "chart.jpg"},
        {"plot", "--output", "chart"},
        {"plot", "--output", ".png"},
        {"plot", "--output="},
        {"plot", "--output"},
        {"plot", "--output", "chart.png", "--size", "319x600"},
        {"plot", "--output", "chart.png", "--size", "1200x199"},
        {"plot", "--output", "chart.png", "--size", "8001x600"},
        {"plot", "--output", "chart.png", "--size", "1200"},
        {"plot", "--output", "chart.png", "--size", "1200x600x2"},
        {"plot", "--output", "chart.png", "--size", "+1200x600"},
        {"plot", "--output", "chart.png", "--size", "1200X600"},
        {"plot", "--output", "chart.png", "--sort"},
        {"plot", "--output", "chart.png", "missing.dat"},
        {"plot", "--output", "chart.png", "folder"},
        {"plot", "--output", "nowhere/chart.png"},
        {"plot", "--output", "folder"},
        {"plot", "--output", "log.png", "log.png"},             // the log itself
        {"plot", "--output", "kept.png", "--from", "1.1.2030"}, // an empty window
        {"plot", "--output", "kept.png", "--from", "5.6.2024", "--to", "5.6.2024", "--start",
         "0:30:00", "--end", "0:59:59"},
        {"list", "--output", "chart.png"},
    };
    std::set<std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        before.insert(entry.path().filename());
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args)
            shown += "'" + a + "' ";
        SCOPED_TRACE(shown);
        const ToolRun r = run(dir, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(r.err.rfind("havakko-log: ", 0), 0u) << r.err;
    }
    std::set<std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        after.insert(entry.path().filename());
    EXPECT_EQ(after, before) << "no picture, no temporary file, no log created";
    EXPECT_EQ(readAll(dir.file("kept.png")), kept) << "a failed plot keeps the old picture";
    const LogBytes log = knownLog();
    EXPECT_EQ(readAll(dir.file("log.png")), std::string(log.bytes.begin(), log.bytes.end()));
}

// Under a limit of its address space, on a log large enough that the scan
// and Qt run short of it, plot either draws or fails cleanly: one line, status
// 2, no picture and no temporary file left (it once aborted with status 134
// from a thread of its own, leaving an empty temporary file).
TEST(HavakkoLogPlot, UnderAMemoryLimitFailsWithOneLineAndLeavesNothing) {
    TempDir dir;
    {
        // 256 MiB: a day of a sample every ten seconds, over and over.
        LogBytes day;
        day.day(1, 1, 2015);
        for (int i = 0; i < 8640; ++i)
            day.sample(i % 4, i / 360, i / 6 % 60, i % 6 * 10, 0,
                       static_cast<std::uint16_t>(i * 7919), 1000);
        std::ofstream log(dir.file("light.dat"), std::ios::binary);
        for (int n = 0; n < 3452; ++n) {
            const light::DateStamp date{2015 + n / 336, static_cast<std::uint8_t>(1 + n % 28),
                                        static_cast<std::uint8_t>(1 + n / 28 % 12)};
            LogBytes header;
            header.day(date);
            log.write(reinterpret_cast<const char*>(header.bytes.data()), header.bytes.size());
            log.write(reinterpret_cast<const char*>(day.bytes.data() + light::kDayHeaderSize),
                      static_cast<std::streamsize>(day.bytes.size() - light::kDayHeaderSize));
        }
    }
    int failed = 0;
    for (const int megabytes : {100, 150, 200, 250, 300, 400}) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        const ToolRun r = run(dir,
                              {"--as=" + std::to_string(megabytes << 20), HAVAKKO_LOG_PATH, "plot",
                               "--from", "1.1.2015", "--to", "31.12.2030", "--output", "chart.png"},
                              "/usr/bin/prlimit");
        std::set<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            left.insert(entry.path().filename());
        if (r.status == 0) {
            EXPECT_EQ(left, (std::set<std::string>{"chart.png", "light.dat"}));
            EXPECT_FALSE(QImage(QString::fromStdString(dir.file("chart.png"))).isNull());
            ::unlink(dir.file("chart.png").c_str());
            continue;
        }
        ++failed;
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err, "havakko-log: not enough memory\n");
        EXPECT_EQ(left, (std::set<std::string>{"light.dat"}));
    }
    EXPECT_GT(failed, 0) << "no limit was tight enough to try the failure";
}

// A disk that takes no more than 4 KiB of the picture, as a full one: one
// line of ours says so (no library's own message before it, such as
// fontconfig's when it cannot write its cache of the fonts, which a fresh
// cache folder makes it try), and nothing is left behind.
TEST(HavakkoLogPlot, AFullDiskIsOneLineAndLeavesNothing) {
    TempDir dir, fonts;
    knownLog().writeTo(dir.file("light.dat"));
    for (const char* picture : {"chart.png", "chart.svg"}) {
        SCOPED_TRACE(picture);
        const std::string fontsConf = fonts.file(std::string(picture) + ".conf");
        std::ofstream(fontsConf) << "<?xml version=\"1.0\"?><fontconfig><dir>/usr/share/fonts</dir>"
                                    "<cachedir>"
                                 << fonts.file(std::string("cache-") + picture)
                                 << "</cachedir></fontconfig>\n";
        const std::string errPath = dir.file(".err");
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(err, STDERR_FILENO);
            ::close(err);
            if (::chdir(dir.path().c_str()) != 0)
                ::_exit(127);
            const struct rlimit limit = {4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails with EFBIG
            ::unsetenv("QT_QPA_PLATFORM");
            ::setenv("DISPLAY", ":9999", 1);
            ::setenv("FONTCONFIG_FILE", fontsConf.c_str(), 1);
            ::execl(HAVAKKO_LOG_PATH, HAVAKKO_LOG_PATH, "plot", "--to", "4.6.2024", "--output",
                    picture, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_EQ(readAll(errPath),
                  "havakko-log: cannot write '" + std::string(picture) + "': File too large\n");
        std::filesystem::remove(errPath);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"light.dat"});
    }
}

TEST(HavakkoLogPlot, FindsThePlotterBesideItOrInstalledNeverOnPath) {
    namespace fs = std::filesystem;
    // A copy of the tool in bin/ of a tree of the test's own, so that its
    // plotter is only what each case puts there; one on PATH leaves a mark.
    TempDir onPath;
    const std::string decoy = onPath.file("havakko-log-plot");
    std::ofstream(decoy) << "#!/bin/sh\ntouch \"$PWD/from-path.png\"\n";
    fs::permissions(decoy, fs::perms::owner_all);
    const char* const given = std::getenv("PATH");
    const std::string path = given != nullptr ? given : "/usr/bin:/bin";
    ::setenv("PATH", (onPath.path() + ":" + path).c_str(), 1);

    enum class Plotter { none, besideNotExecutable, installed };
    const struct {
        const char* what;
        Plotter plotter;
        int status;
        const char* named; // the place a failure names, under bin/
        int error;
    } cases[] = {
        {"no plotter", Plotter::none, 2, "../libexec/havakko/havakko-log-plot", ENOENT},
        {"one beside that cannot run", Plotter::besideNotExecutable, 2, "havakko-log-plot", EACCES},
        {"the installed one", Plotter::installed, 0, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        knownLog().writeTo(dir.file("light.dat"));
        const std::string bin = dir.file("bin") + "/";
        fs::create_directories(bin);
        fs::copy_file(HAVAKKO_LOG_PATH, bin + "havakko-log");
        if (c.plotter == Plotter::besideNotExecutable)
            std::ofstream(bin + "havakko-log-plot") << "#!/bin/sh\n";
        if (c.plotter == Plotter::installed) {
            fs::create_directories(dir.file("libexec/havakko"));
            fs::create_symlink(HAVAKKO_LOG_PLOT_PATH, dir.file("libexec/havakko/havakko-log-plot"));
        }
        const ToolRun r =
            run(dir, {"plot", "--to", "4.6.2024", "--output", "chart.png"}, bin + "havakko-log");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_FALSE(fs::exists(dir.file("from-path.png")));
        EXPECT_EQ(fs::exists(dir.file("chart.png")), c.status == 0);
        if (c.named != nullptr)
            EXPECT_EQ(r.err, "havakko-log: cannot run the plotter '" + bin + c.named +
                                 "': " + std::strerror(c.error) + "\n");
        else
            EXPECT_EQ(r.err, "");
    }
    ::setenv("PATH", path.c_str(), 1);
}

} // namespace

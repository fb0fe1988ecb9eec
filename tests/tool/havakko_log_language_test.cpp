// havakko-log in the user's language: the built tool, run with nothing in its
// environment but the locale variables of each case, speaks Finnish from the
// build's catalogue or English, and writes the same data in both.
#include "support/case_name.h"
#include "support/log_fixture.h"
#include "tool/tool_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using logtest::LogBytes;
using logtest::TempDir;

using tooltest::readAll;
using tooltest::ToolRun;

// Runs the tool in dir with exactly the environment env (and dir as HOME).
ToolRun run(const TempDir& dir, std::vector<std::string> env,
            const std::vector<std::string>& args) {
    env.push_back("HOME=" + dir.path());
    return tooltest::runIn(dir.path(), env, args);
}

// fi_FI.UTF-8, generated from the system's locale sources (Debian's package
// locales) into a folder of the tests' own for LOCPATH: the machine needs no
// Finnish locale installed.
class FinnishLocale {
public:
    FinnishLocale() {
        const std::string target = dir_.file("fi_FI.UTF-8");
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execlp("localedef", "localedef", "-i", "fi_FI", "-f", "UTF-8", target.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Status 1 means warnings only; the locale is there all the same.
        made_ = std::filesystem::exists(target + "/LC_MESSAGES");
    }
    bool made() const { return made_; }
    std::string locpath() const { return "LOCPATH=" + dir_.path(); }

private:
    TempDir dir_;
    bool made_ = false;
};

const FinnishLocale& finnishLocale() {
    static const FinnishLocale locale;
    return locale;
}

// Two samples, the second on a date that is no real one, and a torn tail.
LogBytes fixtureLog() {
    LogBytes log;
    log.day(3, 6, 2024);
    log.sample(0, 21, 47, 48, 50, 900, 300);
    log.day(31, 2, 2024);
    log.sample(1, 2, 30, 15, 99, 32768, 30);
    log.bytes.insert(log.bytes.end(), {0, 1, 2, 3});
    return log;
}

struct Language {
    const char* name;
    std::vector<std::string> env;
    bool generatedLocale; // LOCPATH points at the generated fi_FI.UTF-8
    bool finnish;
};

const Language kLanguages[] = {
    {"LANG", {"LANG=fi_FI.UTF-8"}, true, true},
    {"LC_MESSAGES", {"LANG=C.UTF-8", "LC_MESSAGES=fi_FI.UTF-8"}, true, true},
    {"LANGUAGE", {"LC_ALL=C.UTF-8", "LANGUAGE=fi"}, false, true},
    {"LC_ALL_before_LANG", {"LC_ALL=C.UTF-8", "LANG=fi_FI.UTF-8"}, true, false},
    {"no_locale", {}, false, false},
    // The C locale turns translation off, LANGUAGE too: scripts rely on it.
    {"LANGUAGE_in_the_C_locale", {"LC_ALL=C", "LANGUAGE=fi"}, false, false},
};

std::vector<std::string> environment(const Language& language) {
    std::vector<std::string> env = language.env;
    if (language.generatedLocale)
        env.push_back(finnishLocale().locpath());
    return env;
}

class HavakkoLogLanguage : public ::testing::TestWithParam<Language> {
protected:
    void SetUp() override {
        if (GetParam().generatedLocale) {
            ASSERT_TRUE(finnishLocale().made())
                << "localedef could not make fi_FI.UTF-8 (scripts/install-deps installs locales)";
        }
        fixtureLog().writeTo(dir.file("light.dat"));
    }
    ToolRun run(const std::vector<std::string>& args) const {
        return ::run(dir, environment(GetParam()), args);
    }
    TempDir dir;
};

// What the tool says, in each language: whole texts, or only their start
// where the system's own words (strerror) follow.
TEST_P(HavakkoLogLanguage, SaysItsMessagesInTheChosenLanguage) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        bool onStandardOutput, whole;
        const char *english, *finnish;
    } cases[] = {
        {"usage",
         {"--help"},
         0,
         true,
         false,
         "Usage: havakko-log list [WINDOW] [--sort] [FILE]\n",
         "Käyttö: havakko-log list [HAKUVÄLI] [--sort] [TIEDOSTO]\n"},
        {"check's report",
         {"check"},
         1,
         true,
         true,
         "day headers: 2\nsamples: 2\nsamples before the first day header: 0\n"
         "first date: 3.6.2024\nlast date: 31.2.2024\nend: incomplete record at offset 32\n"
         "index: none\n",
         "päiväotsikoita: 2\nnäytteitä: 2\nnäytteitä ennen ensimmäistä päiväotsikkoa: 0\n"
         "ensimmäinen päivämäärä: 3.6.2024\nviimeinen päivämäärä: 31.2.2024\n"
         "loppu: keskeneräinen tietue tavusta 32 alkaen\nindeksi: ei ole\n"},
        {"a bad date",
         {"list", "--from", "32.1.2024"},
         2,
         false,
         true,
         "havakko-log: option --from: '32.1.2024' is not a date: month 1 of 2024 has the days 1 "
         "to 31\n",
         "havakko-log: valinta --from: '32.1.2024' ei ole päivämäärä: vuoden 2024 kuukaudessa 1 "
         "on päivät 1–31\n"},
        {"an end date before the start date",
         {"list", "--from", "5.5.2025", "--to", "1.5.2025"},
         2,
         false,
         true,
         "havakko-log: the last date --to 1.5.2025 is before the first date --from 5.5.2025: the "
         "window holds no day\n",
         "havakko-log: viimeinen päivä --to 1.5.2025 on ennen ensimmäistä päivää --from 5.5.2025: "
         "hakuvälillä ei ole yhtään päivää\n"},
        {"a bad time",
         {"list", "--end", "7:60"},
         2,
         false,
         true,
         "havakko-log: option --end: '7:60' is not a time: a minute is 0 to 59\n",
         "havakko-log: valinta --end: '7:60' ei ole kellonaika: minuutti on 0–59\n"},
        {"a log that is no regular file",
         {"check", "/dev/zero"},
         2,
         false,
         true,
         "havakko-log: '/dev/zero' is not a log: a log is a regular file\n",
         "havakko-log: '/dev/zero' ei ole loki: loki on tavallinen tiedosto\n"},
        {"an unknown option",
         {"list", "--frm"},
         2,
         false,
         true,
         "havakko-log: unknown option '--frm' for list\n",
         "havakko-log: komennolla list ei ole valintaa '--frm'\n"},
        {"a missing log, then the system's reason",
         {"check", "missing.dat"},
         2,
         false,
         false,
         "havakko-log: cannot open 'missing.dat': ",
         "havakko-log: ei voi avata tiedostoa 'missing.dat': "},
        {"csv's count of impossible dates",
         {"csv"},
         0,
         false,
         true,
         "havakko-log: 1 date or time that is no real date or time was written as an empty "
         "field\n",
         "havakko-log: 1 päivämäärä tai kellonaika, joka ei ole todellinen, kirjoitettiin "
         "tyhjänä kenttänä\n"},
        {"plot of an empty window",
         {"plot", "--output", "chart.png", "--to", "1.1.2000"},
         2,
         false,
         true,
         "havakko-log: the window holds no samples of sensors 1 to 4: there is nothing to plot\n",
         "havakko-log: hakuvälillä ei ole antureiden 1-4 näytteitä: piirrettävää ei ole\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = run(c.args);
        const std::string& said = c.onStandardOutput ? r.out : r.err;
        const std::string expected = GetParam().finnish ? c.finnish : c.english;
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.whole)
            EXPECT_EQ(said, expected);
        else
            EXPECT_EQ(said.substr(0, expected.size()), expected);
    }
}

// A translation must not push the usage past a terminal's 80 columns.
TEST_P(HavakkoLogLanguage, HelpFitsEightyColumns) {
    const ToolRun r = run({"--help"});
    ASSERT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::size_t columns = 0;
        for (const char c : line)
            columns += (static_cast<unsigned char>(c) & 0xc0) != 0x80; // UTF-8 lead bytes
        EXPECT_LE(columns, 80u) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Environments, HavakkoLogLanguage, ::testing::ValuesIn(kLanguages),
                         support::caseName);

// The listed lines, CSV, OpenMetrics and metrics are data: the same bytes in
// Finnish, whose locale also writes numbers with a decimal comma, as in English.
TEST(HavakkoLogLanguageData, DataIsTheSameInEveryLanguage) {
    ASSERT_TRUE(finnishLocale().made());
    TempDir dir;
    fixtureLog().writeTo(dir.file("light.dat"));
    const std::vector<std::string> finnish{"LANG=fi_FI.UTF-8", finnishLocale().locpath()};
    const std::vector<std::string> commands[] = {
        {"list"}, {"list", "--sort"}, {"csv"}, {"openmetrics", "--host", "h"}, {"metrics"}};
    for (const auto& args : commands) {
        SCOPED_TRACE(args.size() > 1 ? args[0] + " " + args[1] : args[0]);
        const ToolRun english = run(dir, {}, args), inFinnish = run(dir, finnish, args);
        EXPECT_EQ(english.status, 0) << english.err;
        EXPECT_FALSE(english.out.empty());
        EXPECT_EQ(inFinnish.out, english.out);
    }
    EXPECT_EQ(run(dir, finnish, {"csv"}).out.rfind("date,time,sensor,value,average,percent\n", 0),
              0u);
}

} // namespace

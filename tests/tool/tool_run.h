// Running havakko-log, or a copy of it, as a user runs it from a terminal.
#pragma once

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/log_fixture.h"

extern char** environ;

namespace tooltest {

struct ToolRun {
    int status = -1; // the exit status, or -1 when the program did not exit
    std::string out, err;
};

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// This process's environment without the variables named.
inline std::vector<std::string> environmentWithout(std::initializer_list<std::string_view> names) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        bool named = false;
        for (const std::string_view name : names)
            named = named || (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
                              entry[name.size()] == '=');
        if (!named)
            env.emplace_back(entry);
    }
    return env;
}

// Runs program with args in the folder dir, with exactly the environment
// env. Its output and errors go to files of a folder of their own, so that
// dir holds only what the program leaves there.
inline ToolRun runIn(const std::string& dir, const std::vector<std::string>& env,
                     const std::vector<std::string>& args,
                     const std::string& program = HAVAKKO_LOG_PATH) {
    static logtest::TempDir outputs;
    const std::string outPath = outputs.file("out"), errPath = outputs.file("err");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::chdir(dir.c_str()) != 0 || out < 0 || err < 0)
            ::_exit(127);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(program.c_str())}, envp;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readAll(outPath), readAll(errPath)};
}

} // namespace tooltest

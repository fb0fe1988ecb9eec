// A time zone for the length of a test.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace logtest {

// Sets TZ for one test and puts back what was there.
class Zone {
public:
    explicit Zone(const char* name) {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        ::setenv("TZ", name, 1);
        ::tzset();
    }
    ~Zone() {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    Zone(const Zone&) = delete;
    Zone& operator=(const Zone&) = delete;

private:
    std::optional<std::string> old_;
};

} // namespace logtest

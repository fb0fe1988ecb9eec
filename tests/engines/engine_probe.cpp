// engine-probe: the logs the engine tests feed to Prometheus, the node
// exporter and PostgreSQL, what each must give back, and a small HTTP client
// for the loopback.
//
//   engine-probe year LOG TRUTH        a log over both summer-time changes of
//                                      2024 in the zone of TZ; TRUTH lists
//                                      "sensor milliseconds value" per sample
//   engine-probe strange LOG           a log with impossible dates and times;
//                                      prints the sums SQL must find
//   engine-probe append LOG SENSOR VALUE
//                                      appends a sample now; prints its truth
//   engine-probe free-port             a free TCP port on 127.0.0.1
//   engine-probe get PORT PATH         the body of a GET from 127.0.0.1:PORT
//                                      (exit 1 unless status 200)
//   engine-probe compare-prometheus PORT HOST TRUTH
//                                      reads every series back through the
//                                      query API and compares every sample
//   engine-probe compare-textfile METRICS TRUTH
//                                      the exporter's /metrics against the
//                                      last sample of each sensor
//
// The truth of the year log comes from the UTC instants it was made from,
// turned into local time by localtime_r: nothing of the tool's own reading
// of local time is used.
#include "log/record.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "engine-probe: %s\n", message.c_str());
    std::exit(1);
}

struct Point {
    unsigned sensor;
    std::int64_t milliseconds;
    unsigned value;
};

class LogWriter {
public:
    void day(const light::DateStamp& d) {
        const auto r = light::encodeDayHeader(d);
        bytes_.insert(bytes_.end(), r.begin(), r.end());
    }
    void sample(const light::Sample& s) {
        const auto r = light::encodeSample(s);
        bytes_.insert(bytes_.end(), r.begin(), r.end());
    }
    // A sample of channel at the UTC instant (hundredths), a day header first
    // when the local date changes.
    void at(std::int64_t hundredths, std::uint8_t channel, std::uint16_t value) {
        const auto seconds = static_cast<std::time_t>(hundredths / 100);
        std::tm local{};
        localtime_r(&seconds, &local);
        const light::DateStamp date{.year = local.tm_year + 1900,
                                    .day = std::uint8_t(local.tm_mday),
                                    .month = std::uint8_t(local.tm_mon + 1)};
        if (!haveDate_ || !(date == date_))
            day(date);
        date_ = date, haveDate_ = true;
        sample(light::Sample{.channel = channel,
                             .time = light::TimeStamp{.minute = std::uint8_t(local.tm_min),
                                                      .hour = std::uint8_t(local.tm_hour),
                                                      .hundredths = std::uint8_t(hundredths % 100),
                                                      .second = std::uint8_t(local.tm_sec)},
                             .average = std::uint16_t(value / 2),
                             .value = value});
    }
    void restart() { haveDate_ = false; } // the program starts again: a header
    void save(const std::string& path, bool append = false) const {
        std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
        out.write(reinterpret_cast<const char*>(bytes_.data()), std::streamsize(bytes_.size()));
        if (!out)
            die("cannot write " + path);
    }

private:
    std::vector<std::uint8_t> bytes_;
    light::DateStamp date_;
    bool haveDate_ = false;
};

std::int64_t utc(int year, int month, int day, int hour, int minute) {
    std::tm tm{};
    tm.tm_year = year - 1900, tm.tm_mon = month - 1, tm.tm_mday = day;
    tm.tm_hour = hour, tm.tm_min = minute;
    return static_cast<std::int64_t>(::timegm(&tm)) * 100;
}

// Four sensors over the spring night, a summer afternoon and the autumn
// night of 2024 (the changes fall at 01:00 UTC on 31.3. and 27.10. in the
// European Union), every ten seconds and a quarter, values that cover the
// whole range and the byte 100.
int makeYear(const std::string& logPath, const std::string& truthPath) {
    LogWriter log;
    std::ofstream truth(truthPath);
    const std::int64_t spans[][2] = {{utc(2024, 3, 30, 22, 0), utc(2024, 3, 31, 3, 0)},
                                     {utc(2024, 6, 3, 12, 0), utc(2024, 6, 3, 14, 0)},
                                     {utc(2024, 10, 26, 22, 0), utc(2024, 10, 27, 3, 30)}};
    unsigned n = 0;
    for (const auto& span : spans) {
        log.restart();
        for (std::int64_t t = span[0]; t < span[1]; t += 1025) {
            for (std::uint8_t channel = 0; channel < 4; ++channel, ++n) {
                const unsigned value = n % 7 == 0    ? 100
                                       : n % 11 == 0 ? 65535
                                                     : n * 2654435761u >> 16;
                log.at(t + channel, channel, std::uint16_t(value));
                truth << channel + 1 << ' ' << (t + channel) * 10 << ' ' << (value & 0xffff)
                      << '\n';
            }
        }
    }
    log.save(logPath);
    return truth ? 0 : 1;
}

// Impossible stored dates and times among real ones, and a sample before the
// first day header; every sample must become a row (csv --all). Prints: rows, sum of values, sum of
// averages, empty dates, empty times, sum of sensors, sum of percents, and the sums of the real
// dates' days since 2000-01-01 and of the real times in hundredths.
int makeStrange(const std::string& logPath) {
    LogWriter log;
    // Before any header: a row without a date, at noon.
    log.sample(light::Sample{.time = light::TimeStamp{.hour = 12}, .average = 1, .value = 1});
    struct Day {
        int y, m, d;
        bool real;
    };
    const Day days[] = {{2024, 6, 3, true},   {2024, 13, 1, false}, {2024, 2, 31, false},
                        {2023, 2, 29, false}, {0, 6, 1, false},     {2024, 5, 0, false},
                        {2024, 2, 29, true},  {1, 1, 1, true},      {9999, 12, 31, true}};
    struct Time {
        int h, m, s, hs;
        bool real;
    };
    const Time times[] = {{0, 0, 0, 0, true},    {23, 59, 59, 99, true}, {24, 0, 0, 0, false},
                          {12, 60, 0, 0, false}, {12, 0, 60, 0, false},  {12, 0, 0, 100, false},
                          {9, 5, 0, 7, true}};
    std::int64_t rows = 1, values = 1, averages = 1, noDate = 1, noTime = 0, sensors = 1,
                 percents = 0, dateDays = 0, timeHundredths = 12 * 3600 * 100;
    unsigned n = 0;
    for (const Day& d : days) {
        log.day(
            light::DateStamp{.year = d.y, .day = std::uint8_t(d.d), .month = std::uint8_t(d.m)});
        for (const Time& t : times) {
            for (std::uint8_t channel = 0; channel < 4; ++channel, ++n) {
                const unsigned value = n * 40503u % 65536, average = n * 977u % 65536;
                log.sample(light::Sample{.channel = channel,
                                         .time = light::TimeStamp{.minute = std::uint8_t(t.m),
                                                                  .hour = std::uint8_t(t.h),
                                                                  .hundredths = std::uint8_t(t.hs),
                                                                  .second = std::uint8_t(t.s)},
                                         .average = std::uint16_t(average),
                                         .value = std::uint16_t(value)});
                ++rows;
                values += value, averages += average, sensors += channel + 1;
                percents += value * 100 / 65535;
                if (d.real)
                    dateDays += (utc(d.y, d.m, d.d, 0, 0) - utc(2000, 1, 1, 0, 0)) / 8640000;
                else
                    ++noDate;
                if (t.real)
                    timeHundredths += ((t.h * 60 + t.m) * 60 + t.s) * 100 + t.hs;
                else
                    ++noTime;
            }
        }
    }
    log.save(logPath);
    std::printf("%lld|%lld|%lld|%lld|%lld|%lld|%lld|%lld|%lld\n", (long long)rows,
                (long long)values, (long long)averages, (long long)noDate, (long long)noTime,
                (long long)sensors, (long long)percents, (long long)dateDays,
                (long long)timeHundredths);
    return 0;
}

// Prints the sample's truth line.
int append(const std::string& logPath, unsigned sensor, unsigned value) {
    LogWriter log;
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr)) * 100 + 37;
    log.at(now, std::uint8_t(sensor - 1), std::uint16_t(value));
    log.save(logPath, true);
    std::printf("%u %lld %u\n", sensor, (long long)now * 10, value);
    return 0;
}

int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        die("no free port");
    std::printf("%u\n", ntohs(address.sin_port));
    ::close(fd);
    return 0;
}

// The body of GET path from 127.0.0.1:port, or nothing with ok false.
std::string get(unsigned port, const std::string& path, bool& ok) {
    ok = false;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (::write(fd, request.data(), request.size()) != ssize_t(request.size())) {
        ::close(fd);
        return {};
    }
    std::string response;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        response.append(buffer, std::size_t(n));
    ::close(fd);
    const std::size_t body = response.find("\r\n\r\n");
    ok = response.rfind("HTTP/1.", 0) == 0 && response.size() > 12 &&
         response.compare(9, 3, "200") == 0 && body != std::string::npos;
    return ok ? response.substr(body + 4) : response;
}

std::string encoded(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '_' || c == '.' || c == '-') {
            out += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::map<unsigned, std::vector<Point>> readTruth(const std::string& path) {
    std::ifstream in(path);
    std::map<unsigned, std::vector<Point>> series;
    Point p{};
    while (in >> p.sensor >> p.milliseconds >> p.value)
        series[p.sensor].push_back(p);
    if (series.empty())
        die("no truth in " + path);
    return series;
}

// The [time, "value"] pairs of the one series in a query's matrix result.
std::vector<Point> matrixPoints(const std::string& json) {
    if (json.find("\"status\":\"success\"") == std::string::npos ||
        json.find("\"resultType\":\"matrix\"") == std::string::npos)
        die("not a matrix: " + json.substr(0, 300));
    const std::size_t values = json.find("\"values\":[");
    if (values == std::string::npos || json.find("\"values\":[", values + 1) != std::string::npos)
        die("not one series: " + json.substr(0, 300));
    std::vector<Point> points;
    const char* p = json.c_str() + values + 10;
    while (*p == '[') {
        char* end = nullptr;
        const double seconds = std::strtod(p + 1, &end);
        if (std::strncmp(end, ",\"", 2) != 0)
            die("bad sample at " + std::string(p, 40));
        const unsigned long value = std::strtoul(end + 2, &end, 10);
        if (std::strncmp(end, "\"]", 2) != 0)
            die("bad value at " + std::string(p, 40));
        points.push_back(Point{0, std::llround(seconds * 1000), unsigned(value)});
        p = end + 2;
        if (*p == ',')
            ++p;
    }
    return points;
}

int comparePrometheus(unsigned port, const std::string& host, const std::string& truthPath) {
    int wrong = 0;
    std::size_t total = 0;
    for (const auto& [sensor, want] : readTruth(truthPath)) {
        const std::int64_t first = want.front().milliseconds, last = want.back().milliseconds;
        char range[64], time[64];
        std::snprintf(range, sizeof range, "[%llds]", (long long)((last - first) / 1000 + 2));
        std::snprintf(time, sizeof time, "%lld.%03lld", (long long)(last / 1000),
                      (long long)(last % 1000));
        const std::string query = "havakko_light_value{sensor=\"" + std::to_string(sensor) +
                                  "\",host=\"" + host + "\"}" + range;
        bool ok = false;
        const std::string json =
            get(port, "/api/v1/query?query=" + encoded(query) + "&time=" + time, ok);
        if (!ok)
            die("query failed: " + json.substr(0, 300));
        const std::vector<Point> got = matrixPoints(json);
        if (got.size() != want.size()) {
            std::printf("sensor %u: %zu samples back, %zu written\n", sensor, got.size(),
                        want.size());
            ++wrong;
        }
        for (std::size_t i = 0; i < got.size() && i < want.size(); ++i) {
            if (got[i].milliseconds != want[i].milliseconds || got[i].value != want[i].value) {
                if (wrong++ < 10)
                    std::printf("sensor %u, sample %zu: %lld ms = %u back, %lld ms = %u written\n",
                                sensor, i, (long long)got[i].milliseconds, got[i].value,
                                (long long)want[i].milliseconds, want[i].value);
            }
        }
        total += got.size();
    }
    std::printf("%zu samples read back, %d differences\n", total, wrong);
    return wrong == 0 ? 0 : 1;
}

// The exporter reformats numbers: compare them as numbers.
int compareTextfile(const std::string& metricsPath, const std::string& truthPath) {
    std::ifstream in(metricsPath);
    std::map<std::string, double> metrics;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t space = line.rfind(' ');
        metrics[line.substr(0, space)] = std::strtod(line.c_str() + space + 1, nullptr);
    }
    int wrong = 0;
    const auto expect = [&](const std::string& name, double want) {
        const auto it = metrics.find(name);
        if (it == metrics.end() || std::fabs(it->second - want) > 1e-3) {
            std::printf("%s: %s, want %.3f\n", name.c_str(),
                        it == metrics.end() ? "missing" : std::to_string(it->second).c_str(), want);
            ++wrong;
        }
    };
    for (const auto& [sensor, points] : readTruth(truthPath)) {
        const std::string label = "{sensor=\"" + std::to_string(sensor) + "\"}";
        expect("havakko_light_value" + label, points.back().value);
        expect("havakko_light_last_sample_timestamp_seconds" + label,
               double(points.back().milliseconds) / 1000);
    }
    expect("node_textfile_scrape_error", 0);
    expect("havakko_light_log_ends_inside_record", 0);
    return wrong == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    const auto need = [&](std::size_t n) {
        if (a.size() != n + 1)
            die("usage: see the top of engine_probe.cpp");
    };
    if (a.empty())
        need(0);
    if (a[0] == "year")
        return need(2), makeYear(a[1], a[2]);
    if (a[0] == "strange")
        return need(1), makeStrange(a[1]);
    if (a[0] == "append")
        return need(3), append(a[1], unsigned(std::stoul(a[2])), unsigned(std::stoul(a[3])));
    if (a[0] == "free-port")
        return need(0), freePort();
    if (a[0] == "get") {
        need(2);
        bool ok = false;
        const std::string body = get(unsigned(std::stoul(a[1])), a[2], ok);
        std::fwrite(body.data(), 1, body.size(), stdout);
        return ok ? 0 : 1;
    }
    if (a[0] == "compare-prometheus")
        return need(3), comparePrometheus(unsigned(std::stoul(a[1])), a[2], a[3]);
    if (a[0] == "compare-textfile")
        return need(2), compareTextfile(a[1], a[2]);
    die("unknown command " + a[0]);
}

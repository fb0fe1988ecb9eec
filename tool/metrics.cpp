// havakko-log metrics: the log's current state in the Prometheus text format,
// for the node exporter's textfile collector.
//
// The collector refuses a whole file that carries client-side timestamps, so
// the time of each sensor's last sample is a value of its own. With --output
// the text goes to a temporary file in the target's directory, made 0644,
// synced and renamed over the target (tool/replacing_file.h), so the
// collector never reads half a file; the temporary name does not end in
// ".prom", which the collector skips.
//
// The log is written only when light changes, so its samples cannot tell a
// monitor that stopped from a dark room: havakko_light_recorder_up says
// whether a program holds the log's recording mark (log/recording_lock.h)
// right now, 0 as soon as the last one stops or is killed.
#include "tool/commands.h"

#include "log/recording_lock.h"
#include "tool/exit_status.h"
#include "tool/last_samples.h"
#include "tool/metric_families.h"
#include "tool/replacing_file.h"
#include "tool/translation.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace light::tool {

namespace {

// Seconds with two decimals.
void putTime(Output& out, light::UnixHundredths t) {
    const std::uint64_t magnitude = t < 0 ? 0 - static_cast<std::uint64_t>(t) : t;
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%s%llu.%02u", t < 0 ? "-" : "",
                                     static_cast<unsigned long long>(magnitude / 100),
                                     static_cast<unsigned>(magnitude % 100));
    out.put(std::string_view(text, static_cast<std::size_t>(length)));
}

// The sensors metrics tells of: channels 0 to 3. Other channel bytes are no
// sensor the monitor has, and are left out.
constexpr std::size_t kSensorCount = 4;

void putState(Output& out, const LastSamples& last, bool recorded) {
    const light::WalkResult& walk = last.walk;
    out.put(familyLines(kLightValue, "Last logged raw reading of a light sensor, 0 to 65535."));
    for (std::size_t c = 0; c < kSensorCount; ++c) {
        if (last.sensors[c].seen)
            out.put(std::string(kLightValue.name) + "{sensor=\"" + std::to_string(c + 1) + "\"} " +
                    std::to_string(last.sensors[c].value) + "\n");
    }
    out.put(familyLines(kLastSampleTime, "Unix time of the last logged sample of a light sensor."));
    for (std::size_t c = 0; c < kSensorCount; ++c) {
        if (!last.sensors[c].seen)
            continue;
        out.put(std::string(kLastSampleTime.name) + "{sensor=\"" + std::to_string(c + 1) + "\"} ");
        putTime(out, last.sensors[c].time);
        out.put("\n");
    }
    out.put(familyLines(kLogSize, "Size of the light log."));
    out.put(std::string(kLogSize.name) + " " + std::to_string(walk.fileBytes) + "\n");
    out.put(familyLines(kLogEndsInsideRecord, "1 when the light log ends inside a record, as "
                                              "after a crash in the middle of a write; else 0."));
    out.put(std::string(kLogEndsInsideRecord.name) + " " + (walk.torn() ? "1" : "0") + "\n");
    out.put(familyLines(kRecorderUp, "1 while a program records into the light log; else 0."));
    out.put(std::string(kRecorderUp.name) + " " + (recorded ? "1" : "0") + "\n");
}

int writeFailed(const std::string& path, int error) {
    complain(_("cannot write %s: %s"), quoted(path).c_str(), std::strerror(error));
    return kRefused;
}

// Writes the state into path through a temporary file renamed over it.
int replaceFile(const std::string& path, const LastSamples& last, bool recorded) {
    ReplacingFile replacing(path, 0644);
    if (replacing.error() != 0)
        return writeFailed(path, replacing.error());
    try {
        Output file(replacing.fd());
        putState(file, last, recorded);
        file.flush();
    } catch (const OutputFailed& e) {
        return writeFailed(path, e.error);
    }
    if (const int error = replacing.commit(); error != 0)
        return writeFailed(path, error);
    return kDone;
}

} // namespace

int runMetrics(const Options& options, int fd, Output& out) {
    const std::optional<light::LogIndex> index = indexOf(options, fd);
    const LastSamples last = index ? lastSamples(fd, *index) : lastSamples(fd);
    if (last.walk.failed())
        return readFailed(options, last.walk.error);
    // After the walk, so that a monitor that stopped meanwhile shows as stopped.
    const bool recorded = light::isRecorded(fd);
    int status = kDone;
    if (!options.output.empty()) {
        status = replaceFile(options.output, last, recorded);
    } else {
        putState(out, last, recorded);
        out.flush();
    }
    const auto others = static_cast<unsigned long long>(
        std::count_if(last.sensors.begin() + kSensorCount, last.sensors.end(),
                      [](const LastSample& sample) { return sample.seen; }));
    if (status == kDone && others > 0)
        complain(ngettext("%llu channel other than sensors 1 to 4 was left out",
                          "%llu channels other than sensors 1 to 4 were left out", others),
                 others);
    return status;
}

} // namespace light::tool

// The metric families havakko-log writes: metrics for the node exporter's
// textfile collector, openmetrics for a backfill. Each command says in its
// own HELP text what a family means there; the names, types and units are
// these alone.
#pragma once

#include <string>

namespace light::tool {

struct MetricFamily {
    const char* name;
    const char* type; // gauge: every family is a level that may go up and down
    const char* unit; // of the value, where it has one (also the name's end)
};

inline constexpr MetricFamily kLightValue{"havakko_light_value", "gauge", ""};
inline constexpr MetricFamily kLastSampleTime{"havakko_light_last_sample_timestamp_seconds",
                                              "gauge", "seconds"};
inline constexpr MetricFamily kLogSize{"havakko_light_log_size_bytes", "gauge", "bytes"};
inline constexpr MetricFamily kLogEndsInsideRecord{"havakko_light_log_ends_inside_record", "gauge",
                                                   ""};
inline constexpr MetricFamily kRecorderUp{"havakko_light_recorder_up", "gauge", ""};

// "# HELP" and "# TYPE" lines of a family, in that order (the Prometheus
// text format's custom), or TYPE first (as OpenMetrics writes them).
inline std::string familyLines(const MetricFamily& family, const char* help,
                               bool typeFirst = false) {
    const std::string helpLine = std::string("# HELP ") + family.name + " " + help + "\n";
    const std::string typeLine = std::string("# TYPE ") + family.name + " " + family.type + "\n";
    return typeFirst ? typeLine + helpLine : helpLine + typeLine;
}

} // namespace light::tool

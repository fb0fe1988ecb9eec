// The commands of havakko-log, over a log open on a descriptor.
#pragma once

#include "log/index_file.h"
#include "tool/options.h"
#include "tool/output.h"

#include <optional>

namespace light::tool {

// Each returns the exit status; a log that cannot be read is reported on
// standard error under the name file.
int runList(const Options& options, int fd, Output& out);
int runCsv(const Options& options, int fd, Output& out);
int runCheck(const Options& options, int fd, Output& out);
// Builds the log's index afresh, beside the log (log/index_file.h).
int runIndex(const Options& options, int fd);
// OpenMetrics text for a backfill, one series per sensor, each strictly
// increasing in time (tool/openmetrics.cpp).
int runOpenMetrics(const Options& options, int fd, Output& out);
// The log's current state for the node exporter's textfile collector, to out
// or, with options.output, into that file by rename (tool/metrics.cpp).
int runMetrics(const Options& options, int fd, Output& out);

// The index of the log, where there is one that is valid for it.
std::optional<light::LogIndex> indexOf(const Options& options, int fd);

// Says on standard error that the log could not be read; returns the status.
int readFailed(const Options& options, int error);

} // namespace light::tool

// The commands of havakko-log, over a log open on a descriptor.
#pragma once

#include "log/tool/options.h"
#include "log/tool/output.h"

namespace havakko_log {

// Each returns the exit status; a log that cannot be read is reported on
// standard error under the name file.
int runList(const Options& options, int fd, Output& out);
int runCsv(const Options& options, int fd, Output& out);
int runCheck(const Options& options, int fd, Output& out);

} // namespace havakko_log

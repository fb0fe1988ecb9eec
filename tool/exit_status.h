// The exit statuses of havakko-log, the same in every language: scripts read
// them instead of the messages.
#pragma once

namespace light::tool {

enum ExitStatus : int {
    kDone = 0,
    // check: the log ends inside a record, as after a crash in a write.
    kTornLog = 1,
    // A bad command line, a log or an output that cannot be read or written,
    // not enough memory, nothing to plot: one line on standard error says which.
    kFailed = 2,
};

} // namespace light::tool

// The exit statuses of havakko-log and its plotter, in one table and the same
// in every language: scripts read them, people read the line on standard
// error.
#pragma once

namespace light::tool {

// Everything asked was done.
inline constexpr int kDone = 0;
// Done, but not all of it is there: check found an incomplete record at the
// log's end, or list or csv could not read back rows the search had found
// (the log was cut short or rewritten meanwhile), and wrote the rest.
inline constexpr int kIncomplete = 1;
// Refused or failed, with nothing written: a bad command line, a log that is
// not a regular file or cannot be read, an output that is the log or its
// index, a window without samples to plot, an output or an index that cannot
// be written, or not enough memory.
inline constexpr int kRefused = 2;

} // namespace light::tool

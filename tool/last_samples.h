// Each sensor's last sample with its Unix time, for metrics.
//
// In an hour the clock does not change in (UnixTimes::steadyHour) a sample's
// own date and time give its instant, so the walk only keeps each sensor's
// last sample and converts what it kept at the end. From a sample in an hour
// the clock changes in up to the next day header, every sample goes through
// the clock in the log's order, as a conversion of every sample takes them,
// after the instant of the sample before. A large log is walked in parts
// (log/log_parts.h); a part that meets such an hour before any sample of its
// own is walked again from the last instant of the parts before it (metrics
// of 1 GiB: 0.10 s, against 0.42 to 0.55 s converting every sample).
#pragma once

#include "log/index_file.h"
#include "log/unix_time.h"
#include "log/walker.h"

#include <array>
#include <cstdint>
#include <vector>

namespace light::tool {

struct LastSample {
    bool seen = false;
    std::uint16_t value = 0;
    light::UnixHundredths time = 0;
};

struct LastSamples {
    std::array<LastSample, 256> sensors{}; // by the channel byte
    light::WalkResult walk;
};

// The last sample with a real date and time of each sensor of the log open
// on fd, in the log's order, where a conversion of every sample in order
// would put it.
LastSamples lastSamples(int fd);

// The same by the index of that log (one checked against it,
// log/index_file.h): reads what follows its checkpoint and the samples its
// channel marks point to, however long ago a sensor last changed.
LastSamples lastSamples(int fd, const light::LogIndex& index);

// The same for the log cut at cuts as cutLog cuts it: {0} walks it in one
// piece, as does a read that fails in a part; where a stray byte keeps the
// parts from joining, they are joined as log/log_parts.h says.
LastSamples lastSamples(int fd, const std::vector<std::uint64_t>& cuts);

} // namespace light::tool

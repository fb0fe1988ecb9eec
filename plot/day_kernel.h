// The lines of a day out of order drawn sixteen samples at a time, with the
// processor's vector instructions where it has them (AVX-512 with its byte
// permutes and conflict detection), as the scalar loop of the decimator
// would draw them one by one (plot/decimation.h, drawSteps()).
//
// Each step ends the line before it of its sensor: that line's step is the
// one before in the same sixteen (found by conflict detection) or the one
// carried in from before them. The line was held on to this step when no
// step went back in time between the two (their runs, the steps back counted
// so far, are equal), else it ended where its run did; a held line that goes
// on to another level draws the stroke between the two. Only the lines and
// strokes that the masks and cells do not hold yet, by two tables of what
// they held when the batch began, are listed to be drawn.
#pragma once

#include <cstddef>
#include <cstdint>

namespace light::plot {

// Added to a packed time (hour << 24 | minute << 16 | second << 8 |
// hundredths), sets the top bit of each field past what a clock shows; a
// field of 128 or more has it already.
inline constexpr std::uint32_t kPastClock = 0x6844441Cu;
inline constexpr std::uint32_t kFieldTops = 0x80808080u;

// A line the masks do not hold yet: buckets from through to at a level.
struct UndrawnLine {
    std::int32_t from, to;
    std::uint8_t sensor, level;
};

// Where each sensor's line stands, a field per sensor: the run it is in
// (-1: none), its level, its bucket, the last bucket up to which its
// level's mask holds every one from its own (upTo; -1: not its own), and
// the bucket its run ended in, once it has.
struct KernelLines {
    alignas(64) std::int32_t run[16];
    alignas(64) std::int32_t level[16];
    alignas(64) std::int32_t bucket[16];
    alignas(64) std::int32_t upTo[16];
    alignas(64) std::int32_t end[16];
};

// A byte each, small enough for the first cache where a day takes a few
// dozen buckets: lineUpTo[(sensor * 128 + level) * 256 + bucket] is one more
// than the last bucket from bucket on that the mask of the level holds with
// every one between, 0 where it does not hold bucket, and 255 at the most
// (a line to the last bucket is then drawn again). strokeUpTo[(bucket * 4 +
// sensor) * 128 + level] is the highest level up to which the cell holds
// every level and stroke from level; -1 where it does not hold level. Each
// has three bytes more, which the loads of four bytes at the last reach.
inline constexpr std::size_t kLineUpToSize = 4 * 128 * 256 + 3;
inline constexpr std::size_t kStrokeUpToSize = 256 * 4 * 128 + 3;

struct DayKernel {
    // The records from p, none read past stop, with the bytes readable up
    // to readable (the groups are read 192 bytes at a time).
    const std::uint8_t* p;
    const std::uint8_t* stop;
    const std::uint8_t* readable;
    // A moment's bucket, from its hundredths into the day (tod), is
    // first + ((remainder + tod) >> shift); shift is at most 31.
    std::int32_t first;
    std::uint32_t remainder;
    unsigned shift;
    // The buckets a step may be in; those of a group outside them make it
    // one the kernel leaves.
    std::int32_t lo, hi;
    const std::uint8_t* lineUpTo;
    const std::int8_t* strokeUpTo;
    // Packed times as a clock shows them: the last step's, and the
    // earliest and the latest of the steps drawn.
    std::uint32_t lastKey, lowestKey, highestKey;
    std::int32_t run;        // the steps back in the batch so far
    std::int32_t steps;      // the steps of the batch so far
    std::int32_t maxSteps;   // the batch's room
    std::int32_t lastBucket; // the last step's, or the moment's before the batch
    KernelLines lines;
    // bucket * 4 + sensor | lower << 16 | higher << 24, with room for 16 more
    // past maxSteps, which a group's store may reach.
    std::uint32_t* strokes;
    std::size_t strokeCount;
    UndrawnLine* undrawn;
    std::size_t undrawnCount;
};

// Whether drawGroups() draws: the processor has the instructions, and no
// test has switched it off.
bool dayKernelAvailable();
void setDayKernelEnabled(bool enabled); // for tests of the scalar loop

// Draws the next groups of sixteen records while each is sixteen samples
// of sensors, of times a clock shows and in buckets lo to hi, and there is
// room; returns the groups drawn.
std::size_t drawGroups(DayKernel& kernel);

} // namespace light::plot

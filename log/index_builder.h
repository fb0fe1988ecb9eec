// Deriving the index (log/log_index.h) from the log's bytes.
//
// IndexBuilder is a walker visitor. It goes on from an index at its
// checkpoint, or from the log's first byte, and its walk must start there;
// finish() gives the index up to where the walk ended. Every entry comes from
// the records walked, never from what a program meant to write, so samples
// of a second copy of the program that land between one's own are indexed
// alike.
//
// A large range can be walked in parts (log/log_parts.h), each by a builder
// of its own that starts at a day header; append() takes in the part after
// this one and gives exactly what one builder walking both would have given,
// so an index is the same whether it was built in one walk, in parts, or
// brought on a little at a time.
#pragma once

#include "log/log_index.h"
#include "log/record.h"
#include "log/walker.h"

#include <array>
#include <cstdint>
#include <vector>

namespace light {

class IndexBuilder {
public:
    // Goes on from index (nothing: from the log's first byte).
    explicit IndexBuilder(IndexData index = {});
    // A part that starts at a day header at offset from, to be appended to
    // the builder of the part before it.
    static IndexBuilder part(std::uint64_t from);

    void day(const DateStamp& date);
    void sample(const Sample& sample);
    void samples(const SampleRun& samples) { take(samples.data(), samples.size()); }

    // Where the next record starts.
    std::uint64_t offset() const { return offset_; }
    // False when a part did not begin with a day header: it cannot be appended.
    bool valid() const { return valid_; }

    // Takes in the part that begins where this one ends.
    void append(IndexBuilder&& later);

    // The index up to offset(); its identity and the bytes before the
    // checkpoint are left for the caller to fill in.
    IndexData finish();

private:
    IndexBuilder(std::uint64_t from, bool part);

    void take(const std::uint8_t* p, std::size_t count);
    void keep(std::uint8_t channel, std::uint64_t at) {
        if (!pending_[channel]) {
            pending_[channel] = true;
            touched_.push_back(channel);
        }
        pendingOffset_[channel] = at;
    }
    Stretch& open() { return data_.stretches.back(); }
    void openStretch(Stretch stretch, const std::vector<HourMark>& marks);
    void closeRun(std::uint64_t next);
    void push(Stretch item, const HourMark* marks);
    void dropMarks(Stretch& stretch);
    void settleChannels();
    void startOfProgram();
    void follow(const Stretch& stretch);

    IndexData data_;
    std::uint64_t offset_ = 0;
    bool valid_ = true;
    bool part_ = false; // its first stretch waits for the part before (head_)
    bool headHeld_ = false;
    Stretch head_;
    std::vector<HourMark> headMarks_;
    std::uint64_t headEnd_ = 0;

    std::uint8_t fresh_ = 0;
    int lastHour_ = -1; // of the open stretch's last mark
    bool dateReal_ = false;
    // Each channel's last real sample; those of the open stretch wait in
    // pending_ for its date and header.
    std::array<RealSample, 256> channels_{};
    std::array<std::uint64_t, 256> pendingOffset_{};
    std::array<bool, 256> pending_{};
    std::vector<std::uint8_t> touched_;
};

} // namespace light

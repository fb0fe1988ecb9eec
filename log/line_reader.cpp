#include "log/line_reader.h"

#include <cerrno>
#include <unistd.h>

namespace light {

namespace {

constexpr std::size_t kPage = 4096;

// pread of up to size bytes, tried again when a signal cuts it short; the
// bytes read, 0 on failure.
std::size_t readAt(int fd, std::uint8_t* into, std::size_t size, std::uint64_t offset) {
    for (;;) {
        const ssize_t got = ::pread(fd, into, size, static_cast<off_t>(offset));
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            return 0;
    }
}

} // namespace

RecordReader::RecordReader(int fd, std::size_t blockBytes)
    : fd_(fd), blockBytes_((blockBytes + kPage - 1) / kPage * kPage + kPage),
      storage_(new std::uint8_t[blockBytes_ + kPage]) {
    // Page-aligned reads into a page-aligned buffer: the kernel copies a
    // misaligned one several times slower.
    const auto address = reinterpret_cast<std::uintptr_t>(storage_.get());
    data_ = storage_.get() + (kPage - address % kPage) % kPage;
}

const std::uint8_t* RecordReader::fill(std::uint64_t offset, std::uint64_t limit) {
    // From the page the record starts in; the block is a page longer than
    // asked for, so a record at the end of the asked-for bytes fits whole.
    start_ = offset / kPage * kPage;
    std::size_t want = blockBytes_;
    if (limit > offset && limit - start_ < want)
        want = static_cast<std::size_t>((limit - start_ + kPage - 1) / kPage * kPage);
    length_ = readAt(fd_, data_, want, start_);
    if (offset + kSampleSize > start_ + length_)
        return nullptr;
    return data_ + (offset - start_);
}

LineReader::LineReader(int fd, const HitList& hits, std::size_t blockBytes)
    : fd_(fd), cursor_(hits) {
    if (blockBytes > 0)
        blocks_ = std::make_unique<RecordReader>(fd, blockBytes);
}

std::optional<Hit> LineReader::hit(std::uint64_t line) {
    const HitRun& run = cursor_.find(line);
    const std::uint64_t offset = run.offsetOf(line);
    if (blocks_)
        return hitOf(blocks_->at(offset, run.offsetOf(run.endLine())), run.date);
    std::uint8_t record[kSampleSize];
    if (readAt(fd_, record, sizeof record, offset) != sizeof record)
        return std::nullopt;
    return hitOf(record, run.date);
}

} // namespace light

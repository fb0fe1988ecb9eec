#include "log/line_reader.h"

#include "log/file_io.h"

namespace light {

RecordReader::RecordReader(int fd, std::size_t blockBytes)
    : fd_(fd), blockBytes_(wholePages(blockBytes) + kPageSize),
      storage_(new std::uint8_t[blockBytes_ + kPageSize]) {
    // Page-aligned reads into a page-aligned buffer (log/file_io.h).
    data_ = pageAligned(storage_.get());
}

const std::uint8_t* RecordReader::fill(std::uint64_t offset, std::uint64_t limit) {
    // From the page the record starts in; the block is a page longer than
    // asked for, so a record at the end of the asked-for bytes fits whole.
    start_ = pageStart(offset);
    std::size_t want = blockBytes_;
    if (limit > offset && limit - start_ < want)
        want = wholePages(static_cast<std::size_t>(limit - start_));
    length_ = readAt(fd_, data_, want, start_).count;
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
    if (readAt(fd_, record, sizeof record, offset).count != sizeof record)
        return std::nullopt;
    return hitOf(record, run.date);
}

} // namespace light

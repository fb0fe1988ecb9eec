// The file walk across its blocks: a file of the fuzzer's bytes, one to a
// dozen blocks long, walks as the plain byte-by-byte walk does, whatever
// record stands where each block ends and whichever thread read the block;
// and so does any range of it that starts at a record, by a visitor that
// takes runs of samples at once.
//
// Input: the first byte picks the number of blocks, the second how far before
// the last block's end the data's own copy starts, the third and fourth the
// range; all of it is the log's bytes too.
#include "fuzz_count.h"
#include "walk_trace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

struct RunTrace : fuzz::Trace {
    void samples(const light::SampleRun& run) {
        require(run.size() > 0);
        for (std::size_t i = 0; i < run.size(); ++i)
            sample(run[i]);
    }
};

int openScratch() {
    const int fd = ::memfd_create("fuzz_walk_file", 0);
    require(fd >= 0);
    return fd;
}

std::size_t sizeOf(const fuzz::TracedRecord& r) {
    return r.isDay ? light::kDayHeaderSize : light::kSampleSize;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::countInput(size);
    if (size < 4)
        return 0;
    static const int fd = openScratch();

    // The data repeated up to a point just before the last block ends, then
    // the data once more: so the block ends fall at every offset inside a
    // record across the runs. A dozen blocks when blocks are small (the fuzz
    // tree's), two when they are the program's megabyte.
    constexpr std::size_t kBlock = light::kWalkBlockSize;
    const std::size_t blocks = 1 + data[0] % (kBlock <= 65536 ? 12 : 2);
    const std::size_t lead = blocks * kBlock - data[1] % 32;
    std::vector<std::uint8_t> file(lead + size);
    for (std::size_t i = 0; i < lead; i += size)
        std::memcpy(file.data() + i, data, std::min(size, lead - i));
    std::memcpy(file.data() + lead, data, size);

    require(::ftruncate(fd, 0) == 0);
    require(::pwrite(fd, file.data(), file.size(), 0) == static_cast<ssize_t>(file.size()));

    std::size_t end = 0;
    const fuzz::Trace reference = fuzz::referenceWalk(file.data(), file.size(), &end);

    fuzz::Trace whole;
    const light::WalkResult all = light::walkFile(fd, whole);
    require(!all.failed());
    require(all.fileBytes == file.size());
    require(all.completeBytes == end);
    require(whole.records == reference.records);

    // A range from a record start to anywhere.
    const auto& records = reference.records;
    const std::uint64_t from = records.empty() ? 0 : records[data[2] * records.size() / 256].offset;
    const std::uint64_t to = from + (file.size() - from) * data[3] / 240;
    const std::uint64_t stop = std::min<std::uint64_t>(to, file.size());
    RunTrace part;
    part.next = from;
    const light::WalkResult range = light::walkFileRange(fd, from, to, part);
    std::vector<fuzz::TracedRecord> expected;
    std::uint64_t complete = from;
    for (const fuzz::TracedRecord& r : records) {
        if (r.offset >= from && r.offset + sizeOf(r) <= stop) {
            expected.push_back(r);
            complete = r.offset + sizeOf(r);
        }
    }
    require(!range.failed());
    require(range.fileBytes == std::max(from, stop));
    require(range.completeBytes == complete);
    require(part.records == expected);
    return 0;
}

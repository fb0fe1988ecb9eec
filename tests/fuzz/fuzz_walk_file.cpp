// The file walk across its block boundary: a file a little over one block,
// made of the fuzzer's bytes, walks the same as the same bytes in memory,
// whatever record stands where the first block ends.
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

// Folds every record into a digest and keeps those near the block boundary
// whole: cheap enough for a megabyte a run, exact where the carry happens.
struct Digest {
    std::size_t keepFrom = 0;
    fuzz::Trace kept;
    std::uint64_t hash = 0, count = 0;

    void mix(std::uint64_t v) { hash = (hash ^ v) * 0x100000001b3ull; }
    void day(const light::DateStamp& d) {
        mix(0x100000000ull | std::uint32_t(d.year));
        mix(std::uint64_t(d.day) << 8 | d.month);
        keep([&] { kept.day(d); }, light::kDayHeaderSize);
    }
    void sample(const light::Sample& s) {
        mix(std::uint64_t(s.channel) << 48 | std::uint64_t(s.average) << 16 | s.value);
        mix(std::uint64_t(s.time.minute) << 24 | std::uint64_t(s.time.hour) << 16 |
            std::uint64_t(s.time.hundredths) << 8 | s.time.second);
        keep([&] { kept.sample(s); }, light::kSampleSize);
    }
    template <class F> void keep(F record, std::size_t size) {
        ++count;
        if (kept.next >= keepFrom)
            record();
        else
            kept.next += size;
    }
    bool operator==(const Digest& o) const {
        return hash == o.hash && count == o.count && kept.records == o.kept.records;
    }
};

int openScratch() {
    const int fd = ::memfd_create("fuzz_walk_file", 0);
    require(fd >= 0);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::countInput(size);
    if (size == 0)
        return 0;
    static const int fd = openScratch();

    // The data repeated up to a point just before the first block ends (the
    // first byte picks how far before), then the data once more: so the
    // boundary falls at every offset inside a record across the runs.
    const std::size_t lead = light::kWalkBlockSize - data[0] % 32;
    std::vector<std::uint8_t> file(lead + size);
    for (std::size_t i = 0; i < lead; i += size)
        std::memcpy(file.data() + i, data, std::min(size, lead - i));
    std::memcpy(file.data() + lead, data, size);

    require(::ftruncate(fd, 0) == 0);
    require(::pwrite(fd, file.data(), file.size(), 0) == static_cast<ssize_t>(file.size()));

    Digest fromFile, inMemory;
    fromFile.keepFrom = inMemory.keepFrom = lead - 64;
    const light::WalkResult result = light::walkFile(fd, fromFile);
    const std::size_t end = light::walkBytes(file.data(), file.size(), inMemory);

    require(!result.readError);
    require(result.fileBytes == file.size());
    require(result.completeBytes == end);
    require(result.torn() == (end != file.size()));
    require(fromFile == inMemory);
    return 0;
}

// The index of the log: what it derives from the log's bytes, that it comes
// out the same however it was built, and when it is trusted at all.
#include "log/index_builder.h"
#include "log/index_file.h"
#include "log/log_index.h"
#include "log/log_parts.h"
#include "log/walker.h"
#include "support/log_fixture.h"
#include "support/random_log.h"
#include "support/small_mount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using logtest::Bytes;
using logtest::TempDir;

struct OpenLog {
    explicit OpenLog(const std::string& path, int flags = O_RDONLY)
        : fd(::open(path.c_str(), flags | O_CLOEXEC)) {}
    ~OpenLog() { ::close(fd); }
    int fd;
};

// Where every record starts, and where the walk ends.
struct Starts {
    // headers holds those entries of records that are day headers, both in rising order. at is the
    // start of the record being visited, and after the walk the end of the last whole record; a
    // torn tail is not counted.
    std::vector<std::uint64_t> records, headers;
    std::uint64_t at = 0;
    void day(const light::DateStamp&) {
        records.push_back(at);
        headers.push_back(at);
        at += light::kDayHeaderSize;
    }
    void sample(const light::Sample&) {
        records.push_back(at);
        at += light::kSampleSize;
    }
};

Starts startsOf(const Bytes& bytes) {
    Starts starts;
    light::walkBytes(bytes.data(), bytes.size(), starts);
    return starts;
}

// EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a function
// that has one to give. A failed build gives an empty index, so the comparison in the caller fails
// too.
light::IndexData built(int fd, std::uint64_t end) {
    const auto index = light::buildIndex(fd, end);
    EXPECT_TRUE(index.has_value());
    return index.value_or(light::IndexData{});
}

// The index of the log walked in parts cut at the given day headers.
light::IndexData builtInParts(int fd, std::vector<std::uint64_t> cuts, std::uint64_t end) {
    // The first part starts at 0, which is put in here; the given cuts must be rising and above 0.
    cuts.insert(cuts.begin(), 0);
    std::vector<light::IndexBuilder> parts;
    parts.emplace_back();
    for (std::size_t j = 1; j < cuts.size(); ++j)
        parts.push_back(light::IndexBuilder::part(cuts[j]));
    // The return type has to be written out: without the & the lambda would give a copy of the
    // builder, and parts[j] would not see the walk.
    const auto walks = light::walkParts(
        fd, cuts, end, [&](std::size_t j) -> light::IndexBuilder& { return parts[j]; });
    EXPECT_TRUE(light::partsJoin(cuts, walks));
    // Parts are joined in file order, each onto all that come before it, since a day may run on
    // across a cut at a repeated date.
    for (std::size_t j = 1; j < parts.size(); ++j)
        parts[0].append(std::move(parts[j]));
    EXPECT_TRUE(parts[0].valid());
    light::IndexData index = parts[0].finish();
    // Bringing the index on to its own checkpoint adds no records. It is needed because finish()
    // leaves the identity out, and without that the bytes could not equal those of an index made
    // in one walk.
    const auto whole = light::continueIndex(fd, index, index.checkpoint); // fills identity
    return whole.value_or(light::IndexData{});
}

class IndexBuildTest : public testing::TestWithParam<int> {};

// In one walk, in parts cut at any day headers (a repeated date or a new
// one), or brought on from checkpoints at any records: the same index,
// byte for byte, and it decodes to what was encoded.
TEST_P(IndexBuildTest, IsTheSameHoweverItWasBuilt) {
    TempDir dir;
    const std::string path = dir.file("light.dat");
    const logtest::RandomLog log = logtest::RandomLogWriter(GetParam()).make(9 << 20);
    logtest::writeFile(path, log.bytes);
    const OpenLog file(path);
    const std::uint64_t size = log.bytes.size();
    const Starts starts = startsOf(log.bytes);
    std::mt19937_64 random(GetParam());

    const light::IndexData whole = built(file.fd, size);
    EXPECT_EQ(whole.checkpoint, starts.at);
    const std::vector<std::uint8_t> bytes = light::encodeIndex(whole);
    const auto decoded = light::decodeIndex(bytes.data(), bytes.size());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(*decoded == whole);
    EXPECT_LT(bytes.size(), 64u << 10);

    std::vector<std::uint64_t> cuts;
    // The first header is left out because builtInParts puts in the 0 itself, and a log that opens
    // with a header would give that cut twice. std::sample keeps the order of the headers, so the
    // cuts come out rising.
    std::sample(starts.headers.begin() + 1, starts.headers.end(), std::back_inserter(cuts), 12,
                random);
    EXPECT_EQ(light::encodeIndex(builtInParts(file.fd, cuts, size)), bytes);

    std::vector<std::uint64_t> checkpoints;
    std::sample(starts.records.begin(), starts.records.end(), std::back_inserter(checkpoints), 20,
                random);
    // An empty index stands for the start of the log. Each checkpoint is the start of a record, so
    // every step must end exactly there, and all that the next call needs to go on has to be in
    // step.
    light::IndexData step;
    for (const std::uint64_t checkpoint : checkpoints) {
        step = light::continueIndex(file.fd, step, checkpoint).value();
        ASSERT_EQ(step.checkpoint, checkpoint);
    }
    step = light::continueIndex(file.fd, step, size).value();
    EXPECT_EQ(light::encodeIndex(step), bytes);
}

INSTANTIATE_TEST_SUITE_P(RandomLogs, IndexBuildTest, testing::Range(1, 9));

// One long day in hour order with a restart, three short days that fall
// back, one after the other in one grain of the file, and an open day.
TEST(IndexContents, MarksHoursStartsAndGroupsShortDays) {
    TempDir dir;
    const std::string path = dir.file("light.dat");
    logtest::LogBytes log;
    for (int i = 0; i < 3; ++i)
        log.sample(1, 9, 0, 0, 0, 1000); // undated
    const auto a = logtest::date(1, 2, 2024), b = logtest::date(2, 2, 2024),
               c = logtest::date(1, 1, 2024), d = logtest::date(3, 2, 2024);
    constexpr int kLong = 240000; // 2.16 MB of samples
    // 0 stands for an hour not yet begun, which works because the undated samples fill the first
    // 27 bytes.
    std::vector<std::uint64_t> hourStarts(24, 0);
    std::uint64_t restartSample = 0;
    log.day(a);
    for (int i = 0; i < kLong; ++i) {
        // The product is taken in 64 bits: 239999 * 86400 is over 20 thousand million, too much
        // for a 32-bit int. Each hour gets 10000 samples, so i = 10000 gives second 3600 and hour
        // 1.
        const int second = static_cast<int>(std::int64_t(i) * 86400 / kLong);
        const int hour = second / 3600;
        if (hourStarts[hour] == 0)
            hourStarts[hour] = log.bytes.size();
        // i is 50100 here, which is 05:00:36. The restart's sample takes the place of the ordinary
        // one, so the count of samples stays the same and the repeated header adds just 7 bytes.
        if (i == kLong * 5 / 24 + 100) {
            log.day(a); // a restart in hour 5, its first sample from an average of 0
            restartSample = log.bytes.size();
            log.sample(2, hour, second / 60 % 60, second % 60, 0, 900, 0);
            continue;
        }
        // An average of 0 marks a start of the program, so only the very first sample of the day
        // has one here; the others carry 300.
        log.sample(i % 4, hour, second / 60 % 60, second % 60, 0, 900, i == 0 ? 0 : 300);
    }
    const std::uint64_t groupStart = log.bytes.size();
    for (const auto& date : {b, c, b}) {
        log.day(date);
        for (int i = 0; i < 10; ++i)
            log.sample(i % 4, 12, i, 0, 0, 900);
    }
    const std::uint64_t openStart = log.bytes.size();
    log.day(d);
    log.sample(0, 8, 0, 0, 0, 900);
    log.sample(1, 9, 0, 0, 0, 900);
    log.writeTo(path);
    const OpenLog file(path);
    const light::IndexData index = built(file.fd, log.bytes.size());

    // The long day with its repeated header, the three short days as one, and the open day. The
    // undated samples belong to no stretch, so the first one starts at 3 * 9 = 27.
    ASSERT_EQ(index.stretches.size(), 3u);
    const light::Stretch& day = index.stretches[0];
    EXPECT_EQ(day.start, 27u);
    EXPECT_TRUE(day.date == a && day.ordered && !day.mixed && !day.shortStretches);
    EXPECT_TRUE(day.startAny);
    EXPECT_FALSE(day.startTail);
    ASSERT_EQ(day.hourCount, 24u);
    for (int h = 0; h < 24; ++h) {
        // A start shows on the next mark, not on the mark of its own hour: those in hours 0 and 5
        // show on marks 1 and 6.
        const light::HourMark& mark = index.marksOf(day)[h];
        EXPECT_EQ(mark.hour, h);
        EXPECT_EQ(mark.offset, hourStarts[h]) << h;
        // The first sample starts the program; the restart in hour 5 another.
        EXPECT_EQ(mark.startBefore, h == 1 || h == 6) << h;
        // Mark 0 stands right behind the header, before any sample, so every channel is still
        // fresh. By each later hour all four have had samples since the last header, the restart's
        // included.
        EXPECT_EQ(mark.fresh, h == 0 ? light::kAllFresh : 0) << h;
    }
    EXPECT_GT(restartSample, hourStarts[5]);

    const light::Stretch& group = index.stretches[1];
    EXPECT_EQ(group.start, groupStart);
    EXPECT_TRUE(group.mixed && group.shortStretches && group.hourCount == 0);
    EXPECT_TRUE(group.date == b && group.minDate == c && group.maxDate == b);
    EXPECT_TRUE(group.lastReal.date == b && group.lastReal.header == openStart - 7 - 10 * 9);

    const light::Stretch& open = index.stretches[2];
    EXPECT_EQ(open.start, openStart);
    EXPECT_EQ(open.hourCount, 2u); // kept while the day is open
    EXPECT_TRUE(index.dated);
    // One bit for each channel, the lowest for channel 0, so 0xc sets bits 2 and 3.
    EXPECT_EQ(index.fresh, 0xc); // sensors 3 and 4 have no sample since the last header
    EXPECT_EQ(index.checkpoint, log.bytes.size());
    ASSERT_EQ(index.channels.size(), 4u);
    EXPECT_EQ(index.channels[1].sample.offset, log.bytes.size() - 9);
    EXPECT_EQ(index.channels[1].sample.header, openStart);
    // Channel 3 has no sample in the open day, so its last one lies in the third short day, whose
    // header comes after two days of 97 bytes each.
    EXPECT_EQ(index.channels[3].sample.header, groupStart + 2 * (7 + 90));
}

// --- The file beside the log ------------------------------------------------

struct LogAndIndex {
    TempDir dir;
    std::string log = dir.file("light.dat");
    std::string index = dir.file("light.idx");
    Bytes bytes = logtest::RandomLogWriter(7).make(3 << 20, 60000).bytes;

    LogAndIndex() { logtest::writeFile(log, bytes); }
    std::uint64_t whole() const { return startsOf(bytes).at; }
    bool refresh(std::uint64_t synced) {
        const OpenLog file(log);
        return light::refreshIndex(file.fd, index, synced);
    }
    std::uint64_t checkpoint() const {
        const OpenLog file(log);
        return light::verifiedCheckpoint(file.fd, index);
    }
};

// Only a .dat with a name before it is replaced. In /a/.dat it is the whole name, and dat has no
// dot, so these get .idx added at the end, as copy.log does.
TEST(IndexFile, TakesItsNameFromTheLogs) {
    EXPECT_EQ(light::indexPathOf("light.dat"), "light.idx");
    EXPECT_EQ(light::indexPathOf("/a/b/light.dat"), "/a/b/light.idx");
    EXPECT_EQ(light::indexPathOf("copy.log"), "copy.log.idx");
    EXPECT_EQ(light::indexPathOf("/a/.dat"), "/a/.dat.idx");
    EXPECT_EQ(light::indexPathOf("dat"), "dat.idx");
}

TEST(IndexFile, ChecksTheLogsCheckpointAndBringsItOn) {
    LogAndIndex f;
    EXPECT_EQ(f.checkpoint(), 0u); // none yet
    const std::uint64_t half = startsOf(Bytes(f.bytes.begin(), f.bytes.begin() + 1000000)).at;
    ASSERT_TRUE(f.refresh(1000000));
    EXPECT_EQ(f.checkpoint(), half); // the last whole record within what was synced
    ASSERT_TRUE(f.refresh(f.bytes.size()));
    EXPECT_EQ(f.checkpoint(), f.whole());

    // Brought on step by step, it is the index made in one walk.
    const OpenLog file(f.log);
    EXPECT_EQ(logtest::readFile(f.index), light::encodeIndex(built(file.fd, f.bytes.size())));

    // Nothing appended: nothing written.
    struct stat before {
    }, after{};
    // A new index would come in as another file with another inode; the same number shows that the
    // old one was kept.
    ASSERT_EQ(::stat(f.index.c_str(), &before), 0);
    EXPECT_TRUE(f.refresh(f.bytes.size()));
    ASSERT_EQ(::stat(f.index.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_FALSE(std::filesystem::exists(f.index + ".tmp"));
}

TEST(IndexFile, TakesTheLogsPermissions) {
    LogAndIndex f;
    ASSERT_EQ(::chmod(f.log.c_str(), 0640), 0);
    ASSERT_TRUE(f.refresh(f.bytes.size()));
    struct stat st {};
    ASSERT_EQ(::stat(f.index.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

struct Damage {
    const char* name;
    // Changes the index or the log; the index must then not be trusted.
    void (*apply)(LogAndIndex&);
};

Bytes withByte(Bytes bytes, std::size_t at, std::uint8_t xorWith) {
    bytes[at] ^= xorWith;
    return bytes;
}

// A torn record at the end is at most 8 bytes, so the checkpoint lies no more than 8 bytes before
// the end of the log. The byte 20 from the end is therefore covered by it, and cutting off 9 bytes
// always goes below it.
const Damage kDamage[] = {
    {"cut_short",
     [](LogAndIndex& f) {
         Bytes b = logtest::readFile(f.index);
         b.resize(b.size() / 2);
         logtest::writeFile(f.index, b);
     }},
    {"empty", [](LogAndIndex& f) { logtest::writeFile(f.index, {}); }},
    {"a_byte_more",
     [](LogAndIndex& f) {
         Bytes b = logtest::readFile(f.index);
         b.push_back(0);
         logtest::writeFile(f.index, b);
     }},
    {"log_rewritten_before_the_checkpoint",
     [](LogAndIndex& f) { logtest::writeFile(f.log, withByte(f.bytes, f.bytes.size() - 20, 1)); }},
    {"log_shorter_than_the_checkpoint",
     [](LogAndIndex& f) { logtest::writeFile(f.log, Bytes(f.bytes.begin(), f.bytes.end() - 9)); }},
    {"another_files_index",
     [](LogAndIndex& f) {
         // The same bytes in another file: a copy has an index of its own.
         std::filesystem::rename(f.log, f.log + ".old");
         // The old log is renamed and not deleted: while it exists, the new file cannot be given
         // its inode number.
         logtest::writeFile(f.log, f.bytes);
     }},
};

class IndexDamageTest : public testing::TestWithParam<Damage> {};

TEST_P(IndexDamageTest, IsNoIndex) {
    LogAndIndex f;
    ASSERT_TRUE(f.refresh(f.bytes.size()));
    GetParam().apply(f);
    EXPECT_EQ(f.checkpoint(), 0u);
    // The next refresh builds it afresh from the log.
    ASSERT_TRUE(f.refresh(f.bytes.size()));
    const OpenLog file(f.log);
    // The log is read back from the disk, since some of the damages change it and f.bytes then no
    // longer matches.
    EXPECT_EQ(f.checkpoint(), startsOf(logtest::readFile(f.log)).at);
    EXPECT_EQ(logtest::readFile(f.index),
              light::encodeIndex(built(file.fd, logtest::readFile(f.log).size())));
}

INSTANTIATE_TEST_SUITE_P(Damage, IndexDamageTest, testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

// The checksum catches a change of any one byte (FNV-1a steps are bijective).
TEST(IndexFile, EveryFlippedByteMakesItNoIndex) {
    LogAndIndex f;
    ASSERT_TRUE(f.refresh(f.bytes.size()));
    const Bytes good = logtest::readFile(f.index);
    // About a hundred places spread over the file. max keeps the step at 1 or more; with a step of
    // 0, a file under 97 bytes would loop for ever.
    for (std::size_t at = 0; at < good.size(); at += std::max<std::size_t>(1, good.size() / 97)) {
        const Bytes bad = withByte(good, at, 0x10);
        EXPECT_FALSE(light::decodeIndex(bad.data(), bad.size()).has_value()) << at;
    }
}

struct BadPlace {
    const char* name;
    void (*make)(const std::string& index, const std::string& elsewhere);
};

// A plain open of the fifo for reading would wait for a writer, so it has to be refused without
// blocking.
const BadPlace kBadPlaces[] = {
    {"a_directory", [](const std::string& index,
                       const std::string&) { std::filesystem::create_directory(index); }},
    {"a_link_to_a_good_index",
     [](const std::string& index, const std::string& elsewhere) {
         // The target is a valid index of this very log, so it can be refused only for being a
         // link.
         std::filesystem::create_symlink(elsewhere, index);
     }},
    {"a_dangling_link",
     [](const std::string& index, const std::string&) {
         std::filesystem::create_symlink("no-such-file", index);
     }},
    {"a_fifo", [](const std::string& index, const std::string&) { ::mkfifo(index.c_str(), 0600); }},
};

class IndexPlaceTest : public testing::TestWithParam<BadPlace> {};

// Left alone: nothing written through it or in its place, and no index read.
TEST_P(IndexPlaceTest, IsLeftAlone) {
    LogAndIndex f;
    const std::string elsewhere = f.dir.file("elsewhere.idx");
    {
        const OpenLog file(f.log);
        ASSERT_TRUE(light::refreshIndex(file.fd, elsewhere, f.bytes.size()));
    }
    const Bytes good = logtest::readFile(elsewhere);
    GetParam().make(f.index, elsewhere);
    // symlink_status looks at the link itself; status would follow it and report the target.
    const auto type = std::filesystem::symlink_status(f.index).type();
    EXPECT_FALSE(f.refresh(f.bytes.size()));
    EXPECT_EQ(f.checkpoint(), 0u);
    EXPECT_EQ(std::filesystem::symlink_status(f.index).type(), type);
    EXPECT_EQ(logtest::readFile(elsewhere), good);
    EXPECT_FALSE(std::filesystem::exists(f.index + ".tmp"));
}

INSTANTIATE_TEST_SUITE_P(Places, IndexPlaceTest, testing::ValuesIn(kBadPlaces),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IndexFile, ACopyThatFindsTheLockHeldSkips) {
    LogAndIndex f;
    ASSERT_TRUE(f.refresh(1000));
    // flock belongs to the open file, so this lock also shuts out a descriptor that refreshIndex
    // opens in the same process.
    const OpenLog held(f.index);
    ASSERT_EQ(::flock(held.fd, LOCK_EX), 0);
    EXPECT_FALSE(f.refresh(f.bytes.size()));
    EXPECT_LE(f.checkpoint(), 1000u);
    ::flock(held.fd, LOCK_UN);
    EXPECT_TRUE(f.refresh(f.bytes.size()));
}

// A full disk and a read-only directory: false, the old index stands.
TEST(IndexFile, AFailedWriteLeavesTheOldIndex) {
    if (const std::string missing = support::smallMountMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    const logtest::RandomLog log = logtest::RandomLogWriter(3).make(400 << 10, 20000);
    for (const bool readOnly : {false, true}) {
        TempDir dir;
        // The first lambda prepares the mount; the second makes the checks and gives 0 if they
        // hold and 1 if not. A status below 0 means there was no mount, which skips the test and
        // does not fail it.
        const int status = support::inSmallMount(
            dir.path(), 2048, readOnly,
            [&](const std::string& at) {
                logtest::writeFile(at + "/light.dat", log.bytes);
                const OpenLog file(at + "/light.dat");
                light::refreshIndex(file.fd, at + "/light.idx", 100000);
                if (!readOnly) { // fill the disk
                    std::FILE* fill = std::fopen((at + "/fill").c_str(), "wb");
                    std::vector<char> chunk(4096, 'x');
                    while (std::fwrite(chunk.data(), 1, chunk.size(), fill) == chunk.size())
                        ;
                    std::fclose(fill);
                }
            },
            [&](const std::string& at) {
                const OpenLog file(at + "/light.dat");
                const std::uint64_t before = light::verifiedCheckpoint(file.fd, at + "/light.idx");
                const bool refreshed =
                    light::refreshIndex(file.fd, at + "/light.idx", log.bytes.size());
                const std::uint64_t after = light::verifiedCheckpoint(file.fd, at + "/light.idx");
                // All of these have to hold: the refresh says it failed, the old index was there
                // and still reaches as far as before, and no temporary file is left.
                return !refreshed && before > 0 && after == before &&
                               !std::filesystem::exists(at + "/light.idx.tmp")
                           ? 0
                           : 1;
            });
        if (status < 0)
            GTEST_SKIP() << "cannot mount a tmpfs in a mount namespace here";
        EXPECT_EQ(status, 0) << (readOnly ? "read-only directory" : "full disk");
    }
}

} // namespace

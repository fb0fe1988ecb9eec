#include "tool/commands.h"

#include "log/channel_days.h"
#include "log/index_builder.h"
#include "log/index_file.h"
#include "log/index_plan.h"
#include "log/line_reader.h"
#include "log/line_sort.h"
#include "log/log_parts.h"
#include "log/reading.h"
#include "log/result_line.h"
#include "log/search.h"
#include "log/walker.h"
#include "tool/csv_row.h"
#include "tool/exit_status.h"
#include "tool/ordered_rows.h"
#include "tool/sorted_rows.h"
#include "tool/translation.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace light::tool {

std::optional<light::LogIndex> indexOf(const Options& options, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return light::LogIndex::load(fd, light::indexPathOf(options.file));
}

int readFailed(const Options& options, int error) {
    complain(_("cannot read %s: %s"), quoted(options.file).c_str(), std::strerror(error));
    return kRefused;
}

namespace {

// The rows of list: the search window's lines. Rows (LineRows, CsvRows) make
// a row at p, which has Rows::kRoom bytes, and return its end.
struct LineRows {
    static constexpr std::size_t kRoom = light::kMaxLineLength + 1;
    light::ResultLines lines;

    char* put(char* p, const light::Hit& hit) {
        const std::size_t length = lines.format(hit, p);
        p[length] = '\n';
        return p + length + 1;
    }
    void merge(const LineRows&) {}
};

// The most memory list and csv give the list of the window's lines before
// they stream the rows from one walk instead: a list takes well under a byte
// a line for any date window, three in the worst case.
constexpr std::uint64_t kListMemory = std::uint64_t(256) << 20;

// Lists the window's hits as rows, in the log's order or sorted.
template <class Rows> int listHits(const Options& options, int fd, Output& out, Rows& rows) {
    light::MemoryBudget budget(options.sort ? 0 : kListMemory);
    light::SearchLimits limits;
    limits.budget = &budget;
    const std::optional<light::LogIndex> index = indexOf(options, fd);
    const light::SearchResult result =
        light::searchFile(fd, options.window, limits, index ? &*index : nullptr);
    light::LineOrder order;
    std::optional<light::ChannelDayPlan> plan;
    if (options.sort) {
        if (result.failed())
            return readFailed(options, result.error);
        // A list the plan does not take is sorted whole, as the search
        // window sorts it; either is refused where the memory does not allow.
        bool sorted = false;
        if (!result.full) {
            plan = light::ChannelDayPlan::make(fd, result.hits);
            if (plan->status() == light::ChannelDayPlan::Status::planned)
                sorted = budget.take(sortedRowsMemory(*plan, rowWorkers()));
            else {
                plan.reset();
                light::SortResult whole = light::sortLines(fd, result.hits, &budget);
                sorted = whole.status == light::SortResult::Status::sorted;
                order = std::move(whole.order);
            }
        }
        if (!sorted) {
            complain("%s", _("not enough memory to sort the lines"));
            return kRefused;
        }
    } else if (result.full) {
        // Too long a list for its memory: the rows go out as the walk finds them.
        WalkRows<Rows> walkRows(out, rows, rowWorkers());
        const light::WalkResult walk = light::walkWindow(fd, options.window, walkRows);
        walkRows.finish();
        if (walk.failed())
            return readFailed(options, walk.error);
        out.flush();
        return kDone;
    }
    std::uint64_t unread = 0;
    {
        // The search has just read every record the rows need: the kernel
        // reading ahead past the listed runs would only read the log again.
        const light::ExactReads exact(fd);
        unread = plan ? writeSortedRows(fd, result.hits, *plan, out, rows, rowWorkers())
                      : writeListedRows(fd, result.hits, order, out, rows, rowWorkers());
    }
    out.flush();
    if (result.failed())
        return readFailed(options, result.error);
    // The search found these lines, but their records were gone when read
    // back: the output lacks them, which a database fed with it must learn.
    if (unread > 0) {
        complain(ngettext("%llu line the search found could not be read back: the log %s was cut "
                          "short or rewritten meanwhile, and the output lacks it",
                          "%llu lines the search found could not be read back: the log %s was "
                          "cut short or rewritten meanwhile, and the output lacks them",
                          unread),
                 static_cast<unsigned long long>(unread), quoted(options.file).c_str());
        return kIncomplete;
    }
    return kDone;
}

// Hands every sample of the log to onHit, in file order, those before the
// first day header under the date 0.0.0, which no calendar has (csv writes
// it as an empty field).
template <class OnHit> struct EverySample {
    OnHit& onHit;
    light::DateStamp date{.year = 0, .day = 0, .month = 0};

    void day(const light::DateStamp& header) { date = header; }
    void sample(const light::Sample& s) { onHit(light::makeHit(date, s)); }
    void samples(const light::SampleRun& run) {
        for (std::size_t i = 0; i < run.size(); ++i)
            sample(run[i]);
    }
};

// csv --all: the rows go out as one walk of the whole log finds them.
template <class Rows>
int streamEverySample(const Options& options, int fd, Output& out, Rows& rows) {
    WalkRows<Rows> walkRows(out, rows, rowWorkers());
    EverySample<WalkRows<Rows>> every{walkRows};
    const light::WalkResult walk = light::walkFile(fd, every);
    walkRows.finish();
    if (walk.failed())
        return readFailed(options, walk.error);
    out.flush();
    return kDone;
}

std::string dateText(const light::DateStamp& d) {
    return std::to_string(d.day) + "." + std::to_string(d.month) + "." + std::to_string(d.year);
}

struct Counts {
    std::uint64_t days = 0, sampleCount = 0, undated = 0;
    light::DateStamp first, last;

    void day(const light::DateStamp& date) {
        if (days++ == 0)
            first = date;
        last = date;
    }
    void sample(const light::Sample&) { count(1); }
    void samples(const light::SampleRun& run) { count(run.size()); }
    void count(std::uint64_t n) {
        sampleCount += n;
        if (days == 0)
            undated += n;
    }
    // Takes in the counts of the part of the log after this one's.
    void add(const Counts& later) {
        if (days == 0) {
            first = later.first;
            undated += later.undated;
        }
        if (later.days > 0)
            last = later.last;
        days += later.days;
        sampleCount += later.sampleCount;
    }
};

} // namespace

int runList(const Options& options, int fd, Output& out) {
    LineRows rows;
    return listHits(options, fd, out, rows);
}

int runCsv(const Options& options, int fd, Output& out) {
    out.put(kCsvHeader);
    CsvRows rows;
    const int status =
        options.all ? streamEverySample(options, fd, out, rows) : listHits(options, fd, out, rows);
    if (const std::uint64_t count = rows.emptyFields(); count > 0)
        complain(ngettext("%llu date or time that is no real date or time was written as an "
                          "empty field",
                          "%llu dates or times that are no real date or time were written as "
                          "empty fields",
                          count),
                 static_cast<unsigned long long>(count));
    if (const std::uint64_t count = rows.otherChannels(); count > 0)
        complain(ngettext("%llu sample of a channel other than sensors 1 to 4 was written with an "
                          "empty sensor field",
                          "%llu samples of channels other than sensors 1 to 4 were written with "
                          "an empty sensor field",
                          count),
                 static_cast<unsigned long long>(count));
    return status;
}

namespace {

// The counts, and the index up to its checkpoint where it is checked.
struct CheckPart {
    Counts counts;
    std::optional<light::IndexBuilder> index;

    void day(const light::DateStamp& date) {
        counts.day(date);
        if (index)
            index->day(date);
    }
    void sample(const light::Sample& s) {
        counts.sample(s);
        if (index)
            index->sample(s);
    }
    void samples(const light::SampleRun& run) {
        counts.samples(run);
        if (index)
            index->samples(run);
    }
};

// Walks [from, to) of the log as one walk would, in parts where it is large
// (log/log_parts.h), each counting, and building the index where indexed:
// parts then holds the parts that make the walk, in file order.
light::WalkResult walkChecked(int fd, std::uint64_t from, std::uint64_t to, bool indexed,
                              std::vector<CheckPart>& parts) {
    const auto make = [&](std::uint64_t at) {
        CheckPart part;
        if (indexed)
            part.index = at == 0 ? light::IndexBuilder() : light::IndexBuilder::part(at);
        return part;
    };
    const std::vector<std::uint64_t> cuts =
        to > from ? light::cutLogRange(fd, from, to) : std::vector<std::uint64_t>{from};
    if (cuts.size() > 1) {
        parts.clear();
        for (const std::uint64_t cut : cuts)
            parts.push_back(make(cut));
        if (const std::optional<light::JoinedParts> joined =
                light::walkJoinedVisitors(fd, cuts, to, parts, make)) {
            std::vector<CheckPart> kept;
            for (const std::size_t j : joined->kept)
                kept.push_back(std::move(parts[j]));
            parts = std::move(kept);
            return joined->last;
        }
    }
    parts.assign(1, make(from));
    return light::walkFileRange(fd, from, to, parts[0]);
}

// The counts of the whole log, in parts where it is large: every part but
// the first starts with a day header. A regular file is counted up to the
// size it has now, which ends after a whole record. Where an index is
// checked, the same walk builds the index of the log up to its checkpoint
// afresh (built).
light::WalkResult countRecords(int fd, Counts& counts, const light::IndexData* checked,
                               std::optional<light::IndexData>& built) {
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!regular)
        return light::walkFile(fd, counts);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (!checked) {
        std::vector<Counts> parts;
        const light::WalkResult walk = light::walkInParts(fd, size, parts);
        counts = parts[0];
        for (std::size_t j = 1; j < parts.size(); ++j)
            counts.add(parts[j]);
        return walk;
    }
    // The walk up to the checkpoint, a record's start, builds the index too;
    // the walk from there on is joined on its own, so that no part that
    // builds the index walks past the checkpoint.
    const std::uint64_t checkpoint = checked->checkpoint;
    if (checkpoint == 0)
        built = light::buildIndex(fd, 0);
    std::vector<CheckPart> parts, after;
    light::WalkResult walk = walkChecked(fd, 0, checkpoint, checkpoint > 0, parts);
    if (!walk.failed() && walk.completeBytes == checkpoint)
        walk = walkChecked(fd, checkpoint, size, false, after);
    for (CheckPart& part : after)
        parts.push_back(std::move(part));
    counts = parts[0].counts;
    for (std::size_t j = 1; j < parts.size(); ++j)
        counts.add(parts[j].counts);
    if (walk.failed() || !parts[0].index)
        return walk;
    light::IndexBuilder& index = *parts[0].index;
    for (std::size_t j = 1; j < parts.size() && parts[j].index; ++j)
        index.append(std::move(*parts[j].index));
    if (index.valid() && index.offset() == checkpoint)
        built = light::continueIndex(fd, index.finish(), checkpoint);
    return walk;
}

// The line check gives about the index.
std::string indexLine(light::LogIndex::State state, const light::IndexData* checked,
                      const std::optional<light::IndexData>& built) {
    using State = light::LogIndex::State;
    if (state == State::none)
        return _("index: none\n");
    if (state != State::valid)
        return _("index: stale or damaged, not used (havakko-log index builds it again)\n");
    if (built && light::encodeIndex(*built) == light::encodeIndex(*checked))
        return message(_("index: agrees with the log up to offset %llu\n"),
                       static_cast<unsigned long long>(checked->checkpoint));
    return _("index: does not agree with the log (havakko-log index builds it again)\n");
}

} // namespace

int runCheck(const Options& options, int fd, Output& out) {
    Counts counts;
    light::LogIndex::State state = light::LogIndex::State::none;
    std::optional<light::LogIndex> index;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        index = light::LogIndex::load(fd, light::indexPathOf(options.file), &state);
    std::optional<light::IndexData> built;
    const light::WalkResult walk =
        countRecords(fd, counts, index ? &index->data() : nullptr, built);
    if (walk.failed())
        return readFailed(options, walk.error);
    // A report for a person, in the user's language; scripts read the status.
    const auto count = [](std::uint64_t n) { return static_cast<unsigned long long>(n); };
    // TRANSLATORS: the first or last date of a log without day headers.
    const std::string none = _("none");
    out.put(message(_("day headers: %llu\n"), count(counts.days)));
    out.put(message(_("samples: %llu\n"), count(counts.sampleCount)));
    out.put(message(_("samples before the first day header: %llu\n"), count(counts.undated)));
    out.put(message(_("first date: %s\n"), (counts.days ? dateText(counts.first) : none).c_str()));
    out.put(message(_("last date: %s\n"), (counts.days ? dateText(counts.last) : none).c_str()));
    if (walk.torn())
        out.put(message(_("end: incomplete record at offset %llu\n"), count(walk.completeBytes)));
    else
        out.put(_("end: whole\n"));
    out.put(indexLine(state, index ? &index->data() : nullptr, built));
    out.flush();
    return walk.torn() ? kIncomplete : kDone;
}

int runIndex(const Options& options, int fd) {
    // Only synced bytes go below a checkpoint: a power cut must not leave
    // an index of bytes the log lost.
    ::fdatasync(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return readFailed(options, errno);
    const std::string path = light::indexPathOf(options.file);
    const light::IndexUpdate update =
        light::updateIndex(fd, path, static_cast<std::uint64_t>(st.st_size), true, true);
    using Result = light::IndexUpdate::Result;
    switch (update.result) {
    case Result::written:
    case Result::current:
        return kDone;
    case Result::busy:
        complain(_("cannot write the index %s: another program is writing it"),
                 quoted(path).c_str());
        return kRefused;
    case Result::notRegular:
        complain(_("cannot write the index %s: it is not a regular file"), quoted(path).c_str());
        return kRefused;
    case Result::failed:
        break;
    }
    complain(_("cannot write the index %s: %s"), quoted(path).c_str(), std::strerror(update.error));
    return kRefused;
}

} // namespace light::tool

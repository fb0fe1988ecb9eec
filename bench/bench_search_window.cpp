// The search window over a large log, offscreen: "Etsi" with a date window
// that lists about LINES lines, until the list is shown; the memory the list
// takes per line; scrolling to its end; and turning sorting on. Prints
// key=value lines for bench/run-all.
//
//   bench-search-window LOG [LINES] [ROUNDS]
//
// The date window starts at the log's first day header and ends at the first
// date whose samples make LINES or more.
#include "bench_forms.h"

#include "forms/Joys3.h"
#include "forms/result_list_model.h"
#include "log/walker.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

// Counts the rows the view asks for, to show it asks only for those it shows.
class CountingProxy : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole) {
            ++displayCalls;
            rowsAsked.insert(index.row());
        }
        return QIdentityProxyModel::data(index, role);
    }
    void reset() {
        displayCalls = 0;
        rowsAsked.clear();
    }
    // A row's text is asked for to paint it and to measure it.
    mutable std::uint64_t displayCalls = 0;
    mutable std::set<int> rowsAsked;
};

// Finds the date window: from the first header's date up to the date at
// which the dated samples reach the wanted count.
struct WindowFinder {
    explicit WindowFinder(std::uint64_t lines) : wanted(lines) {}
    std::uint64_t wanted;
    std::uint64_t dated = 0;
    bool haveDate = false, done = false;
    light::DateStamp first, last;
    void day(const light::DateStamp& date) {
        if (!haveDate)
            first = date;
        haveDate = true;
        if (!done)
            last = date;
    }
    void sample(const light::Sample&) {
        if (haveDate && !done && ++dated >= wanted)
            done = true;
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void settle() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// Until the search or sort under way shows its lines, then what the view does.
void waitReady(const TForm3& form) {
    while (form.busy())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    settle();
}

std::uint64_t peakResidentBytes() {
    unsigned long kib = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %lu kB", &kib) == 1)
                break;
        std::fclose(f);
    }
    return std::uint64_t(kib) * 1024;
}

void setEdit(QWidget& form, const char* name, int value) {
    if (auto* edit = form.findChild<QLineEdit*>(QString::fromLatin1(name)))
        edit->setText(QString::number(value));
    else
        std::fprintf(stderr, "bench-search-window: no edit %s\n", name);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench-search-window LOG [LINES] [ROUNDS]\n");
        return 2;
    }
    const char* logPath = argv[1];
    const std::uint64_t wanted = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 10'000'000;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // The window to type, and the walk alone for comparison.
    WindowFinder finder(wanted);
    std::vector<double> walks;
    {
        const int fd = ::open(logPath, O_RDONLY);
        if (fd < 0) {
            std::perror(logPath);
            return 1;
        }
        light::walkFile(fd, finder);
        for (int i = 0; i < 3; ++i) {
            WindowFinder visitor(wanted);
            const double start = bench::now();
            light::walkFile(fd, visitor);
            walks.push_back(bench::now() - start);
        }
        ::close(fd);
    }

    support::FakeClock clock{bench::kToday};
    TForm3 form(&clock, QString::fromLocal8Bit(logPath));
    auto* view = form.findChild<QAbstractItemView*>(QStringLiteral("tulokset"));
    if (!view) {
        std::fprintf(stderr, "bench-search-window: no list \"tulokset\"\n");
        return 1;
    }
    setEdit(form, "startday", finder.first.day);
    setEdit(form, "startmonth", finder.first.month);
    setEdit(form, "startyear", finder.first.year);
    setEdit(form, "endday", finder.last.day);
    setEdit(form, "endmonth", finder.last.month);
    setEdit(form, "endyear", finder.last.year);
    form.show();
    settle();

    std::vector<double> searches, handlers, sorts;
    double bytesPerLine = 0, peakPerLine = 0;
    std::uint64_t lines = 0;
    for (int round = 0; round < rounds; ++round) {
        if (form.results()->sorted())
            form.CheckBox1Click(); // off again: the next search lists in file order
        form.results()->clear();
        settle();
        const std::uint64_t before = bench::residentBytes();
        double start = bench::now();
        form.Button1Click();
        handlers.push_back(bench::now() - start);
        waitReady(form);
        searches.push_back(bench::now() - start);
        lines = static_cast<std::uint64_t>(form.results()->rowCount());
        if (round == 0)
            bytesPerLine = lines ? double(bench::residentBytes() - before) / double(lines) : 0;
        start = bench::now();
        form.CheckBox1Click();
        waitReady(form);
        sorts.push_back(bench::now() - start);
        if (round == 0)
            peakPerLine = lines ? double(peakResidentBytes()) / double(lines) : 0;
    }

    // Through a counting proxy, untimed: which rows the view asks for.
    auto* proxy = new CountingProxy(&form);
    proxy->setSourceModel(form.results());
    view->setModel(proxy);
    settle();
    proxy->reset();
    view->viewport()->repaint();
    const std::uint64_t shownCalls = proxy->displayCalls;
    proxy->reset();
    const double start = bench::now();
    view->scrollToBottom();
    settle();
    const double scrollSeconds = bench::now() - start;
    const std::uint64_t scrollCalls = proxy->displayCalls;
    const std::size_t scrollRows = proxy->rowsAsked.size();
    const bool atEnd = view->verticalScrollBar()->value() == view->verticalScrollBar()->maximum();
    const int rowHeight = view->sizeHintForRow(0);

    std::printf("from=%d.%d.%d\n", finder.first.day, finder.first.month, finder.first.year);
    std::printf("to=%d.%d.%d\n", finder.last.day, finder.last.month, finder.last.year);
    std::printf("lines=%llu\n", static_cast<unsigned long long>(lines));
    std::printf("walk_ms=%.1f\n", median(walks) * 1e3);
    std::printf("search_handler_ms=%.1f\n", median(handlers) * 1e3);
    std::printf("search_ms=%.1f\n", median(searches) * 1e3);
    std::printf("bytes_per_line=%.1f\n", bytesPerLine);
    std::printf("peak_bytes_per_line=%.1f\n", peakPerLine);
    std::printf("shown_data_calls=%llu\n", static_cast<unsigned long long>(shownCalls));
    std::printf("scroll_ms=%.2f\n", scrollSeconds * 1e3);
    std::printf("scroll_data_calls=%llu\n", static_cast<unsigned long long>(scrollCalls));
    std::printf("scroll_rows=%zu\n", scrollRows);
    std::printf("scroll_at_end=%d\n", atEnd ? 1 : 0);
    std::printf("scroll_value=%d of %d\n", view->verticalScrollBar()->value(),
                view->verticalScrollBar()->maximum());
    std::printf("visible_rows=%d\n",
                rowHeight > 0 ? view->viewport()->height() / rowHeight + 1 : 0);
    std::printf("sort_ms=%.1f\n", median(sorts) * 1e3);
    return 0;
}

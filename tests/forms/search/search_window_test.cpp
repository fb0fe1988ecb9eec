// The search window: defaults of empty edits, the listed lines, sorting and
// the disabled background box, over small logs in a temporary directory; and
// the search and the sort beside the window: clicks while they run, memory
// that runs out, a log cut short under the list.
#include "forms/Joys3.h"
#include "forms/accessibility.h"
#include "forms/line_copy.h"
#include "forms/result_list_model.h"
#include "forms/result_list_view.h"
#include "log/record.h"
#include "log/result_line.h"
#include "log/search.h"
#include "platform/error_report.h"
#include "support/fakes.h"
#include "support/listed_lines.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

namespace {

using light::DateStamp;
using light::Hit;
using light::Sample;
using light::TimeStamp;

using logtest::date;
using logtest::sample;

// One record of the fixture log: a day header or a sample.
using Entry = std::variant<DateStamp, Sample>;

// A sample before the first header, two days of this year, one day after
// "today" (20.12.2026); values and averages hold the byte 100.
const std::vector<Entry> kFixture = {
    sample(3, 8, 0, 0, 0, 20, 10),      date(10, 3, 2026),  sample(2, 9, 15, 30, 45, 900, 300),
    sample(0, 12, 0, 0, 0, 25600, 100), date(20, 3, 2026),  sample(1, 23, 59, 59, 99, 0, 65535),
    sample(0, 6, 30, 0, 0, 2000, 1000), date(21, 12, 2026), sample(3, 10, 0, 0, 0, 6, 5),
};

void writeLog(const QString& path, const std::vector<Entry>& entries) {
    logtest::LogBytes log;
    for (const Entry& e : entries) {
        if (const auto* header = std::get_if<DateStamp>(&e))
            log.day(*header);
        else
            log.sample(std::get<Sample>(e));
    }
    log.writeTo(path.toStdString());
}

QString line(const DateStamp& date, const Sample& s) {
    return QString::fromStdString(light::formatLine(light::makeHit(date, s)));
}

// The fixture's lines for all edits empty, in file order.
QStringList allDatedLines() {
    const auto at = [](std::size_t entry) { return std::get<Sample>(kFixture[entry]); };
    return {line(date(10, 3, 2026), at(2)), line(date(10, 3, 2026), at(3)),
            line(date(20, 3, 2026), at(5)), line(date(20, 3, 2026), at(6))};
}

QStringList sortedIgnoringCase(QStringList lines) {
    std::stable_sort(lines.begin(), lines.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return lines;
}

// The lines as the list view shows them.
QStringList shownLines(const ResultListView* view) {
    QStringList lines;
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(); ++row)
        lines << model->index(row, 0).data().toString();
    return lines;
}

// Counts the rows whose text the view asks for.
class CountingModel : public ResultListModel {
public:
    using ResultListModel::ResultListModel;
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole)
            askedRows.insert(index.row());
        return ResultListModel::data(index, role);
    }
    mutable QSet<int> askedRows;
};

// The lines of a log holding hits, as a search lists them.
std::shared_ptr<const light::SearchResult> listed(const QString& path,
                                                  const std::vector<Hit>& hits) {
    return logtest::listed(path.toStdString(), hits);
}

// Waits for the search or sort under way to show its lines.
bool waitReady(TForm3& form) {
    if (!form.busy())
        return true;
    QSignalSpy ready(&form, &TForm3::listReady);
    return ready.wait(20000);
}

// Collects what the window reports instead of showing message boxes.
struct Reports {
    QStringList texts;
    light::ExceptionReporter previous =
        light::setExceptionReporter([this](const QString& text) { texts << text; });
    ~Reports() { light::setExceptionReporter(previous); }
};

void clickBox(QCheckBox* box) {
    // A click must land on the box itself.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

} // namespace

class SearchWindowTest : public QObject {
    Q_OBJECT

    support::FakeClock clock{date(20, 12, 2026)};
    QTemporaryDir dir;
    QString logPath;

    template <class T> T* control(TForm3& form, const char* name) {
        T* widget = form.findChild<T*>(name);
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    ResultListView* list(TForm3& form) { return control<ResultListView>(form, "tulokset"); }
    void search(TForm3& form) {
        QTest::mouseClick(control<QPushButton>(form, "Button1"), Qt::LeftButton);
        QVERIFY(waitReady(form));
    }
    void type(TForm3& form, const char* edit, const QString& text) {
        control<QLineEdit>(form, edit)->setText(text);
    }
    void showActive(TForm3& form) {
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
    }
    // Ctrl+C on the list, and what the clipboard holds once the copy is done.
    QString copied(ResultListView* view) {
        QApplication::clipboard()->clear();
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        if (!QTest::qWaitFor([view] { return !view->lineCopy().running(); }, 20000))
            return QStringLiteral("(still copying)");
        return QApplication::clipboard()->text();
    }
    static QList<int> selectedRows(const ResultListView* view) {
        QList<int> rows;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            if (view->selectionModel()->isRowSelected(row, {}))
                rows << row;
        return rows;
    }
    // count lines of one day, listed from a log of their own.
    std::shared_ptr<const light::SearchResult> manyLines(int count) {
        std::vector<Hit> hits(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            hits[std::size_t(i)] =
                light::makeHit(date(1, 1, 2026), sample(i % 4, 0, 0, 0, 0, i % 65536, 0));
        return listed(dir.filePath(QStringLiteral("many-%1.dat").arg(count)), hits);
    }

private slots:
    void initTestCase() {
        installAccessibility();
        QVERIFY(dir.isValid());
        logPath = dir.filePath("light.dat");
        writeLog(logPath, kFixture);
    }

    void emptyEditsGetDefaults_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("text");
        QTest::newRow("startyear") << "startyear"
                                   << "0";
        QTest::newRow("startmonth") << "startmonth"
                                    << "1";
        QTest::newRow("startday") << "startday"
                                  << "1";
        QTest::newRow("endyear is this year") << "endyear"
                                              << "2026";
        QTest::newRow("endmonth is this month") << "endmonth"
                                                << "12";
        QTest::newRow("endday is today") << "endday"
                                         << "20";
        QTest::newRow("starthour") << "starthour"
                                   << "0";
        QTest::newRow("startmin") << "startmin"
                                  << "0";
        QTest::newRow("startsec") << "startsec"
                                  << "0";
        QTest::newRow("endhour") << "endhour"
                                 << "23";
        QTest::newRow("endmin") << "endmin"
                                << "59";
        QTest::newRow("endsec") << "endsec"
                                << "59";
    }
    void emptyEditsGetDefaults() {
        QFETCH(QString, edit);
        QFETCH(QString, text);
        TForm3 form(&clock, logPath);
        search(form);
        QCOMPARE(control<QLineEdit>(form, edit.toLatin1().constData())->text(), text);
    }

    // Every dated sample up to today, each line exactly as the log library
    // formats it, under the heading.
    void searchListsDatedSamples() {
        TForm3 form(&clock, logPath);
        search(form);
        QCOMPARE(shownLines(list(form)), allDatedLines());
        QCOMPARE(form.results()->rowCount(), 4);
        QCOMPARE(control<QLabel>(form, "Label9")->text(),
                 QString::fromUtf8("ANTURI |  PÄIVÄYS   |    KELLO    | ARVO  | KESKIARVO"));
    }

    // Typed text stays as typed and counts by its leading number; an edit
    // of spaces is not empty and counts as 0, so the end time is 23:59:00.
    void typedEditsStayAndCount() {
        TForm3 form(&clock, logPath);
        type(form, "startday", "15 apples");
        type(form, "startmonth", " 3");
        type(form, "startyear", "2026x");
        type(form, "endsec", "   ");
        search(form);
        QCOMPARE(control<QLineEdit>(form, "startday")->text(), QString("15 apples"));
        QCOMPARE(control<QLineEdit>(form, "startmonth")->text(), QString(" 3"));
        QCOMPARE(control<QLineEdit>(form, "startyear")->text(), QString("2026x"));
        QCOMPARE(control<QLineEdit>(form, "endsec")->text(), QString("   "));
        QCOMPARE(shownLines(list(form)), allDatedLines().mid(3));
    }

    // Whatever is typed, the search runs and reads each edit by its leading
    // number, saturating beyond 32 bits. The start text goes into all six
    // start edits, the end text into all six end edits; the fixture holds
    // five dated samples.
    void hostileEditTexts_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("listed");
        QTest::newRow("huge numbers, widest window") << "-99999999999"
                                                     << "99999999999" << 5;
        QTest::newRow("just past 32 bits") << "-2147483649"
                                           << "2147483648" << 5;
        QTest::newRow("spaces count as 0") << "   "
                                           << "+99999999999" << 5;
        QTest::newRow("digits before other letters") << "1ä"
                                                     << "9999ö" << 5;
        QTest::newRow("letters count as 0") << "abc"
                                            << "xyz" << 0;
        QTest::newRow("signs alone count as 0") << "+"
                                                << "-" << 0;
        QTest::newRow("non-ASCII digits are no digits")
            << QString::fromUtf8("\u0663") << QString::fromUtf8("\uff19\uff19") << 0;
        QTest::newRow("start beyond every date") << "99999999999"
                                                 << "99999999999" << 0;
    }
    void hostileEditTexts() {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(int, listed);
        TForm3 form(&clock, logPath);
        for (const char* edit :
             {"startday", "startmonth", "startyear", "starthour", "startmin", "startsec"})
            type(form, edit, start);
        for (const char* edit : {"endday", "endmonth", "endyear", "endhour", "endmin", "endsec"})
            type(form, edit, end);
        search(form);
        QCOMPARE(form.results()->rowCount(), listed);
        QCOMPARE(control<QLineEdit>(form, "startsec")->text(), start);
        QCOMPARE(control<QLineEdit>(form, "endsec")->text(), end);
    }

    // The list's state decides, the tick follows; turning sorting off keeps
    // the present order, and a later search lists in file order again.
    void sortingFollowsTheList() {
        TForm3 form(&clock, logPath);
        auto* box = control<QCheckBox>(form, "CheckBox1");
        search(form);

        clickBox(box);
        QVERIFY(form.results()->sorted());
        QVERIFY(box->isChecked());
        QVERIFY(waitReady(form));
        const QStringList sorted = sortedIgnoringCase(allDatedLines());
        QVERIFY(sorted != allDatedLines());
        QCOMPARE(shownLines(list(form)), sorted);

        // A tick set against the list's state does not decide the next click.
        box->setChecked(false);
        clickBox(box);
        QVERIFY(!form.results()->sorted());
        QVERIFY(!box->isChecked());
        QCOMPARE(shownLines(list(form)), sorted);

        search(form);
        QCOMPARE(shownLines(list(form)), allDatedLines());
    }

    void secondSortedSearchListsOnlyItsOwnLines() {
        TForm3 form(&clock, logPath);
        clickBox(control<QCheckBox>(form, "CheckBox1"));
        search(form);
        type(form, "startday", "15");
        type(form, "startmonth", "3");
        type(form, "startyear", "2026");
        search(form);
        const QStringList secondDay = allDatedLines().mid(2);
        QVERIFY(sortedIgnoringCase(secondDay) != secondDay);
        QCOMPARE(shownLines(list(form)), sortedIgnoringCase(secondDay));
    }

    // While a search runs the window waits for it: a second "Etsi" starts
    // nothing (defaults are not even written), edits typed meanwhile change
    // nothing of it, a hidden window still gets its lines; a wait cursor
    // shows until then.
    void searchRunsBesideTheWindow() {
        TForm3 form(&clock, logPath);
        form.show();
        type(form, "startday", "15");
        type(form, "startmonth", "3");
        type(form, "startyear", "2026");
        form.Button1Click();
        QVERIFY(form.busy());
        QCOMPARE(form.cursor().shape(), Qt::WaitCursor);
        QCOMPARE(form.results()->rowCount(), 0); // cleared at once
        type(form, "startday", "");
        type(form, "startmonth", "");
        form.Button1Click();
        QCOMPARE(control<QLineEdit>(form, "startday")->text(), QString());
        form.hide();
        QVERIFY(waitReady(form));
        QCOMPARE(shownLines(list(form)), allDatedLines().mid(2));
        QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
    }

    // "Järjestä tulokset antureittain" clicked while a search or a sort runs:
    // the list ends as the same clicks leave it when each click waits for
    // the work before it. Sorting on at any moment sorts the lines; turning it
    // off keeps their order.
    void sortClicksWhileWorkRuns_data() {
        QTest::addColumn<bool>("onBefore");
        QTest::addColumn<bool>("duringSort"); // else during the search
        QTest::addColumn<int>("clicks");
        QTest::addColumn<bool>("sortedLines");
        QTest::addColumn<bool>("onAfter");
        QTest::newRow("search, on before, no click") << true << false << 0 << true << true;
        QTest::newRow("search, off, on") << false << false << 1 << true << true;
        QTest::newRow("search, off, on, off") << false << false << 2 << true << false;
        QTest::newRow("search, on, off") << true << false << 1 << true << false;
        QTest::newRow("search, on, off, on") << true << false << 2 << true << true;
        QTest::newRow("search, off, on, off, on") << false << false << 3 << true << true;
        QTest::newRow("sort, off") << false << true << 1 << true << false;
        QTest::newRow("sort, off, on") << false << true << 2 << true << true;
    }
    void sortClicksWhileWorkRuns() {
        QFETCH(bool, onBefore);
        QFETCH(bool, duringSort);
        QFETCH(int, clicks);
        QFETCH(bool, sortedLines);
        QFETCH(bool, onAfter);
        TForm3 form(&clock, logPath);
        auto* box = control<QCheckBox>(form, "CheckBox1");
        if (duringSort) {
            search(form);
            form.CheckBox1Click(); // on: the sort starts
            QVERIFY(form.busy());
        } else {
            if (onBefore)
                form.CheckBox1Click();
            form.Button1Click();
        }
        for (int i = 0; i < clicks; ++i)
            form.CheckBox1Click();
        QVERIFY(waitReady(form));
        QCOMPARE(shownLines(list(form)),
                 sortedLines ? sortedIgnoringCase(allDatedLines()) : allDatedLines());
        QCOMPARE(form.results()->sorted(), onAfter);
        QCOMPARE(box->isChecked(), onAfter);
    }

    // "Etsi" while a sort runs: the sort is dropped, the new lines come
    // sorted as the property is on.
    void searchDuringASortListsAnew() {
        TForm3 form(&clock, logPath);
        search(form);
        form.CheckBox1Click();
        QVERIFY(form.busy());
        type(form, "startday", "15");
        type(form, "startmonth", "3");
        type(form, "startyear", "2026");
        form.Button1Click();
        QVERIFY(waitReady(form));
        QCOMPARE(shownLines(list(form)), sortedIgnoringCase(allDatedLines().mid(2)));
    }

    // A list that outgrows its memory stops where it is: the lines found so
    // far show, in file order, and one message says how many.
    void searchOutOfMemoryShowsTheFirstLines() {
        // Every other sample listed: the list's largest shape, two bytes a line.
        const QString path = dir.filePath("alternate.dat");
        std::vector<Hit> hits;
        for (int i = 0; i < 200'000; ++i)
            hits.push_back(light::makeHit(
                date(1, 1, 2026), sample(i % 4, i % 2 ? 9 : 10, (i / 2) % 60, 0, 0, i % 65536, 7)));
        logtest::logOf(hits).writeTo(path.toStdString());
        Reports reports;
        TForm3 form(&clock, path);
        type(form, "starthour", "10");
        type(form, "endhour", "10");
        form.setMemoryCap(100'000);
        search(form);
        const int rows = form.results()->rowCount();
        QVERIFY(rows > 0 && rows < 100'000);
        QCOMPARE(
            reports.texts,
            QStringList{QString("Muisti ei riitä: näytetään %1 ensimmäistä riviä.").arg(rows)});
        for (int row : {0, rows / 2, rows - 1})
            QCOMPARE(form.results()->lineText(row),
                     QString::fromStdString(light::formatLine(hits[std::size_t(2 * row)])));

        // A sort that would not fit leaves the list as it is, sorting off.
        form.CheckBox1Click();
        QVERIFY(waitReady(form));
        QCOMPARE(form.results()->rowCount(), rows);
        QVERIFY(!form.results()->sorted());
        QVERIFY(!control<QCheckBox>(form, "CheckBox1")->isChecked());
        QCOMPARE(form.results()->lineText(1), QString::fromStdString(light::formatLine(hits[2])));
        QCOMPARE(reports.texts.size(), 2);
        QCOMPARE(reports.texts[1], QString("Muisti ei riitä: rivejä ei voitu järjestää."));

        // With memory enough again, both work as before, without a word.
        form.setMemoryCap(0);
        form.CheckBox1Click();
        QVERIFY(waitReady(form));
        QVERIFY(form.results()->sorted());
        search(form);
        QCOMPARE(form.results()->rowCount(), 100'000);
        QCOMPARE(reports.texts.size(), 2);
    }

    // The log cut short under a shown list: the lines it no longer holds show
    // empty, painting and sorting go on.
    void logCutShortUnderTheList() {
        const QString path = dir.filePath("cut.dat");
        writeLog(path, kFixture);
        TForm3 form(&clock, path);
        form.show();
        search(form);
        QCOMPARE(shownLines(list(form)), allDatedLines());
        // Into the third dated sample: the first header and two samples stay.
        QVERIFY(::truncate(QFile::encodeName(path).constData(), 9 + 7 + 9 + 9 + 7 + 4) == 0);
        const QStringList cut = {allDatedLines()[0], allDatedLines()[1], QString(), QString()};
        QCOMPARE(shownLines(list(form)), cut);
        list(form)->viewport()->grab();
        form.CheckBox1Click();
        QVERIFY(waitReady(form));
        QCOMPARE(shownLines(list(form)), sortedIgnoringCase(cut));
    }

    // The window goes (the program ends) while a search runs over a log
    // large enough to take a while: the search stops, nothing breaks.
    void closingDuringASearch() {
        const QString path = dir.filePath("large.dat");
        std::vector<Hit> hits(2'000'000,
                              light::makeHit(date(1, 1, 2026), sample(0, 1, 2, 3, 4, 6, 5)));
        logtest::logOf(hits).writeTo(path.toStdString());
        {
            TForm3 form(&clock, path);
            form.CheckBox1Click();
            form.Button1Click();
            QVERIFY(form.busy());
        }
        QVERIFY(QFile::exists(path));
    }

    void backgroundBoxCannotBeTicked() {
        TForm3 form(&clock, logPath);
        form.show();
        auto* box = control<QCheckBox>(form, "talletus");
        QCOMPARE(box->text(), QString("Etsi taustalla"));
        clickBox(box);
        QTest::keyClick(box, Qt::Key_Space);
        QAccessible::queryAccessibleInterface(box)->actionInterface()->doAction(
            QAccessibleActionInterface::toggleAction());
        QVERIFY(!box->isEnabled());
        QCOMPARE(box->checkState(), Qt::PartiallyChecked);
    }

    void missingLogIsCreatedEmpty() {
        const QString path = dir.filePath("missing.dat");
        TForm3 form(&clock, path);
        search(form);
        QVERIFY(QFile::exists(path));
        QCOMPARE(QFile(path).size(), 0);
        QCOMPARE(form.results()->rowCount(), 0);
    }

    void unopenableLogClearsTheList() {
        TForm3 form(&clock, dir.filePath("no/such/folder/light.dat"));
        form.results()->setLines(
            listed(dir.filePath("one.dat"),
                   {light::makeHit(date(1, 1, 2026), std::get<Sample>(kFixture[2]))}));
        QCOMPARE(form.results()->rowCount(), 1);
        search(form);
        QCOMPARE(form.results()->rowCount(), 0);
    }

    // A click picks the row under it; the keys walk the rows and keep the
    // current one in view.
    void clicksAndKeysReachRows() {
        TForm3 form(&clock, logPath);
        std::vector<Hit> hits(1000);
        for (int i = 0; i < 1000; ++i)
            hits[std::size_t(i)] = light::makeHit(date(1, 1, 2026), sample(0, 0, 0, 0, 0, i, 0));
        form.results()->setLines(listed(dir.filePath("keys.dat"), hits));
        form.show();
        ResultListView* view = list(form);
        const int h = ResultListView::kRowHeight;

        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(20, 2 * h + h / 2));
        QCOMPARE(view->currentIndex().row(), 2);
        QVERIFY(view->selectionModel()->isRowSelected(2, {}));

        QTest::keyClick(view, Qt::Key_End);
        QCOMPARE(view->currentIndex().row(), 999);
        QVERIFY(view->viewport()->rect().contains(view->visualRect(view->currentIndex())));
        QTest::keyClick(view, Qt::Key_PageUp);
        QVERIFY(view->currentIndex().row() < 999);
        QVERIFY(view->viewport()->rect().contains(view->visualRect(view->currentIndex())));
        QTest::keyClick(view, Qt::Key_Home);
        QCOMPARE(view->currentIndex().row(), 0);
        QCOMPARE(view->verticalScrollBar()->value(), 0);
    }

    void closeHides() {
        TForm3 form(&clock, logPath);
        form.show();
        QTest::mouseClick(control<QPushButton>(form, "Button2"), Qt::LeftButton);
        QVERIFY(!form.isVisible());
    }

    // A view at the end stays at the end when the horizontal scroll bar comes
    // in and fewer rows fit: the last line must not slip under the bar.
    void viewAtTheEndStaysThereWhenFewerRowsFit() {
        TForm3 form(&clock, logPath);
        ResultListView* view = list(form);
        std::vector<Hit> hits(1000);
        for (int i = 0; i < 1000; ++i)
            hits[std::size_t(i)] = light::makeHit(date(1, 1, 2026), sample(0, 12, 0, 0, 0, 7, i));
        form.results()->setLines(listed(dir.filePath("end.dat"), hits));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        view->resize(2000, view->height());
        QApplication::processEvents();
        QVERIFY(!view->horizontalScrollBar()->isVisible());
        view->scrollToBottom();
        QApplication::processEvents();

        view->resize(150, view->height());
        QApplication::processEvents();
        QVERIFY(view->horizontalScrollBar()->isVisible());
        QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
        const QRect last = view->visualRect(form.results()->index(999, 0));
        QVERIFY(last.top() >= 0);
        QVERIFY(last.bottom() < view->viewport()->height());
    }

    // A million lines: the end of the list shows, and only the rows on screen
    // are formatted.
    void scrollToEndFormatsOnlyVisibleRows() {
        TForm3 form(&clock, logPath);
        ResultListView* view = list(form);
        CountingModel model;
        const int rows = 1'000'000;
        std::vector<Hit> hits(rows);
        for (int i = 0; i < rows; ++i)
            hits[std::size_t(i)] =
                light::makeHit(date(1, 1, 2026), sample(i % 4, (i / 3600) % 24, (i / 60) % 60,
                                                        i % 60, 0, 7, i % 65536));
        model.setLines(listed(dir.filePath("million.dat"), hits));
        view->setModel(&model);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        view->scrollToBottom();
        view->viewport()->grab();

        const QModelIndex last = model.index(rows - 1, 0);
        QVERIFY(view->viewport()->rect().intersects(view->visualRect(last)));
        QVERIFY(model.askedRows.contains(rows - 1));
        QVERIFY2(model.askedRows.size() < 100,
                 qPrintable(QString("asked for %1 rows").arg(model.askedRows.size())));
        QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    }

    // The check box's accessibility action (a screen reader's or a switch
    // device's activation) sorts as a click does: the list's state decides,
    // the tick follows.
    void toggleActionSortsAsAClickDoes() {
        TForm3 form(&clock, logPath);
        search(form);
        auto* box = control<QCheckBox>(form, "CheckBox1");
        QAccessibleInterface* boxInterface = QAccessible::queryAccessibleInterface(box);
        QAccessibleActionInterface* actions = boxInterface->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        QCOMPARE(boxInterface->text(QAccessible::Name), box->text());

        actions->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(waitReady(form));
        QVERIFY(form.results()->sorted());
        QVERIFY(box->isChecked());
        QVERIFY(boxInterface->state().checked);
        QCOMPARE(shownLines(list(form)), sortedIgnoringCase(allDatedLines()));

        box->setChecked(false); // a tick set against the list's state
        actions->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(waitReady(form));
        QVERIFY(!form.results()->sorted());
        QVERIFY(!box->isChecked());
    }

    // Each edit is named for assistive technology by what the window shows
    // for it; the texts on the window stay as they are.
    void editsAndListHaveFinnishNames_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        const char* rows[][2] = {
            {"startday", "Alkupäivä"},
            {"startmonth", "Alkukuukausi"},
            {"startyear", "Alkuvuosi"},
            {"starthour", "Alkutunti"},
            {"startmin", "Alkuminuutti"},
            {"startsec", "Alkusekunti"},
            {"endday", "Loppupäivä"},
            {"endmonth", "Loppukuukausi"},
            {"endyear", "Loppuvuosi"},
            {"endhour", "Lopputunti"},
            {"endmin", "Loppuminuutti"},
            {"endsec", "Loppusekunti"},
            {"tulokset", "ANTURI |  PÄIVÄYS   |    KELLO    | ARVO  | KESKIARVO"},
        };
        for (const auto& row : rows)
            QTest::newRow(row[0]) << row[0] << QString::fromUtf8(row[1]);
    }
    void editsAndListHaveFinnishNames() {
        QFETCH(QString, control);
        QFETCH(QString, name);
        TForm3 form(&clock, logPath);
        auto* widget = this->control<QWidget>(form, qPrintable(control));
        QCOMPARE(QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name), name);
        QCOMPARE(this->control<QLabel>(form, "Label1")->text(), QString::fromUtf8("Päivä:"));
        QCOMPARE(this->control<QLabel>(form, "Label3")->text(), QStringLiteral("pp"));
    }

    void enterSearches_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::newRow("Enter in startday") << "startday" << int(Qt::Key_Return);
        QTest::newRow("keypad Enter in endsec") << "endsec" << int(Qt::Key_Enter);
        QTest::newRow("Enter on Etsi") << "Button1" << int(Qt::Key_Return);
    }
    void enterSearches() {
        QFETCH(QString, control);
        QFETCH(int, key);
        TForm3 form(&clock, logPath);
        showActive(form);
        auto* widget = this->control<QWidget>(form, qPrintable(control));
        widget->setFocus();
        QTest::keyClick(widget, Qt::Key(key));
        QVERIFY(waitReady(form));
        QCOMPARE(shownLines(list(form)), allDatedLines());
    }

    // Tab walks the controls in their tab order; the disabled "Etsi taustalla"
    // (tab 5) is passed over.
    void tabOrder() {
        TForm3 form(&clock, logPath);
        showActive(form);
        list(form)->setFocus();
        QStringList order;
        for (int i = 0; i < 16; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order,
                 (QStringList{"startday", "starthour", "Button1", "endhour", "startmonth",
                              "startyear", "endday", "endmonth", "endyear", "startmin", "endmin",
                              "startsec", "endsec", "CheckBox1", "Button2", "tulokset"}));
    }

    // After End, a new result opens at its top.
    void newSearchShowsItsLinesFromTheTop() {
        const QString path = dir.filePath("many.dat");
        logtest::LogBytes log;
        log.day(1, 1, 2026);
        for (int i = 0; i < 100; ++i)
            log.sample(i % 4, 12, i / 60, i % 60, 0, std::uint16_t(i), 0);
        log.writeTo(path.toStdString());
        TForm3 form(&clock, path);
        showActive(form);
        search(form);
        ResultListView* view = list(form);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
        QTest::keyClick(view, Qt::Key_End);
        QVERIFY(view->verticalScrollBar()->value() > 0);

        search(form);
        QApplication::processEvents(); // the view's delayed layout
        QCOMPARE(form.results()->rowCount(), 100);
        QCOMPARE(view->verticalScrollBar()->value(), 0);
        QCOMPARE(view->indexAt(QPoint(20, 1)).row(), 0);
    }

    // A click selects a line, Shift+arrows and Shift+click extend the
    // selection from it, Ctrl+A selects all; Ctrl+C copies the selected
    // lines in list order, one each.
    void selectionExtendsAndCopies() {
        TForm3 form(&clock, logPath);
        showActive(form);
        search(form);
        ResultListView* view = list(form);
        const QStringList lines = allDatedLines();
        const auto at = [](int row) {
            return QPoint(20, row * ResultListView::kRowHeight + ResultListView::kRowHeight / 2);
        };

        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at(1));
        QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(selectedRows(view), (QList<int>{1, 2}));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(3));
        QCOMPARE(selectedRows(view), (QList<int>{1, 2, 3}));
        QTest::keyClick(view, Qt::Key_Up, Qt::ShiftModifier);
        QTest::keyClick(view, Qt::Key_Up, Qt::ShiftModifier);
        QTest::keyClick(view, Qt::Key_Up, Qt::ShiftModifier);
        QCOMPARE(selectedRows(view), (QList<int>{0, 1}));
        QCOMPARE(copied(view), lines[0] + '\n' + lines[1] + '\n');

        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at(2));
        QCOMPARE(selectedRows(view), (QList<int>{2}));
        QCOMPARE(copied(view), lines[2] + '\n');

        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(selectedRows(view), (QList<int>{0, 1, 2, 3}));
        QCOMPARE(copied(view), lines.join('\n') + '\n');
    }

    // More lines than a copy takes: the first LineCopy::kMaxLines go in, in
    // steps after the key press returns, with one message.
    void copyOfTooManyLinesTakesTheFirstWithOneMessage() {
        TForm3 form(&clock, logPath);
        form.results()->setLines(manyLines(LineCopy::kMaxLines + 5));
        showActive(form);
        QStringList notices;
        light::setExceptionReporter([&](const QString& m) { notices << m; });
        ResultListView* view = list(form);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QApplication::clipboard()->setText(QStringLiteral("vanha"));
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(view->lineCopy().running());
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("vanha"));

        QTRY_VERIFY_WITH_TIMEOUT(!view->lineCopy().running(), 20000);
        light::setExceptionReporter({});
        const QString text = QApplication::clipboard()->text();
        QCOMPARE(text.count('\n'), LineCopy::kMaxLines);
        QVERIFY(text.startsWith(form.results()->lineText(0) + '\n'));
        QVERIFY(text.endsWith(form.results()->lineText(LineCopy::kMaxLines - 1) + '\n'));
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices[0].startsWith(QString::fromUtf8("Leikepöydälle kopioitiin vain 100")),
                 qPrintable(notices[0]));
    }

    // New lines while a copy is under way: the copy is dropped, and the
    // clipboard keeps what it held rather than get lines of two results.
    void newLinesDropACopyUnderWay() {
        TForm3 form(&clock, logPath);
        form.results()->setLines(manyLines(LineCopy::kMaxLines));
        showActive(form);
        ResultListView* view = list(form);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QApplication::clipboard()->setText(QStringLiteral("vanha"));
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(view->lineCopy().running());
        search(form);
        QVERIFY(!view->lineCopy().running());
        QTest::qWait(50);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("vanha"));
    }
};

QTEST_MAIN(SearchWindowTest)
#include "search_window_test.moc"

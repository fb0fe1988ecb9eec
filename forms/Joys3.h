// The search window: lists the logged samples inside a date window and a
// time-of-day window.
//
// Enter in any edit, or on "Etsi", searches. Each edit has a Finnish name for
// assistive technology ("Alkupäivä" ... "Loppusekunti"); the list is named by
// its heading.
//
// A search or a sort runs beside the user-interface thread, so the sampling
// tick goes on through it: "Etsi" reads the edits, clears the list and starts
// the search, whose lines show when it ends. Until then the window shows a
// wait cursor and "Etsi" starts no second search. Where the list or the sort
// would need more memory than the machine has, the search stops and the list
// shows the lines found so far (a sort leaves the list as it was), and one
// message says so.
//
// The controls of its form (Joys3.ui): the date edits startday, startmonth,
// startyear and endday, endmonth, endyear on the row Label1 "Päivä:", the
// time edits starthour, startmin, startsec and endhour, endmin, endsec on the
// row Label2 "Kello:", under the column hints Label3 to Label8 ("pp" ...
// "sek"); the list tulokset under its heading Label9; Button1 "Etsi",
// CheckBox1 "Järjestä tulokset antureittain", talletus "Etsi taustalla"
// (shown greyed, it cannot be ticked) and Button2 "Sulje".
#pragma once

#include "platform/worker.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>

namespace Ui {
class TForm3;
}
namespace light {
class Clock;
struct SearchResult;
struct SortResult;
} // namespace light
class ResultListModel;

class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(light::Clock* clock, QString logPath = QStringLiteral("light.dat"),
                    QWidget* parent = nullptr);
    ~TForm3() override;

    ResultListModel* results() const { return model_; }
    // A search or a sort is under way.
    bool busy() const { return searching_ || sorting_; }
    // Caps what one search or sort may take, besides the machine's own
    // limit: tests and benchmarks stand in for a small machine with it.
    void setMemoryCap(std::uint64_t bytes) { memoryCap_ = bytes; }

signals:
    // A search or a sort has ended and the list shows what it gave.
    void listReady();

public slots:
    void Button1Click();   // "Etsi": fills empty edits with their defaults and searches
    void CheckBox1Click(); // "Järjestä tulokset antureittain": sorting on or off
    void Button2Click();   // "Sulje": hides the window

private:
    void nameForAssistiveTechnology();
    void searchEnded(light::SearchResult found);
    void startSort(std::shared_ptr<const light::SearchResult> found);
    void sortEnded(std::shared_ptr<const light::SearchResult> found, light::SortResult sorted);
    void settle();

    std::unique_ptr<Ui::TForm3> ui;
    light::Clock* clock_;
    QString logPath_;
    ResultListModel* model_ = nullptr;
    std::uint64_t memoryCap_ = 0; // none
    bool searching_ = false;
    bool sorting_ = false;
    QString memoryNote_; // what the search or sort under way could not do, for the message
    light::Worker worker_{"search"}; // last: its jobs end before the window goes
};

extern TForm3* Form3;

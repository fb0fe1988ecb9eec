#include "forms/Joys3.h"

#include "forms/result_list_model.h"
#include "log/line_sort.h"
#include "log/memory_budget.h"
#include "log/number_text.h"
#include "log/result_line.h"
#include "log/search.h"
#include "platform/clock.h"
#include "platform/error_report.h"
#include "platform/form_font.h"
#include "platform/form_window.h"
#include "ui_Joys3.h"

#include <QFile>
#include <QLineEdit>
#include <initializer_list>
#include <new>
#include <utility>

TForm3* Form3 = nullptr;

namespace {

// An empty edit gets its default, which stays visible; typed text is kept.
void fillIfEmpty(QLineEdit* edit, std::int32_t value) {
    if (edit->text().isEmpty())
        edit->setText(QString::number(value));
}

std::int32_t numberIn(const QLineEdit* edit) {
    const QByteArray text = edit->text().toUtf8();
    return light::leadingInt(std::string_view(text.constData(), std::size_t(text.size())));
}

// What a search that ran out of memory shows, and what a sort adds to it.
QString searchMemoryNote(const light::SearchResult& found) {
    if (!found.full)
        return {};
    return QStringLiteral("Muisti ei riitä: näytetään %1 ensimmäistä riviä.")
        .arg(found.hits.size());
}
QString sortMemoryNote(const QString& searchNote) {
    if (searchNote.isEmpty())
        return QStringLiteral("Muisti ei riitä: rivejä ei voitu järjestää.");
    return searchNote + QStringLiteral(" Rivejä ei voitu järjestää.");
}

} // namespace

TForm3::TForm3(light::Clock* clock, QString logPath, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm3>()), clock_(clock),
      logPath_(std::move(logPath)) {
    ui->setupUi(this);
    light::openAsLaidOut(this, {192, 108});

    // Pixel sizes, which a form description cannot hold.
    for (QLabel* label : {ui->Label1, ui->Label2, ui->Label3, ui->Label4, ui->Label5, ui->Label6,
                          ui->Label7, ui->Label8})
        label->setFont(light::formFont(16));
    ui->Label9->setText(QString::fromUtf8(light::kResultHeading));
    for (QWidget* control : std::initializer_list<QWidget*>{
             ui->Label1, ui->Label2, ui->Label3, ui->Label4, ui->Label5, ui->Label6, ui->Label7,
             ui->Label8, ui->Label9, ui->CheckBox1, ui->talletus})
        light::fitTextWidth(control);

    // "Etsi taustalla" is shown in the grey third state and cannot be ticked.
    ui->talletus->setCheckState(Qt::PartiallyChecked);

    model_ = new ResultListModel(this);
    ui->tulokset->setModel(model_);
    nameForAssistiveTechnology();

    // clicked comes from the user only (a click, the space bar, or the
    // accessibility action, see CheckBoxAccessible), so setting the tick in
    // the handler does not call it again.
    connect(ui->Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
    connect(ui->CheckBox1, &QCheckBox::clicked, this, &TForm3::CheckBox1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TForm3::Button2Click);
    // Enter in any edit searches, as "Etsi" does.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        connect(edit, &QLineEdit::returnPressed, this, &TForm3::Button1Click);
}

// The window shows each edit's meaning only as a column hint and a row
// caption shared with others, so each edit gets a name of its own. The
// heading names the list.
void TForm3::nameForAssistiveTechnology() {
    const struct {
        QLineEdit* edit;
        const char* name;
    } names[] = {
        {ui->startday, "Alkupäivä"},    {ui->startmonth, "Alkukuukausi"},
        {ui->startyear, "Alkuvuosi"},   {ui->starthour, "Alkutunti"},
        {ui->startmin, "Alkuminuutti"}, {ui->startsec, "Alkusekunti"},
        {ui->endday, "Loppupäivä"},     {ui->endmonth, "Loppukuukausi"},
        {ui->endyear, "Loppuvuosi"},    {ui->endhour, "Lopputunti"},
        {ui->endmin, "Loppuminuutti"},  {ui->endsec, "Loppusekunti"},
    };
    for (const auto& n : names)
        n.edit->setAccessibleName(QString::fromUtf8(n.name));
    ui->Label9->setBuddy(ui->tulokset);
}

TForm3::~TForm3() = default;

void TForm3::Button1Click() {
    // One search at a time.
    if (searching_)
        return;
    const light::DateStamp today = clock_->today();
    // Each edit, the default it gets when empty, and the field it fills, in
    // the order the defaults are written.
    using W = light::SearchWindow;
    const struct {
        QLineEdit* edit;
        std::int32_t empty;
        std::int32_t W::*field;
    } edits[] = {
        {ui->startyear, 0, &W::fromYear},
        {ui->startmonth, 1, &W::fromMonth},
        {ui->startday, 1, &W::fromDay},
        {ui->endyear, today.year, &W::toYear},
        {ui->endmonth, today.month, &W::toMonth},
        {ui->endday, today.day, &W::toDay},
        {ui->starthour, 0, &W::startHour},
        {ui->startmin, 0, &W::startMin},
        {ui->startsec, 0, &W::startSec},
        {ui->endhour, 23, &W::endHour},
        {ui->endmin, 59, &W::endMin},
        {ui->endsec, 59, &W::endSec},
    };
    light::SearchWindow window;
    for (const auto& e : edits) {
        fillIfEmpty(e.edit, e.empty);
        window.*e.field = numberIn(e.edit);
    }

    // Typing meanwhile changes nothing of the search: it has its window.
    // A sort under way is of lines about to go.
    worker_.cancel();
    sorting_ = false;
    // The old lines go first, so that two results are never held at once.
    model_->clear();
    searching_ = true;
    setCursor(Qt::WaitCursor);
    const std::string path = QFile::encodeName(logPath_).toStdString();
    const std::uint64_t cap = memoryCap_;
    try {
        worker_.run(
            this,
            [path, window, cap](light::StopToken stop) {
                light::MemoryBudget budget(cap);
                light::SearchLimits limits;
                limits.budget = &budget;
                limits.stop = stop;
                return light::searchLog(path, window, limits);
            },
            [this](light::SearchResult found) { searchEnded(std::move(found)); });
    } catch (const std::bad_alloc&) {
        light::SearchResult none;
        none.full = true;
        searchEnded(std::move(none));
    }
}

void TForm3::searchEnded(light::SearchResult found) {
    searching_ = false;
    // A log that cannot be opened leaves the list empty, without a message.
    memoryNote_ = searchMemoryNote(found);
    auto shared = std::make_shared<const light::SearchResult>(std::move(found));
    if (model_->orderWanted() && shared->hits.size() > 1) {
        // While sorting is on, the lines show in their sorted place.
        startSort(std::move(shared));
        return;
    }
    model_->setLines(std::move(shared));
    settle();
}

void TForm3::startSort(std::shared_ptr<const light::SearchResult> found) {
    sorting_ = true;
    setCursor(Qt::WaitCursor);
    const std::uint64_t cap = memoryCap_;
    try {
        worker_.run(
            this,
            [found, cap](light::StopToken stop) {
                light::MemoryBudget budget(cap);
                return light::sortLines(found->log.fd(), found->hits, &budget, stop);
            },
            [this, found](light::SortResult sorted) { sortEnded(found, std::move(sorted)); });
    } catch (const std::bad_alloc&) {
        light::SortResult failed;
        failed.status = light::SortResult::Status::noMemory;
        sortEnded(found, std::move(failed));
    }
}

void TForm3::sortEnded(std::shared_ptr<const light::SearchResult> found, light::SortResult sorted) {
    sorting_ = false;
    if (sorted.status == light::SortResult::Status::sorted) {
        model_->setSortedLines(std::move(found), std::move(sorted.order));
    } else {
        // The list stays as it was, or shows the search's lines as found.
        model_->orderFailed();
        ui->CheckBox1->setChecked(model_->sorted());
        if (sorted.status == light::SortResult::Status::noMemory)
            memoryNote_ = sortMemoryNote(memoryNote_);
        if (model_->found() != found)
            model_->setLines(std::move(found));
    }
    settle();
}

// The list shows what the work under way gave.
void TForm3::settle() {
    unsetCursor();
    if (!memoryNote_.isEmpty())
        light::showNotice(std::exchange(memoryNote_, QString()));
    emit listReady();
}

void TForm3::CheckBox1Click() {
    // The list's state decides, and the tick follows it.
    model_->setSorted(!model_->sorted());
    ui->CheckBox1->setChecked(model_->sorted());
    // During a search the order waits for its lines; a sort under way
    // gives the order the click asks for.
    if (!busy() && model_->orderWanted() && model_->found())
        startSort(model_->found());
}

void TForm3::Button2Click() {
    close();
}

#include "forms/Joys3.h"

#include "forms/result_list_model.h"
#include "log/number_text.h"
#include "log/search.h"
#include "platform/clock.h"
#include "platform/form_font.h"
#include "platform/on_screen.h"
#include "ui_Joys3.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QLineEdit>
#include <initializer_list>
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

// The wait cursor for as long as a search holds the window.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

TForm3::TForm3(light::Clock* clock, QString logPath, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm3>()), clock_(clock),
      logPath_(std::move(logPath)) {
    ui->setupUi(this);
    // The form holds the 536 x 348 client area of a 544 x 375 window with a
    // classic frame; the frame's corner goes to 192, 108.
    move(192, 108);
    light::keepOnScreen(this);

    // Pixel sizes, which a form description cannot hold.
    setFont(light::formFont(11));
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

    const WaitCursor wait;
    // The old lines go first, so that two results are never held at once.
    model_->clear();
    // A log that cannot be opened leaves the list empty, without a message.
    light::SearchResult result =
        light::searchLog(QFile::encodeName(logPath_).toStdString(), window);
    model_->setHits(std::move(result.hits));
}

void TForm3::CheckBox1Click() {
    // The list's state decides, and the tick follows it.
    model_->setSorted(!model_->sorted());
    ui->CheckBox1->setChecked(model_->sorted());
}

void TForm3::Button2Click() {
    close();
}

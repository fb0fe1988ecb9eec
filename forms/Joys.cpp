/*
 * Shows a recording core's sampling ticks in the main window and passes them on to the curve and
 * search windows. The core calls back in a fixed order: tickBegan refreshes the captions,
 * joystickRead updates two channels and draws their curve segments, and tickEnded moves the curve
 * on and reports picture failures. The other windows are reached through global pointers, each
 * tested for null before use. The core is either owned here or borrowed, and both public
 * constructors delegate to one private constructor that settles which.
 */
#include "forms/Joys.h"

#include "forms/Joys2.h"
#include "forms/Joys3.h"
#include "forms/Joys4.h"
#include "log/reading.h"
#include "platform/caption_time.h"
#include "platform/error_report.h"
#include "platform/form_font.h"
#include "platform/form_window.h"
#include "ui_Joys.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <initializer_list>

TForm1* Form1 = nullptr;

namespace {

QString caption(const char* prefix, light::Clock& clock) {
    return QString::fromUtf8(prefix) + QStringLiteral("Kello on nyt ") +
           light::captionTime(clock.timeOfDay());
}

// Shows the window without modality; one already shown comes to the front.
void bringToFront(QWidget* window) {
    // A window already visible is unaffected by show(), so raise() and activateWindow() are what
    // bring it forward.
    if (window != nullptr) {
        window->show();
        window->raise();
        window->activateWindow();
    }
}

} // namespace

TForm1::TForm1(light::Monitor& monitor, const QString& pictureDir, QWidget* parent)
    : TForm1(nullptr, &monitor, pictureDir, parent) {}

TForm1::TForm1(const MonitorServices& services, QWidget* parent)
    : TForm1(std::make_unique<light::Monitor>(
                 light::MonitorSetup{services.joysticks, services.clock,
                                     QFile::encodeName(services.logPath).toStdString()}),
             nullptr, services.pictureDir, parent) {}

// Exactly one of own and monitor may be null. The reference is bound through ownMonitor_, not own,
// which has been moved from by then; this relies on ownMonitor_ being declared before monitor_.
TForm1::TForm1(std::unique_ptr<light::Monitor> own, light::Monitor* monitor,
               const QString& pictureDir, QWidget* parent)
    : QWidget(parent), ownMonitor_(std::move(own)), monitor_(ownMonitor_ ? *ownMonitor_ : *monitor),
      ui(std::make_unique<Ui::TForm1>()),
      pictures_(QDir::cleanPath(QDir(pictureDir).filePath(QStringLiteral("sun.bmp"))),
                QImage(QStringLiteral(":/initial_sun.bmp")),
                QDir::cleanPath(QDir(pictureDir).filePath(QStringLiteral("moon.bmp"))),
                QImage(QStringLiteral(":/builtin_moon.bmp"))) {
    ui->setupUi(this);
    light::openAsLaidOut(this, {216, 132});
    setFonts();
    // The index is the channel number used by joystickRead: 0 and 1 are the first joystick's X and
    // Y axes, 2 and 3 the second's. The controls exist only after setupUi.
    channels_ = {{{ui->led1, ui->Image1, {}},
                  {ui->led2, ui->Image2, {}},
                  {ui->led3, ui->Image3, {}},
                  {ui->led4, ui->Image4, {}}}};

    connect(ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(ui->Button4, &QPushButton::clicked, this, &TForm1::Button4Click);

    FormCreate();

    Timer1 = monitor_.Timer1;
    // Attached last, so that a tick finds the fonts, channels and threshold already in place.
    monitor_.setView(this);
}

TForm1::~TForm1() {
    // A borrowed core outlives this window, so it must drop its pointer to the view before the
    // members go.
    monitor_.setView(nullptr);
}

// A Designer form stores fonts in points only; these are pixel heights.
void TForm1::setFonts() {
    for (QLabel* label : {ui->led1, ui->led2, ui->led3, ui->led4}) {
        label->setFont(light::formFont(16));
    }
    // The stand-in font can be wider than MS Sans Serif: a heading grows to
    // its text rather than cut it.
    for (QLabel* label : {ui->Label1, ui->Label4, ui->Label3, ui->Label2}) {
        label->setFont(light::formFont(16));
        light::fitTextWidth(label);
    }
    // The list type is spelled out because group boxes and labels have no common type to deduce.
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui->GroupBox2, ui->viesti, ui->GroupBox1, ui->viesti2}) {
        w->setFont(light::formFont(19));
    }
}

void TForm1::FormCreate() {
    threshold = 50;
}

void TForm1::Timer1Timer() {
    monitor_.Timer1Timer();
}

void TForm1::tickBegan(const light::TimeStamp&) {
    light::Clock& clock = monitor_.clock();
    pictures_.beginTick(); // takeReport() in tickEnded ends it

    // Hidden windows get their captions too.
    setWindowTitle(caption("HAVAKKO - Päävalikko - ", clock));
    if (Form2 != nullptr) {
        Form2->setWindowTitle(caption("HAVAKKO - Käyrät - ", clock));
    }
    if (Form3 != nullptr) {
        Form3->setWindowTitle(caption("HAVAKKO - Tietokanta - ", clock));
    }
}

// On an error code the percentages and pictures keep their last values and no segment is drawn,
// but the status text still changes. An id other than JOYSTICKID1 counts as the second joystick.
void TForm1::joystickRead(unsigned id, unsigned code, const light::JOYINFO& info) {
    const unsigned firstChannel = id == light::JOYSTICKID1 ? 0 : 2;
    if (code == light::JOYERR_NOERROR) {
        showChannel(firstChannel, info.wXpos);
        showChannel(firstChannel + 1, info.wYpos);
        if (Form2 != nullptr) {
            Form2->plot(firstChannel, info.wXpos);
            Form2->plot(firstChannel + 1, info.wYpos);
        }
    }
    QLabel* status = id == light::JOYSTICKID1 ? ui->viesti : ui->viesti2;
    status->setText(QString::fromStdString(light::statusText(code)));
}

void TForm1::tickEnded() {
    // Runs after both joysticks, so that all of a tick's segments start in the same column. It
    // steps even when neither answered, which leaves a gap in the curves.
    if (Form2 != nullptr) {
        Form2->advance();
    }

    if (const QString failures = pictures_.takeReport(); !failures.isEmpty()) {
        light::showException(failures);
    }
}

void TForm1::showChannel(unsigned channel, std::uint32_t reading) {
    Channel& c = channels_[channel];
    const unsigned percent = light::percentOf(reading);
    c.led->setText(QString::number(percent));
    c.led->adjustSize();
    showPicture(c, light::isNight(percent, threshold));
}

void TForm1::showPicture(Channel& channel, bool night) {
    // Read once a tick, so that a picture changed on disk shows at the next
    // one; repainted only when it differs from what is shown.
    const QImage picture = pictures_.picture(night);
    // Copies of one QImage share a cache key, so an equal key means the same picture. shown starts
    // at 0, so a channel's first loaded picture is painted.
    if (picture.cacheKey() == channel.shown) {
        return;
    }
    channel.image->setPixmap(QPixmap::fromImage(picture));
    channel.image->adjustSize();
    channel.shown = picture.cacheKey();
}

void TForm1::Button1Click() {
    bringToFront(Form2);
}

void TForm1::Button2Click() {
    bringToFront(Form3);
}

void TForm1::Button4Click() {
    bringToFront(Form4);
}

void TForm1::Button3Click() {
    close();
}

void TForm1::closeEvent(QCloseEvent* event) {
    event->accept();
    // Quits explicitly, since another window still open would otherwise keep the event loop
    // running.
    QCoreApplication::quit();
}

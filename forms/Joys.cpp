/*
 * Samples two joysticks from a timer and shows, logs and plots what they return. The constructor
 * builds the controls, ties them to the four channels and opens the log before it starts the
 * timer, since a tick uses all of these. In a tick, readJoystick passes each axis to showChannel,
 * which records the raw reading and then derives the percentage and picture from it. The other
 * windows are reached through global pointers that may be null, so they are tested before use.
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

// The constructor does not set this pointer; the code that creates the window has to.
TForm1* Form1 = nullptr;

namespace {

// The prefix is decoded as UTF-8 because the titles contain ä and ö. The clock is read anew on
// each call.
QString caption(const char* prefix, light::Clock& clock) {
    return QString::fromUtf8(prefix) + QStringLiteral("Kello on nyt ") +
           light::captionTime(clock.timeOfDay());
}

// Shows the window without modality; one already shown comes to the front.
void bringToFront(QWidget* window) {
    // A null window is ignored. show() alone would leave a window that is already visible behind
    // the others.
    if (window != nullptr) {
        window->show();
        window->raise();
        window->activateWindow();
    }
}

} // namespace

TForm1::TForm1(const MonitorServices& services, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm1>()), services_(services),
      pictures_(QDir::cleanPath(QDir(services.pictureDir).filePath(QStringLiteral("sun.bmp"))),
                QImage(QStringLiteral(":/initial_sun.bmp")),
                QDir::cleanPath(QDir(services.pictureDir).filePath(QStringLiteral("moon.bmp"))),
                QImage(QStringLiteral(":/builtin_moon.bmp"))) {
    // Has to come first: it creates the controls that the following lines use.
    ui->setupUi(this);
    light::openAsLaidOut(this, {216, 132});
    setFonts();
    // The index is the channel number used by the recorder and the curves. The key starts at 0,
    // which no loaded picture has, so the first one is painted.
    channels_ = {{{ui->led1, ui->Image1, {}},
                  {ui->led2, ui->Image2, {}},
                  {ui->led3, ui->Image3, {}},
                  {ui->led4, ui->Image4, {}}}};

    connect(ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(ui->Button4, &QPushButton::clicked, this, &TForm1::Button4Click);

    FormCreate();

    Timer1 = new QTimer(this);
    Timer1->setInterval(250);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer1->start();
}

// Defined here because unique_ptr needs the complete Ui::TForm1 to delete it, and the header only
// declares that class.
TForm1::~TForm1() = default;

// A Designer form stores fonts in points only; these are pixel heights.
void TForm1::setFonts() {
    for (QLabel* label : {ui->led1, ui->led2, ui->led3, ui->led4}) {
        label->setFont(light::formFont(16));
    }
    // The stand-in font can be wider than MS Sans Serif: a heading grows to
    // its text rather than cut it.
    for (QLabel* label : {ui->Label1, ui->Label4, ui->Label3, ui->Label2}) {
        // The font is set before the width is fitted, since the width depends on it.
        label->setFont(light::formFont(16));
        light::fitTextWidth(label);
    }
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui->GroupBox2, ui->viesti, ui->GroupBox1, ui->viesti2}) {
        w->setFont(light::formFont(19));
    }
}

void TForm1::FormCreate() {
    // encodeName turns the path into the bytes that the file system expects.
    recorder_.openLog(services_.clock->today(), QFile::encodeName(services_.logPath).toStdString());
    threshold = 50;
}

void TForm1::Timer1Timer() {
    light::Clock& clock = *services_.clock;
    // One stamp serves all four channels, so the records of a tick carry the same time.
    const light::TimeStamp time = clock.timeOfDay();
    // A sample is recorded with a time but no date, so a new day's header has to precede its first
    // sample.
    recorder_.checkDay(clock.today());
    pictures_.beginTick(); // takeReport() below ends it

    // Hidden windows get their captions too.
    setWindowTitle(caption("HAVAKKO - Päävalikko - ", clock));
    if (Form2 != nullptr) {
        Form2->setWindowTitle(caption("HAVAKKO - Käyrät - ", clock));
    }
    if (Form3 != nullptr) {
        Form3->setWindowTitle(caption("HAVAKKO - Tietokanta - ", clock));
    }

    // The first joystick feeds channels 0 and 1, the second 2 and 3.
    ui->viesti->setText(readJoystick(light::JOYSTICKID1, 0, time));
    ui->viesti2->setText(readJoystick(light::JOYSTICKID2, 2, time));

    if (Form2 != nullptr) {
        // Steps only after both joysticks are plotted, so that all four curves draw a tick at the
        // same position.
        Form2->advance();
    }

    // Asked for after all channels have fetched their pictures, so one message can cover the whole
    // tick.
    if (const QString failures = pictures_.takeReport(); !failures.isEmpty()) {
        light::showException(failures);
    }
}

// On an error code nothing is logged or plotted, and the labels and pictures keep their last
// state; only the status text changes.
QString TForm1::readJoystick(unsigned id, unsigned firstChannel, const light::TimeStamp& time) {
    light::JOYINFO info;
    const unsigned code = services_.joysticks->joyGetPos(id, &info);
    if (code == light::JOYERR_NOERROR) {
        showChannel(firstChannel, time, info.wXpos);
        showChannel(firstChannel + 1, time, info.wYpos);
        if (Form2 != nullptr) {
            Form2->plot(firstChannel, info.wXpos);
            Form2->plot(firstChannel + 1, info.wYpos);
        }
    }
    return QString::fromStdString(light::statusText(code));
}

void TForm1::showChannel(unsigned channel, const light::TimeStamp& time, std::uint32_t reading) {
    recorder_.recordSample(channel, time, reading);
    Channel& c = channels_[channel];
    const unsigned percent = light::percentOf(reading);
    c.led->setText(QString::number(percent));
    // The text can be one to three digits long, so the label is resized to fit it.
    c.led->adjustSize();
    // Day or night is decided from the whole percentage, not from the raw reading, because the
    // threshold is in percent.
    showPicture(c, light::isNight(percent, threshold));
}

void TForm1::showPicture(Channel& channel, bool night) {
    // Read once a tick, so that a picture changed on disk shows at the next
    // one; repainted only when it differs from what is shown.
    const QImage picture = pictures_.picture(night);
    // Copies of one QImage share this key, while an image loaded anew gets another even if its
    // pixels are the same.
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
    // Goes through closeEvent, so the button and the window frame end the program in the same way.
    close();
}

void TForm1::closeEvent(QCloseEvent* event) {
    event->accept();
    // By default Qt quits only when the last visible window closes, so an open curve or search
    // window would otherwise keep the program running.
    QCoreApplication::quit();
}

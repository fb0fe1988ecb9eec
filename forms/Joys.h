// The main window: the four channels, the joystick states and the buttons; a
// view on the recording core (monitor/monitor.h), whose tick drives the whole
// program.
//
// How a sample travels: every 250 ms the core's Timer1 runs its Timer1Timer,
// which takes one time stamp for the tick, lets the recorder write a day header
// on a new day and tells this window, which puts the time into the captions.
// Then the core asks each joystick for its two axes; each answering axis is one
// channel, which the recorder appends to the log when it has moved past the
// dead band, and this window shows its percentage and a sun or moon picture
// and has the curve window draw its segment. Last, the curve window steps one
// pixel to the right.
//
// The controls of its form (Joys.ui): per channel its heading Label1, Label4,
// Label3 and Label2 ("Anturi 1" to "Anturi4"), its percentage led1 to led4 and
// its sun or moon picture Image1 to Image4; the group boxes GroupBox2 and
// GroupBox1 ("Anturit 1 ja 2", "Anturit 3 ja 4") with the status texts viesti
// and viesti2 of the first and the second joystick; and the buttons Button1
// "Näytä käyrät", Button2 "Tutki tietokantaa", Button4 "Määritä päivä/yö" and
// Button3 "Poistu ohjelmasta".
#pragma once

#include "log/recorder.h"
#include "monitor/monitor.h"
#include "platform/clock.h"
#include "platform/joystick.h"
#include "platform/picture.h"

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>

class QLabel;

namespace Ui {
class TForm1;
}

// What a main window with a recording core of its own reads and writes
// outside itself. Tests and benchmarks put fakes and a temporary directory in.
struct MonitorServices {
    light::JoystickSource* joysticks = nullptr;
    light::Clock* clock = nullptr;
    QString logPath = QStringLiteral("light.dat");
    QString pictureDir = QStringLiteral(".");
};

class TForm1 : public QWidget, private light::TickView {
    Q_OBJECT
public:
    // The view on a core made before it (the program), which must outlive
    // it; the pictures are read from pictureDir.
    explicit TForm1(light::Monitor& monitor, const QString& pictureDir = QStringLiteral("."),
                    QWidget* parent = nullptr);
    // With a core of its own, which opens the log and writes today's day
    // header here.
    explicit TForm1(const MonitorServices& services, QWidget* parent = nullptr);
    ~TForm1() override;

    int logfile() const { return monitor_.logfile(); }
    const light::Recorder& recorder() const { return monitor_.recorder(); }

    // The day/night limit in percent, 0..100; the next tick reads it.
    std::int32_t threshold = 50;

    // The core's sampling tick, which runs Timer1Timer every 250 ms.
    QTimer* Timer1 = nullptr;

public slots:
    // One sampling tick of the core, which this window shows. A picture that
    // cannot be loaded does not end it: the control shows the built-in
    // stand-in of that picture, so that day and night stay right, and one
    // message reports each failure episode (see DayNightPictures).
    void Timer1Timer();
    void Button1Click(); // "Näytä käyrät": shows the curve window
    void Button2Click(); // "Tutki tietokantaa": shows the search window
    void Button3Click(); // "Poistu ohjelmasta": closes this window, which ends the program
    void Button4Click(); // "Määritä päivä/yö": shows the threshold dialog

protected:
    // Closing the main window ends the program, whatever else is open.
    void closeEvent(QCloseEvent* event) override;

private:
    struct Channel {
        QLabel* led = nullptr;
        QLabel* image = nullptr;
        qint64 shown = 0; // cacheKey() of the picture shown, to skip repainting it
    };

    // Either own or monitor.
    TForm1(std::unique_ptr<light::Monitor> own, light::Monitor* monitor, const QString& pictureDir,
           QWidget* parent);

    // Sets the threshold; the core has opened the log.
    void FormCreate();
    void setFonts();

    // The core's tick, step by step.
    void tickBegan(const light::TimeStamp& time) override;
    void joystickRead(unsigned id, unsigned code, const light::JOYINFO& info) override;
    void tickEnded() override;
    void showChannel(unsigned channel, std::uint32_t reading);
    void showPicture(Channel& channel, bool night);

    std::unique_ptr<light::Monitor> ownMonitor_; // null when the core is the program's
    light::Monitor& monitor_;
    std::unique_ptr<Ui::TForm1> ui;
    // Read by path on every tick.
    light::DayNightPictures pictures_;
    std::array<Channel, 4> channels_;
};

extern TForm1* Form1;

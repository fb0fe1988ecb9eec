// The main window: the four channels, the joystick states and the buttons,
// and the sampling tick that drives the whole program.
#pragma once

#include "log/recorder.h"
#include "platform/clock.h"
#include "platform/joystick.h"
#include "platform/picture.h"

#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>

namespace Ui {
class TForm1;
}

// What the main window reads and writes outside itself. Tests put fakes and
// a temporary directory in; the program uses the devices and the working
// directory.
struct MonitorServices {
    light::JoystickSource* joysticks = nullptr;
    light::Clock* clock = nullptr;
    QString logPath = QStringLiteral("light.dat");
    QString pictureDir = QStringLiteral(".");
};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(const MonitorServices& services, QWidget* parent = nullptr);
    ~TForm1() override;

    int logfile() const { return recorder_.logfile(); }
    const light::Recorder& recorder() const { return recorder_; }

    // The day/night limit in percent, 0..100; the next tick reads it.
    std::int32_t threshold = 50;

    QTimer* Timer1 = nullptr;

public slots:
    void Timer1Timer();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();

private:
    void FormCreate();

    std::unique_ptr<Ui::TForm1> ui;
    MonitorServices services_;
    light::Recorder recorder_;
    light::FailureGate pictureFailures_;
};

extern TForm1* Form1;

/*
 * Drives sampling from one timer: each timeout takes a single time stamp, checks the day, then
 * passes both joysticks' axes to the recorder and the outcome to the view, if there is one.
 */
#include "monitor/monitor.h"

#include <QTimer>

namespace light {

Monitor::Monitor(const MonitorSetup& setup, QObject* parent) : QObject(parent), setup_(setup) {
    recorder_.openLog(setup_.clock->today(), setup_.logPath);
    // The mark goes on the recorder's own log file, so the log has to be open first.
    mark_.hold(recorder_.logfile());

    Timer1 = new QTimer(this);
    Timer1->setInterval(250);
    connect(Timer1, &QTimer::timeout, this, &Monitor::Timer1Timer);
    Timer1->start();
}

Monitor::~Monitor() = default;

void Monitor::Timer1Timer() {
    const TimeStamp time = setup_.clock->timeOfDay();
    recorder_.checkDay(setup_.clock->today());
    if (view_ != nullptr)
        view_->tickBegan(time);
    // Joystick 1 fills channels 0 and 1, joystick 2 channels 2 and 3.
    readJoystick(JOYSTICKID1, 0, time);
    readJoystick(JOYSTICKID2, 2, time);
    if (view_ != nullptr)
        view_->tickEnded();
}

void Monitor::readJoystick(unsigned id, unsigned firstChannel, const TimeStamp& time) {
    JOYINFO info;
    const unsigned code = setup_.joysticks->joyGetPos(id, &info);
    if (code == JOYERR_NOERROR) {
        recorder_.recordSample(firstChannel, time, info.wXpos);
        recorder_.recordSample(firstChannel + 1, time, info.wYpos);
    }
    if (view_ != nullptr)
        view_->joystickRead(id, code, info);
}

} // namespace light

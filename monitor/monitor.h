// The recording core of the program: the sampling tick, the joysticks and the
// recorder, on Qt Core alone. The windowed program shows it through its main
// window; `havakko --headless` runs it with no window system at all.
//
// How a sample travels: every 250 ms Timer1 runs Timer1Timer, which takes one
// time stamp for the tick, lets the recorder write a day header on a new day,
// then asks each joystick for its two axes. Each answering axis is one
// channel, which the recorder appends to the log when it has moved past the
// dead band. A view is told each step as it happens: the tick's time, then
// each joystick's answer once the recorder has had its channels, then the end
// of the tick. The main window shows the percentages, the pictures, the
// states and the curves from these; a headless run writes the joysticks'
// states as lines on standard error.
//
// For the whole run the monitor marks its log as recorded (RecordingLock),
// from the moment the log is open until after the recorder's last write, so
// that `havakko-log metrics` can tell a monitor that records from one that
// stopped, and the joysticks can tell monitors of other logs apart.
#pragma once

#include "log/recorder.h"
#include "log/recording_lock.h"
#include "platform/clock.h"
#include "platform/joystick.h"

#include <QObject>
#include <string>

class QTimer;

namespace light {

// What a view of the sampling tick is told, in the order of the tick.
class TickView {
public:
    virtual ~TickView() = default;
    // The tick's time stamp, after the recorder checked the day.
    virtual void tickBegan(const TimeStamp& time) = 0;
    // Joystick id (JOYSTICKID1 or JOYSTICKID2) answered code. On
    // JOYERR_NOERROR info holds its two readings, which the recorder has had;
    // otherwise info is to be ignored.
    virtual void joystickRead(unsigned id, unsigned code, const JOYINFO& info) = 0;
    // The tick is over.
    virtual void tickEnded() = 0;
};

// What the monitor reads and writes outside itself. Tests put fakes and a
// temporary directory in; the program uses the devices and the working
// directory.
struct MonitorSetup {
    JoystickSource* joysticks = nullptr;
    Clock* clock = nullptr;
    std::string logPath = kLogFileName;
};

class Monitor : public QObject {
    Q_OBJECT
public:
    // Opens the log, writing today's day header, and marks it as recorded.
    // Timer1 is started here and fires once the event loop runs.
    explicit Monitor(const MonitorSetup& setup, QObject* parent = nullptr);
    ~Monitor() override;

    // The one view told of every tick; null for none. A view that goes
    // before the monitor unsets itself.
    void setView(TickView* view) { view_ = view; }

    Clock& clock() const { return *setup_.clock; }
    const std::string& logPath() const { return setup_.logPath; }
    const Recorder& recorder() const { return recorder_; }
    int logfile() const { return recorder_.logfile(); }
    // Held while the log is open for recording.
    const RecordingLock& recordingMark() const { return mark_; }

    // The sampling tick: runs Timer1Timer every 250 ms.
    QTimer* Timer1 = nullptr;

public slots:
    // One sampling tick.
    void Timer1Timer();

private:
    void readJoystick(unsigned id, unsigned firstChannel, const TimeStamp& time);

    MonitorSetup setup_;
    // Before the recorder, so that it is let go after the recorder's last
    // write (the recorder's destructor).
    RecordingLock mark_;
    Recorder recorder_;
    TickView* view_ = nullptr;
};

} // namespace light

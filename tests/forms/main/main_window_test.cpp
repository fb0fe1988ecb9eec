// The main window: start-up, its buttons, closing, and the sampling tick
// driven by hand with fake joysticks and a fake clock.

#include "forms/Joys.h"
#include "forms/Joys2.h"
#include "forms/Joys3.h"
#include "forms/Joys4.h"
#include "log/reading.h"
#include "platform/caption_time.h"
#include "platform/error_report.h"
#include "support/fakes.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <new>
#include <vector>

using light::DateStamp;
using light::TimeStamp;

namespace {

// One record of the log, as read back from its bytes.
struct Record {
    // The first byte of the record. 100 marks a day header; in a sample it is the channel, 0 to 3.
    int tag = 0;
    // What follows the tag: six bytes of date in a day header, eight bytes in a sample.
    QByteArray body;
};

// Walks the log from its first byte, since a record can be found only through the lengths of those
// before it. A file that cannot be opened gives an empty list, the same answer as an empty log.
std::vector<Record> readLog(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    std::vector<Record> records;
    for (qsizetype at = 0; at < bytes.size();) {
        // Through unsigned char, so that a byte above 127 does not become a negative tag where
        // char is signed.
        const int tag = static_cast<unsigned char>(bytes[at]);
        // A day header takes 7 bytes with its tag and a sample 9. The log after start-up and one
        // tick of four channels is therefore 7 + 4 * 9 = 43 bytes, read as five records.
        const qsizetype size = tag == 100 ? 6 : 8;
        // mid() stops at the end of the data, so a record cut short still counts as one, with a
        // shorter body.
        records.push_back({tag, bytes.mid(at + 1, size)});
        at += 1 + size;
    }
    return records;
}

// The body a day header must have: the year in four bytes, lowest first, then the day, then the
// month. 31 January 2024 gives e8 07 00 00 1f 01, as 2024 is 0x07e8.
QByteArray dateBytes(const DateStamp& d) {
    QByteArray b;
    for (int i = 0; i < 4; ++i) {
        b.append(static_cast<char>((d.year >> (8 * i)) & 0xff));
    }
    b.append(static_cast<char>(d.day));
    b.append(static_cast<char>(d.month));
    return b;
}

// The tags alone, in log order, from record number from on. Passing an earlier record count gives
// just what was added since; a start at or past the end gives an empty list.
std::vector<int> tags(const std::vector<Record>& records, std::size_t from = 0) {
    std::vector<int> t;
    for (std::size_t i = from; i < records.size(); ++i) {
        t.push_back(records[i].tag);
    }
    return t;
}

// Images of different formats never compare equal in Qt, so both sides of a comparison go through
// this one format first.
QImage argb(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// Each test gets its own directory, log and four windows from init(), and cleanup() takes them
// down again. The windows hold pointers to the fake joysticks and clock, which are declared before
// them and so outlive them. A test sets the fakes, calls tick(), and then looks at the labels, the
// log file and reports_.
class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    support::FakeJoysticks joysticks_;
    support::FakeClock clock_;
    // The texts given to the exception reporter since init(), in order.
    QStringList reports_;
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<TForm2> form2_;
    std::unique_ptr<TForm3> form3_;
    std::unique_ptr<TForm4> form4_;

    QString file(const QString& name) const { return dir_->filePath(name); }
    QString logPath() const { return file(QStringLiteral("light.dat")); }
    QLabel* label(const char* name) const { return form1_->findChild<QLabel*>(name); }
    QLabel* led(int channel) const {
        // Channels count from 0 and the controls from 1: channel 0 is led1. The temporary byte
        // array lives until label() has returned, so the pointer into it stays valid for the
        // search.
        return label(QByteArray("led" + QByteArray::number(channel + 1)).constData());
    }
    QLabel* image(int channel) const {
        return label(QByteArray("Image" + QByteArray::number(channel + 1)).constData());
    }
    QImage shown(int channel) const { return argb(image(channel)->pixmap().toImage()); }
    // Reads the file afresh at each call. A test that is going to replace or rename a picture must
    // take its copy before that.
    QImage picture(const QString& name) const { return argb(QImage(file(name))); }
    // One tick, and then its records are in the log (they go out on the
    // recorder's writer thread).
    void tick() {
        form1_->Timer1Timer();
        // Without this wait a test that reads the log at once could find only some of the tick's
        // records, or none.
        form1_->recorder().waitWritten();
    }

private slots:
    // The start-up sequence of the program, with fakes and a fresh directory.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // The tests rename, delete and overwrite these pictures, so they work on copies and leave
        // the source pictures alone.
        for (const char* name : {"sun.bmp", "moon.bmp"}) {
            QVERIFY(QFile::copy(QStringLiteral(HAVAKKO_PICTURES_DIR "/") + name,
                                file(QString::fromLatin1(name))));
        }
        // Assigned in place, which clears the codes, readings and hooks of the test before while
        // the object keeps its address.
        joysticks_ = support::FakeJoysticks{};
        clock_ = support::FakeClock{};
        clock_.time = TimeStamp{.minute = 30, .hour = 12, .second = 15};
        // The last day of a month, so that the midnight test changes both the day and the month.
        clock_.date = DateStamp{.year = 2024, .day = 31, .month = 1};
        clock_.movesOnRead = true;
        reports_.clear();
        // The reporter captures this fixture, so cleanup() has to take it out again.
        light::setExceptionReporter([this](const QString& m) { reports_.append(m); });

        MonitorServices services;
        services.joysticks = &joysticks_;
        services.clock = &clock_;
        services.logPath = logPath();
        services.pictureDir = dir_->path();
        form1_ = std::make_unique<TForm1>(services);
        // The tests, and the handlers they set off, reach the windows through these globals as
        // well as through the owning pointers. Each is set as soon as its window exists, and all
        // four are set before the first tick.
        Form1 = form1_.get();
        form2_ = std::make_unique<TForm2>();
        Form2 = form2_.get();
        form3_ = std::make_unique<TForm3>(&clock_, logPath());
        Form3 = form3_.get();
        form4_ = std::make_unique<TForm4>();
        Form4 = form4_.get();
        form1_->show();
        // The tests tick by hand.
        form1_->Timer1->stop();
        // The day header goes out through the writer thread too. Once it is on disk, a test may
        // read the log before any tick.
        form1_->recorder().waitWritten();
    }

    // Runs after a failed test as well. The windows go first, in the reverse order of their
    // making, then the globals that would otherwise dangle, then the reporter. The directory goes
    // last, since the log in it is open as long as the main window lives.
    void cleanup() {
        form4_.reset();
        form3_.reset();
        form2_.reset();
        form1_.reset();
        Form1 = nullptr;
        Form2 = nullptr;
        Form3 = nullptr;
        Form4 = nullptr;
        light::setExceptionReporter({});
        dir_.reset();
    }

    void startUpCreatesOneOfEachWindowAndWritesTheDayHeader() {
        int counts[4] = {};
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // Each comparison adds 0 or 1, so a window made twice shows as a count of 2.
            counts[0] += qobject_cast<TForm1*>(w) != nullptr;
            counts[1] += qobject_cast<TForm2*>(w) != nullptr;
            counts[2] += qobject_cast<TForm3*>(w) != nullptr;
            counts[3] += qobject_cast<TForm4*>(w) != nullptr;
        }
        for (int c : counts) {
            QCOMPARE(c, 1);
        }
        QVERIFY(Form1->isVisible());
        QVERIFY(!Form2->isVisible());
        QVERIFY(!Form3->isVisible());
        QVERIFY(!Form4->isVisible());
        QCOMPARE(Form1->threshold, 50);
        QCOMPARE(Form1->windowTitle(), QStringLiteral("Form1"));
        QCOMPARE(Form1->pos(), QPoint(216, 132));
        QVERIFY(Form1->logfile() >= 0);

        QFile log(logPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The whole file is compared: one header of seven bytes and nothing after it, so start-up
        // must not write a sample.
        QCOMPARE(log.readAll(), QByteArray(1, char(100)) + dateBytes(clock_.date));

        // Until the first tick these two labels show their own object names; the tick puts the
        // joystick status there.
        QCOMPARE(label("viesti")->text(), QStringLiteral("viesti"));
        QCOMPARE(label("viesti2")->text(), QStringLiteral("viesti2"));
        // Before the first tick the pictures come from the program's resources and not from the
        // picture directory, and the percentages are empty.
        const QImage initial = argb(QImage(QStringLiteral(":/initial_sun.bmp")));
        QCOMPARE(initial.size(), QSize(30, 30));
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(shown(c), initial);
            QCOMPARE(led(c)->text(), QString());
        }
        QCOMPARE(Form1->font().pixelSize(), 11);
        QCOMPARE(led(0)->font().pixelSize(), 16);
        QCOMPARE(label("viesti")->font().pixelSize(), 19);
        QCOMPARE(form1_->findChild<QGroupBox*>("GroupBox1")->font().pixelSize(), 19);
        QCOMPARE(form1_->findChild<QPushButton*>("Button3")->font().pixelSize(), 11);
        QCOMPARE(form1_->findChild<QPushButton*>("Button3")->text(),
                 QStringLiteral("Poistu ohjelmasta"));

        // The timer runs at 250 ms; it was only stopped for these tests.
        QCOMPARE(Form1->Timer1->interval(), 250);
    }

    // Each row pairs a button's object name with the class name of the window it opens. The Enter
    // test uses the same rows.
    void showButtonsShowOneWindowEach_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("window");
        QTest::newRow("Näytä käyrät") << "Button1"
                                      << "TForm2";
        QTest::newRow("Tutki tietokantaa") << "Button2"
                                           << "TForm3";
        QTest::newRow("Määritä päivä/yö") << "Button4"
                                          << "TForm4";
    }

    void showButtonsShowOneWindowEach() {
        QFETCH(QString, button);
        QFETCH(QString, window);
        auto* b = form1_->findChild<QPushButton*>(button);
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
        // The second click must find the window already open: one made anew at each click would
        // bring the count below to 2.
        QTest::mouseClick(b, Qt::LeftButton);
        int count = 0, visible = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // Compares class names through the meta-object, so one test body serves windows of
            // three different types.
            if (w->inherits(window.toLatin1().constData())) {
                ++count;
                visible += w->isVisible();
            }
        }
        QCOMPARE(count, 1);
        QCOMPARE(visible, 1);
        QVERIFY(Form1->isVisible());
    }

    // Enter on a button that has the focus presses it, as the space bar does.
    void enterOnAButtonPressesIt() {
        QFETCH(QString, button);
        QFETCH(QString, window);
        form1_->activateWindow();
        // A widget gets the keyboard focus only in an active window, so setFocus() has to wait for
        // this.
        QVERIFY(QTest::qWaitForWindowActive(form1_.get()));
        auto* b = form1_->findChild<QPushButton*>(button);
        b->setFocus();
        QTest::keyClick(b, Qt::Key_Return);
        QWidget* shown = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->inherits(window.toLatin1().constData())) {
                shown = w;
            }
        }
        QVERIFY(shown && shown->isVisible());
    }
    void enterOnAButtonPressesIt_data() { showButtonsShowOneWindowEach_data(); }

    void closingTheMainWindowEndsTheLoop_data() {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("Poistu ohjelmasta") << true;
        QTest::newRow("close control") << false;
    }

    // Closing the other windows only hides them; closing the main window ends
    // the loop even while they are open.
    void closingTheMainWindowEndsTheLoop() {
        QFETCH(bool, byButton);
        bool ranOn = false;
        // Runs as soon as exec() below starts. Each window is shown and closed once, which must
        // not end the loop, and then all three are opened again.
        QTimer::singleShot(0, [] {
            for (QWidget* w : std::initializer_list<QWidget*>{Form2, Form3, Form4}) {
                w->show();
                w->close();
            }
            Form2->show();
            Form3->show();
            Form4->show();
        });
        QTimer::singleShot(100, [&] {
            // Stays false if closing the other windows had already ended the loop, or if one of
            // them is not open when the main window closes.
            ranOn = Form2->isVisible() && Form3->isVisible() && Form4->isVisible();
            if (byButton) {
                QTest::mouseClick(form1_->findChild<QPushButton*>("Button3"), Qt::LeftButton);
            } else {
                Form1->close();
            }
        });
        // A guard against hanging: if closing the main window does not end the loop, exec()
        // returns 99 and the comparison fails.
        QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(ranOn);
    }

    void percentages_data() {
        QTest::addColumn<std::uint32_t>("reading");
        QTest::addColumn<QString>("percent");
        // The percentage is reading * 100 / 65535 rounded down. 655 gives 65500 / 65535, so 0; 656
        // gives 65600 / 65535, so 1. Only the full 65535 reaches 100.
        QTest::newRow("0") << 0u << "0";
        QTest::newRow("655") << 655u << "0";
        QTest::newRow("656") << 656u << "1";
        QTest::newRow("65534") << 65534u << "99";
        QTest::newRow("65535") << 65535u << "100";
    }

    void percentages() {
        QFETCH(std::uint32_t, reading);
        QFETCH(QString, percent);
        joysticks_.setAll(reading);
        tick();
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(led(c)->text(), percent);
            // The label must be fitted to its new text, so that a longer number such as 100 is not
            // cut off.
            QCOMPARE(led(c)->size(), led(c)->sizeHint());
        }
    }

    void dayAndNightPictures_data() {
        QTest::addColumn<int>("threshold");
        QTest::addColumn<std::uint32_t>("reading");
        QTest::addColumn<bool>("night");
        // It is night from the threshold upwards, compared in whole percents. 32113 is the
        // smallest reading that gives 49 and 32768 the smallest that gives 50, so these two rows
        // stand on either side of the default threshold.
        QTest::newRow("49 % at 50 is day") << 50 << 32113u << false;
        QTest::newRow("50 % at 50 is night") << 50 << 32768u << true;
        QTest::newRow("0 % at 0 is night") << 0 << 0u << true;
        QTest::newRow("99 % at 100 is day") << 100 << 65534u << false;
        QTest::newRow("100 % at 100 is night") << 100 << 65535u << true;
    }

    void dayAndNightPictures() {
        QFETCH(int, threshold);
        QFETCH(std::uint32_t, reading);
        QFETCH(bool, night);
        // First the other picture, so that the row's tick has to change it.
        joysticks_.setAll(0);
        // With a reading of 0 %, threshold 100 gives day and threshold 0 gives night, in each case
        // the opposite of what the row expects.
        Form1->threshold = night ? 100 : 0;
        tick();
        const QImage sun = picture(QStringLiteral("sun.bmp"));
        const QImage moon = picture(QStringLiteral("moon.bmp"));
        // If the two files held the same picture, the comparisons below would prove nothing.
        QVERIFY(sun != moon);
        QCOMPARE(shown(0), night ? sun : moon);

        joysticks_.setAll(reading);
        Form1->threshold = threshold;
        tick();
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(shown(c), night ? moon : sun);
            QCOMPARE(image(c)->size(), QSize(30, 30));
        }
        // The expected percentage is the first word of the row's name: "49 % at 50 is day" gives
        // 49. A renamed row must still begin with that number.
        QCOMPARE(led(0)->text(), QString::fromLatin1(QTest::currentDataTag()).section(' ', 0, 0));
    }

    // The codes are what the two joysticks return when asked, 0 meaning an answer. Each has its
    // own status label, and an unknown code is shown as a number followed by a line break.
    void joystickFailures_data() {
        QTest::addColumn<unsigned>("first");
        QTest::addColumn<unsigned>("second");
        QTest::addColumn<QString>("viesti");
        QTest::addColumn<QString>("viesti2");
        QTest::newRow("first unplugged, second working") << 167u << 0u << "Joystick ei ole kytketty"
                                                         << "Portti toimii";
        QTest::newRow("unknown code 2") << 2u << 0u << "Tuntematon vika: 2\n"
                                        << "Portti toimii";
        QTest::newRow("second with bad parameters") << 0u << 165u << "Portti toimii"
                                                    << "Tarkista joystickin asetukset";
        QTest::newRow("no driver on both") << 6u << 6u << "Ajuri puuttuu"
                                           << "Ajuri puuttuu";
    }

    // A failing joystick's channels keep their last state; the other
    // joystick, the captions and the curves go on.
    void joystickFailures() {
        QFETCH(unsigned, first);
        QFETCH(unsigned, second);
        QFETCH(QString, viesti);
        QFETCH(QString, viesti2);
        joysticks_.setAll(1000); // 1 %, day
        tick();
        const std::size_t before = readLog(logPath()).size();
        // The day header and one sample from each of the four channels.
        QCOMPARE(before, std::size_t{5});
        const int curvex = Form2->curvex;

        joysticks_.code = {first, second};
        joysticks_.setAll(60000); // 91 %, night
        // A time different from the first tick's, so that the captions below can only come from
        // the tick with the failure.
        clock_.time = TimeStamp{.minute = 1, .hour = 2, .second = 3};
        tick();

        QCOMPARE(label("viesti")->text(), viesti);
        QCOMPARE(label("viesti2")->text(), viesti2);
        const QImage sun = picture(QStringLiteral("sun.bmp"));
        const QImage moon = picture(QStringLiteral("moon.bmp"));
        std::vector<int> written;
        for (int c = 0; c < 4; ++c) {
            // Channels 0 and 1 belong to the first joystick, 2 and 3 to the second. With codes 167
            // and 0 only channels 2 and 3 move to 91 and the moon, and the log gains just the tags
            // 2 and 3; with 6 and 6 it gains nothing.
            const bool answered = (c < 2 ? first : second) == 0;
            QCOMPARE(led(c)->text(), answered ? QStringLiteral("91") : QStringLiteral("1"));
            QCOMPARE(shown(c), answered ? moon : sun);
            if (answered) {
                written.push_back(c);
            }
        }
        QCOMPARE(tags(readLog(logPath()), before), written);
        // The curves move one step per tick, even when neither joystick answers.
        QCOMPARE(Form2->curvex, curvex + 1);

        const QString time = light::captionTime(TimeStamp{.minute = 1, .hour = 2, .second = 3});
        QCOMPARE(Form1->windowTitle(),
                 QStringLiteral("HAVAKKO - Päävalikko - Kello on nyt ") + time);
        QCOMPARE(Form2->windowTitle(), QStringLiteral("HAVAKKO - Käyrät - Kello on nyt ") + time);
        QCOMPARE(Form3->windowTitle(),
                 QStringLiteral("HAVAKKO - Tietokanta - Kello on nyt ") + time);
        // The tick gives the time to three windows; this one keeps its title.
        QCOMPARE(Form4->windowTitle(), QStringLiteral("Form4"));
    }

    // The day header of a new day goes in before the tick's samples, and all
    // samples of one tick carry the same time.
    void firstTickAfterMidnight() {
        clock_.time = TimeStamp{.minute = 59, .hour = 23, .hundredths = 99, .second = 59};
        joysticks_.setAll(1000);
        tick();
        clock_.date = DateStamp{.year = 2024, .day = 1, .month = 2};
        // The fields not named are zero: ten hundredths past midnight.
        clock_.time = TimeStamp{.hundredths = 10};
        joysticks_.setAll(60000);
        tick();

        const std::vector<Record> log = readLog(logPath());
        // Record 0 is the start-up header, 1 to 4 the tick before midnight, 5 the new header and 6
        // to 9 the tick after it. The indexes below rest on this order.
        QCOMPARE(tags(log), (std::vector<int>{100, 0, 1, 2, 3, 100, 0, 1, 2, 3}));
        QCOMPARE(log[5].body, dateBytes(DateStamp{.year = 2024, .day = 1, .month = 2}));
        for (int i : {6, 7, 8, 9}) {
            // The length is given because the text begins with a zero byte, which would otherwise
            // end it at once.
            QCOMPARE(log[i].body.left(4), QByteArray("\x00\x00\x0a\x00", 4));
        }
        for (int i : {1, 2, 3, 4}) {
            // A sample's body begins with minute, hour, hundredths and second: 59, 23, 99 and 59
            // are 3b 17 63 3b.
            QCOMPARE(log[i].body.left(4), QByteArray("\x3b\x17\x63\x3b", 4));
        }
    }

    void missingPicturesShowStandInsInOneReport_data() {
        QTest::addColumn<QStringList>("missing");
        QTest::newRow("sun") << QStringList{"sun.bmp"};
        QTest::newRow("moon") << QStringList{"moon.bmp"};
        QTest::newRow("both") << QStringList{"sun.bmp", "moon.bmp"};
    }

    // The first joystick is at day, the second at night. A missing picture's
    // controls show its built-in stand-in and the tick goes on; one report
    // names every missing file by its full path, until the pictures are back
    // and a new failure begins a new episode.
    void missingPicturesShowStandInsInOneReport() {
        QFETCH(QStringList, missing);
        // Both pictures are read before the files are renamed, to compare with later.
        const QImage day = picture(QStringLiteral("sun.bmp"));
        const QImage night = picture(QStringLiteral("moon.bmp"));
        const QImage builtInDay = argb(QImage(QStringLiteral(":/initial_sun.bmp")));
        const QImage builtInNight = argb(QImage(QStringLiteral(":/builtin_moon.bmp")));
        QVERIFY(builtInNight != builtInDay);
        for (const QString& name : missing) {
            // Renamed and not deleted, so that the same files can come back further down.
            QVERIFY(QFile::rename(file(name), file(name + ".away")));
        }
        // At the default threshold of 50 this puts channels 0 and 1 at day and 2 and 3 at night,
        // so both pictures are wanted in the same tick.
        joysticks_.info[0].wXpos = joysticks_.info[0].wYpos = 1000;  // 1 %
        joysticks_.info[1].wXpos = joysticks_.info[1].wYpos = 60000; // 91 %
        const int curvex = Form2->curvex;
        for (int i = 0; i < 3; ++i) {
            tick();
        }
        // Three ticks failed in the same way, and only the first of them may report.
        QCOMPARE(reports_.size(), 1);
        for (const QString& name : missing) {
            QVERIFY2(reports_[0].contains(file(name) + QStringLiteral(": tiedostoa ei ole")),
                     qPrintable(reports_[0]));
        }
        // The first tick went on past the failing picture: all four channels
        // logged, the curves and the status texts moved on.
        const std::vector<int> logged = tags(readLog(logPath()));
        // Has to come before the next comparison, which would read past the end of a shorter list.
        QVERIFY(logged.size() >= 5);
        QCOMPARE(std::vector<int>(logged.begin(), logged.begin() + 5),
                 (std::vector<int>{100, 0, 1, 2, 3}));
        QCOMPARE(Form2->curvex, curvex + 3);
        QCOMPARE(label("viesti2")->text(), QStringLiteral("Portti toimii"));
        const bool sunMissing = missing.contains("sun.bmp");
        const bool moonMissing = missing.contains("moon.bmp");
        for (int c : {0, 1}) {
            QCOMPARE(shown(c), sunMissing ? builtInDay : day);
        }
        for (int c : {2, 3}) {
            QCOMPARE(shown(c), moonMissing ? builtInNight : night);
        }

        for (const QString& name : missing) {
            QVERIFY(QFile::rename(file(name + ".away"), file(name)));
        }
        // A tick with both files in place ends the episode without a report of its own and brings
        // the real pictures back.
        tick();
        QCOMPARE(reports_.size(), 1);
        QCOMPARE(shown(0), day);
        QCOMPARE(shown(3), night);

        // A new failure after the recovery: the two ticks that follow add one report between them,
        // which makes two.
        QVERIFY(QFile::remove(file(missing.first())));
        tick();
        tick();
        QCOMPARE(reports_.size(), 2);
    }

    // The picture is read from its file on every tick: one rewritten within
    // the same second, at the same size, shows at the next tick.
    void pictureRewrittenOnDiskShowsAtTheNextTick() {
        joysticks_.setAll(1000);
        tick();
        QCOMPARE(shown(0), picture(QStringLiteral("sun.bmp")));
        // QFile::copy() does not overwrite an existing file, so the old one has to go first.
        QVERIFY(QFile::remove(file("sun.bmp")));
        QVERIFY(QFile::copy(file("moon.bmp"), file("sun.bmp")));
        tick();
        QCOMPARE(shown(0), picture(QStringLiteral("moon.bmp")));
    }

    // Each picture file is read once a tick, by the first channel showing it:
    // a sun replaced between the two joysticks does not reach the second
    // joystick's channels in that tick, and shows on all four at the next.
    void pictureFileIsReadOncePerTick() {
        joysticks_.setAll(1000); // day on all four channels
        // Both are read now, because sun.bmp is replaced in the middle of the coming tick.
        const QImage sun = picture(QStringLiteral("sun.bmp"));
        const QImage moon = picture(QStringLiteral("moon.bmp"));
        joysticks_.onAsk = [this](unsigned id) {
            if (id == light::JOYSTICKID2) {
                // A failed QVERIFY in here marks the test as failed but returns only from this
                // lambda; the tick itself goes on.
                QVERIFY(QFile::remove(file("sun.bmp")));
                QVERIFY(QFile::copy(file("moon.bmp"), file("sun.bmp")));
            }
        };
        tick();
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(shown(c), sun);
        }
        // The hook is taken out so that the second tick runs with the files left as they are.
        joysticks_.onAsk = {};
        tick();
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(shown(c), moon);
        }
        // The file was gone for a moment during the first tick, and that must not have led to a
        // report.
        QCOMPARE(reports_, QStringList{});
    }

    // An exception that escapes an event handler is reported and the
    // application goes on; the user reads the program's own text, or a
    // sentence, never the name of a library's exception.
    void exceptionFromAHandlerIsReported_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("report");
        QTest::newRow("the program's own error") << 0 << QStringLiteral("kokeilu");
        QTest::newRow("memory ran out") << 1 << QString::fromUtf8("Muisti ei riitä.");
        // std::bad_array_new_length derives from std::bad_alloc, so both kinds lead to the same
        // sentence.
        QTest::newRow("an array too long for memory") << 2 << QString::fromUtf8("Muisti ei riitä.");
    }
    void exceptionFromAHandlerIsReported() {
        QFETCH(int, kind);
        QFETCH(QString, report);
        struct Throwing : QObject {
            int kind = 0;
            // Throws for whatever event it is sent, so the exception leaves the handler and
            // reaches the application object that delivers events.
            bool event(QEvent*) override {
                if (kind == 1)
                    throw std::bad_alloc();
                if (kind == 2)
                    throw std::bad_array_new_length();
                throw light::FormError("kokeilu");
            }
        } object;
        object.kind = kind;
        QEvent event(QEvent::User);
        // The event counts as not handled, and sendEvent() returns normally instead of letting the
        // exception through to the test.
        QCOMPARE(QCoreApplication::sendEvent(&object, &event), false);
        QCOMPARE(reports_, QStringList{report});
    }
};

// The program's own application object, so that its exception report is the
// one under test.
int main(int argc, char* argv[]) {
    // Made before the fixture and so destroyed after it: Qt needs the application object to exist
    // as long as there are widgets.
    light::Application app(argc, argv);
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"

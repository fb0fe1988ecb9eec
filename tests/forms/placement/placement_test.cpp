// The windows on a small screen: a 1280 x 800 screen at scale factor 2, which
// leaves 640 x 400. A window that fits stays where it is laid out; one that
// does not is moved in, never resized.
#include "forms/Joys.h"
#include "forms/Joys2.h"
#include "forms/Joys3.h"
#include "forms/Joys4.h"
#include "support/fakes.h"

#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class PlacementTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    support::FakeJoysticks joysticks{light::JOYERR_UNPLUGGED};
    support::FakeClock clock;

private slots:
    void windowsAreMovedOntoASmallScreen_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("fits");
        // 536 x 348 at 216, 132 and 192, 108 reach past 640 and 400.
        QTest::newRow("main window moved in") << "TForm1" << false;
        QTest::newRow("curve window moved in") << "TForm2" << false;
        QTest::newRow("search window moved in") << "TForm3" << false;
        QTest::newRow("threshold dialog fits: stays") << "TForm4" << true;
    }

    void windowsAreMovedOntoASmallScreen() {
        QFETCH(QString, window);
        QFETCH(bool, fits);
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 640, 400));

        MonitorServices services;
        services.joysticks = &joysticks;
        services.clock = &clock;
        services.logPath = dir.filePath("light.dat");
        services.pictureDir = dir.path();
        std::unique_ptr<QWidget> form;
        if (window == "TForm1") {
            auto* main = new TForm1(services);
            main->Timer1->stop();
            form.reset(main);
        } else if (window == "TForm2") {
            form = std::make_unique<TForm2>();
        } else if (window == "TForm3") {
            form = std::make_unique<TForm3>(&clock, services.logPath);
        } else {
            form = std::make_unique<TForm4>();
        }
        const QSize size = form->size();
        const QPoint laidOut = form->pos();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        if (fits) {
            QCOMPARE(form->pos(), laidOut);
        } else {
            // Against the right and bottom edges, frame and all.
            QTRY_COMPARE(form->frameGeometry().bottomRight(), QPoint(639, 399));
        }
        QCOMPARE(form->size(), size);

        // Moved off the screen and shown again: moved in again.
        form->hide();
        form->move(600, 380);
        form->show();
        QTRY_COMPARE(form->frameGeometry().bottomRight(), QPoint(639, 399));
        QCOMPARE(form->size(), size);
    }
};

QTEST_MAIN(PlacementTest)
#include "placement_test.moc"

// The threshold dialog: what typed text sets, what the edit shows, that
// closing without "OK" changes nothing, and the keyboard.
#include "forms/Joys.h"
#include "forms/Joys4.h"
#include "support/fakes.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// Each test sets or types a text in the dialog, confirms or closes it, and reads the outcome from
// the main window's threshold. The two are kept apart on purpose: the edit holds the text as
// typed, the main window the number made from it.
class ThresholdDialogTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void showsTheThresholdAtFirst();
    void okAppliesTheText_data();
    void okAppliesTheText();
    void reopenedShowsWhatWasTyped();
    void closeControlChangesNothing();
    void enterAppliesLikeOk_data();
    void enterAppliesLikeOk();
    void escapeClosesAndChangesNothing();
    void openingSelectsTheEditsText();
    void editIsNamedByTheInstruction();

private:
    // Controls are found by object name, so renaming one in the form makes the lookup return null
    // here.
    QLineEdit* edit() const { return dialog->findChild<QLineEdit*>("Edit1"); }
    void pressOk() {
        QTest::mouseClick(dialog->findChild<QPushButton*>("Button1"), Qt::LeftButton);
    }

    QTemporaryDir dir;
    support::FakeJoysticks joysticks{light::JOYERR_UNPLUGGED};
    support::FakeClock clock;
    std::unique_ptr<TForm1> main;
    std::unique_ptr<TForm4> dialog;
};

// Runs before each test and each data row, so each starts with new windows and a threshold of 50,
// whatever the one before has set.
void ThresholdDialogTest::init() {
    QVERIFY(dir.isValid());
    MonitorServices services;
    services.joysticks = &joysticks;
    services.clock = &clock;
    services.logPath = dir.filePath("light.dat");
    services.pictureDir = dir.path();
    main = std::make_unique<TForm1>(services);
    main->Timer1->stop(); // no ticks: there is no curve window here
    // The dialog's constructor takes no main window, so the global has to point to it before the
    // dialog is built and used.
    Form1 = main.get();
    dialog = std::make_unique<TForm4>();
    Form4 = dialog.get();
    dialog->show();
    dialog->activateWindow();
    // Focus and key handling depend on the window being active, and activation arrives through the
    // event loop. If it fails, Qt Test skips the test itself.
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
}

// Takes things down in the reverse order of init, clearing each global before its window is
// destroyed, so neither ever points to a dead window.
void ThresholdDialogTest::cleanup() {
    Form4 = nullptr;
    dialog.reset();
    Form1 = nullptr;
    main.reset();
}

void ThresholdDialogTest::showsTheThresholdAtFirst() {
    QCOMPARE(main->threshold, 50);
    QCOMPARE(edit()->text(), QStringLiteral("50"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Form4"));
    QCOMPARE(dialog->findChild<QLabel*>("Label1")->text(),
             QStringLiteral("Anna yön ja päivän välinen ero (0-100). Pienempi arvo on päivää ja "
                            "suurempi yötä."));
    QCOMPARE(dialog->findChild<QPushButton*>("Button1")->text(), QStringLiteral("OK"));
}

// The rows fix the rule for the text: leading space and a sign are accepted, digits count up to
// the first other character, no digits give 0, and the result is held within 0 to 100. So "42abc"
// gives 42, and "ä5" gives 0 because its digit is not at the front.
void ThresholdDialogTest::okAppliesTheText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("threshold");

    QTest::newRow("75") << "75" << 75;
    QTest::newRow("above 100 is 100") << "150" << 100;
    QTest::newRow("negative is 0") << "-5" << 0;
    QTest::newRow("letters only") << "abc" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("digits then letters") << "42abc" << 42;
    QTest::newRow("beyond 32 bits") << "99999999999" << 100;
    QTest::newRow("beyond 32 bits negative") << "-99999999999" << 0;
    QTest::newRow("leading space") << " 7" << 7;
    QTest::newRow("leading plus") << "+7" << 7;
    QTest::newRow("non-ASCII letter first") << "ä5" << 0;
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("100") << "100" << 100;
}

void ThresholdDialogTest::okAppliesTheText() {
    QFETCH(QString, text);
    QFETCH(int, threshold);

    edit()->setText(text);
    pressOk();
    QCOMPARE(main->threshold, threshold);
    // The dialog closes for the unusable texts too: "abc" is taken as 0, not refused.
    QVERIFY(!dialog->isVisible());
}

void ThresholdDialogTest::reopenedShowsWhatWasTyped() {
    edit()->clear();
    QTest::keyClicks(edit(), "150");
    pressOk();
    QCOMPARE(main->threshold, 100);

    dialog->show();
    // The limit applies to the number only. The edit still says 150 while the threshold is 100,
    // and showing the dialog again does not write the number back into the edit.
    QCOMPARE(edit()->text(), QStringLiteral("150"));
    QCOMPARE(main->threshold, 100);
}

void ThresholdDialogTest::closeControlChangesNothing() {
    edit()->setText("75");
    QVERIFY(dialog->close());
    QVERIFY(!dialog->isVisible());
    QCOMPARE(main->threshold, 50);
    // Until "OK" is pressed.
    dialog->show();
    // Closing discards nothing typed: the 75 is still in the edit and takes effect with the next
    // "OK".
    QCOMPARE(edit()->text(), QStringLiteral("75"));
    pressOk();
    QCOMPARE(main->threshold, 75);
}

void ThresholdDialogTest::enterAppliesLikeOk_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    // The key is stored as an int because QFETCH must name the very type the column was added
    // with; the test turns it back into a Qt::Key.
    QTest::newRow("Enter in the edit") << "Edit1" << int(Qt::Key_Return);
    QTest::newRow("keypad Enter in the edit") << "Edit1" << int(Qt::Key_Enter);
    QTest::newRow("Enter on OK") << "Button1" << int(Qt::Key_Return);
}

void ThresholdDialogTest::enterAppliesLikeOk() {
    QFETCH(QString, control);
    QFETCH(int, key);
    // A text above the limit tells the outcomes apart: 100 means it was applied, 50 that the key
    // did nothing.
    edit()->setText("150");
    auto* widget = dialog->findChild<QWidget*>(control);
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key(key));
    QCOMPARE(main->threshold, 100);
    QVERIFY(!dialog->isVisible());
}

void ThresholdDialogTest::escapeClosesAndChangesNothing() {
    edit()->setText("75");
    // The key goes to the edit, not to the dialog, so this also checks that the edit lets Escape
    // through.
    QTest::keyClick(edit(), Qt::Key_Escape);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(main->threshold, 50);
}

// Opened, the dialog puts the focus in the edit with all its text selected,
// so that typing replaces it; also when reopened after the focus was on "OK"
// and the text typed over.
void ThresholdDialogTest::openingSelectsTheEditsText() {
    QCOMPARE(QApplication::focusWidget(), edit());
    QCOMPARE(edit()->selectedText(), QStringLiteral("50"));

    // End drops the selection and moves the cursor behind the text, so the "2" is added, 50
    // becoming 502, instead of replacing it. Tab then takes the focus off the edit.
    QTest::keyClick(edit(), Qt::Key_End);
    QTest::keyClicks(edit(), "2");
    QTest::keyClick(edit(), Qt::Key_Tab);
    QCOMPARE(edit()->text(), QStringLiteral("502"));
    // Events still queued from the first opening run here, so that the selection checked below can
    // only come from the second one.
    QApplication::processEvents();
    dialog->close();
    dialog->show();
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    QCOMPARE(QApplication::focusWidget(), edit());
    QCOMPARE(edit()->selectedText(), QStringLiteral("502"));
    // With the whole text selected, one key leaves "7"; with only the cursor at the end it would
    // be "5027".
    QTest::keyClicks(edit(), "7");
    QCOMPARE(edit()->text(), QStringLiteral("7"));
}

void ThresholdDialogTest::editIsNamedByTheInstruction() {
    // The accessible name is what a screen reader announces for the edit; it has to be the full
    // instruction, including the range.
    QCOMPARE(QAccessible::queryAccessibleInterface(edit())->text(QAccessible::Name),
             dialog->findChild<QLabel*>("Label1")->text());
}

QTEST_MAIN(ThresholdDialogTest)
#include "threshold_dialog_test.moc"

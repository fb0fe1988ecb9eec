// The curve window: where segments start and end, the wrap, gaps, and what a
// hidden, reopened or resized window shows.
#include "forms/Joys2.h"
#include "platform/drawing_surface.h"

#include <QColor>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <array>

namespace {

// Pixel comparisons in these tests are exact, so a blended or smoothed line would not match. The
// data rows further down pair channels 0 to 3 with these colours in this order; magenta has a blue
// part of 240, not 255.
const QColor red(255, 0, 0);
const QColor lime(0, 255, 0);
const QColor blue(0, 0, 255);
const QColor magenta(255, 0, 240);

// Reads the drawing area's own image rather than the screen, so it works on a window that was
// never shown.
QColor pixel(const TForm2& form, int x, int y) {
    return form.surface()->image().pixelColor(x, y);
}

// QImage equality looks at size and format as well as content, so the blank copy takes both from
// the image under test before it is filled.
bool isBlank(const QImage& image, const QColor& background) {
    QImage blank(image.size(), image.format());
    blank.fill(background);
    return image == blank;
}

bool isBlank(const TForm2& form) {
    const light::DrawingSurface* area = form.surface();
    return isBlank(area->image(), area->palette().color(area->backgroundRole()));
}

bool columnHas(const TForm2& form, int x, const QColor& colour) {
    const QImage& image = form.surface()->image();
    for (int y = 0; y < image.height(); ++y)
        if (image.pixelColor(x, y) == colour)
            return true;
    return false;
}

// Showing the window can empty the drawing area, so tests that look at pixels wait here before
// they plot; something drawn earlier would not be there to find.
void showAndWait(TForm2& form) {
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
}

} // namespace

// Each test builds its own TForm2, so curvex, prevy and the picture start afresh and the tests can
// run in any order.
class CurveWindowTest : public QObject {
    Q_OBJECT
private slots:
    void startsWithTheDrawingAreaAsClientArea();
    void firstSegmentRunsFromTheTopEdge_data();
    void firstSegmentRunsFromTheTopEdge();
    void wrapAtTheWidthClearsAndGoesOnFromTheLastY();
    void failingChannelLeavesAGap();
    void hiddenWindowMovesOnButKeepsNothing();
    void reopenedWindowIsEmpty_data();
    void reopenedWindowIsEmpty();
    void tallerWindowKeepsOldSegmentsAndUsesNewHeight();
    void narrowerWindowWrapsAtNextAdvance();
};

void CurveWindowTest::startsWithTheDrawingAreaAsClientArea() {
    TForm2 form; // never shown: the tick draws on it all the same
    QCOMPARE(form.curvex, 0);
    QCOMPARE(form.curvestep, 1);
    // A previous y of 0 for the four channels is what makes the first segment start at the top
    // edge.
    QCOMPARE(form.prevy, (std::array<std::int32_t, 4>{0, 0, 0, 0}));
    QCOMPARE(form.surface()->drawingWidth(), form.width());
    QCOMPARE(form.surface()->drawingHeight(), form.height());
    QCOMPARE(form.windowTitle(), QStringLiteral("Form2"));
    auto* button = form.findChild<QPushButton*>("Button1");
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Sulje"));
    QCOMPARE(button->geometry(), QRect(8, 320, 41, 17));
}

void CurveWindowTest::firstSegmentRunsFromTheTopEdge_data() {
    QTest::addColumn<unsigned>("channel");
    QTest::addColumn<quint32>("reading");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("endY"); // for the 348 px high drawing area

    // The end rows follow reading * 348 / 65535 without its fraction: 65534 gives 347.99, so 347,
    // and 32768 gives 174.003, so 174. A reading of 65535 would give 348, one past the last row,
    // and is expected at 347.
    QTest::newRow("channel 0 red, darkest on the last row") << 0u << 65535u << red << 347;
    QTest::newRow("channel 1 lime, 65534 rounds down to it") << 1u << 65534u << lime << 347;
    QTest::newRow("channel 2 blue, 0 on the top edge") << 2u << 0u << blue << 0;
    QTest::newRow("channel 3 magenta, half way") << 3u << 32768u << magenta << 174;
}

// Draws three segments in neighbouring columns: from the top edge to endY, level at endY, and back
// to the top.
void CurveWindowTest::firstSegmentRunsFromTheTopEdge() {
    QFETCH(unsigned, channel);
    QFETCH(quint32, reading);
    QFETCH(QColor, colour);
    QFETCH(int, endY);

    TForm2 form;
    showAndWait(form);
    // The expected rows in the data hold for this height only, so a different window size fails
    // here and not in the pixel checks.
    QCOMPARE(form.surface()->drawingHeight(), 348);

    // A segment covers its own column, from the old y up to the new one; the
    // new y itself is where the next segment starts.
    form.plot(channel, reading);
    QCOMPARE(form.prevy[channel], endY);
    QCOMPARE(pixel(form, 0, 0), colour);
    // With endY at 0 there is no row above it to look at.
    if (endY > 0)
        QCOMPARE(pixel(form, 0, endY - 1), colour);
    // The x position moves in advance() alone, so a plot must leave the next column untouched.
    QVERIFY(!columnHas(form, 1, colour));
    QCOMPARE(form.surface()->grab().toImage().pixelColor(0, 0), colour); // shown as drawn

    // A level that stays is drawn on its own row: a sensor at 100 % shows on
    // the last row.
    form.advance();
    form.plot(channel, reading);
    QCOMPARE(pixel(form, 1, endY), colour);

    form.advance();
    form.plot(channel, 0);
    // For the blue row endY is 0, so this segment is level too and the row to check is 0, not -1.
    QCOMPARE(pixel(form, 2, std::max(endY - 1, 0)), colour);
}

void CurveWindowTest::wrapAtTheWidthClearsAndGoesOnFromTheLastY() {
    TForm2 form;
    showAndWait(form);
    const int width = form.surface()->drawingWidth();
    // One round fewer than the width leaves curvex on the last column, still before the wrap.
    for (int tick = 0; tick < width - 1; ++tick) {
        form.plot(0, 65535);
        form.advance();
    }
    QCOMPARE(form.curvex, width - 1);
    form.plot(0, 0); // the last column: from the bottom edge to the top
    QVERIFY(columnHas(form, width - 1, red));

    // This advance would put curvex at the width, one past the last column, so it goes to 0 and
    // the picture is cleared.
    form.advance();
    QCOMPARE(form.curvex, 0);
    QVERIFY(isBlank(form));
    QVERIFY(isBlank(form.surface()->grab().toImage(), form.palette().color(form.backgroundRole())));

    form.plot(0, 65535); // from the top edge, where it last ended
    QCOMPARE(pixel(form, 0, 0), red);
    QCOMPARE(pixel(form, 0, 346), red);
}

void CurveWindowTest::failingChannelLeavesAGap() {
    TForm2 form;
    showAndWait(form);
    // Tick 0 both channels; ticks 1 and 2 only channel 1; tick 3 both again.
    form.plot(0, 32768);
    // Channel 1 is plotted after channel 0 on purpose: both cover row 0 of column 0, and the lime
    // check at the end expects the later one on top.
    form.plot(1, 0);
    form.advance();
    for (int tick = 1; tick <= 2; ++tick) {
        form.plot(1, 0);
        form.advance();
    }
    // Without a plot call the channel keeps its last y through the two missed ticks.
    QCOMPARE(form.prevy[0], 174);
    form.plot(0, 65535);
    form.plot(1, 0);

    QCOMPARE(pixel(form, 0, 173), red);
    QVERIFY(!columnHas(form, 1, red));
    QVERIFY(!columnHas(form, 2, red));
    QCOMPARE(pixel(form, 3, 174), red); // starts at curvex from the last y
    QCOMPARE(pixel(form, 3, 346), red);
    for (int x = 0; x <= 3; ++x)
        QCOMPARE(pixel(form, x, 0), lime);
}

void CurveWindowTest::hiddenWindowMovesOnButKeepsNothing() {
    TForm2 form;
    const int width = form.surface()->drawingWidth();
    // The first width ticks bring curvex round to 0 and the other five take it to 5, so the hidden
    // window has wrapped once.
    for (int tick = 0; tick < width + 5; ++tick) {
        form.plot(0, 65535);
        form.plot(3, 32768);
        form.advance();
    }
    QCOMPARE(form.curvex, 5);
    QCOMPARE(form.prevy[0], 347);
    QCOMPARE(form.prevy[3], 174);

    showAndWait(form);
    QVERIFY(isBlank(form));
    form.plot(0, 0); // goes on from the last y at the current x
    QCOMPARE(pixel(form, 5, 346), red);
    QCOMPARE(pixel(form, 5, 1), red);
}

void CurveWindowTest::reopenedWindowIsEmpty_data() {
    QTest::addColumn<bool>("minimise");
    QTest::newRow("closed with Sulje") << false;
    QTest::newRow("minimised") << true;
}

void CurveWindowTest::reopenedWindowIsEmpty() {
    QFETCH(bool, minimise);
    TForm2 form;
    showAndWait(form);
    form.plot(0, 65535);
    form.advance();
    QVERIFY(columnHas(form, 0, red));

    if (minimise) {
        form.showMinimized();
        // The window system may change the state some time after the call, so the test polls
        // instead of checking once.
        QTRY_VERIFY(form.isMinimized());
        form.plot(0, 0); // drawn while minimised: not shown later either
        form.advance();
        form.showNormal();
        QTRY_VERIFY(!form.isMinimized());
    } else {
        QTest::mouseClick(form.findChild<QPushButton*>("Button1"), Qt::LeftButton);
        QVERIFY(!form.isVisible());
        form.plot(0, 0);
        form.advance();
        showAndWait(form);
    }
    QVERIFY(isBlank(form));
    // One advance came before the window went away and one while it was away; both count, and
    // prevy has followed the reading of 0 as well.
    QCOMPARE(form.curvex, 2);
    QCOMPARE(form.prevy[0], 0);
}

void CurveWindowTest::tallerWindowKeepsOldSegmentsAndUsesNewHeight() {
    TForm2 form;
    showAndWait(form);
    form.plot(0, 65535);
    form.advance();

    form.resize(form.width(), 448);
    QTRY_COMPARE(form.surface()->drawingHeight(), 448);
    QCOMPARE(form.surface()->image().height(), 448);
    QCOMPARE(pixel(form, 0, 0), red); // the old segment stays
    QCOMPARE(pixel(form, 0, 346), red);

    form.plot(0, 65535);
    // The same reading of 65535 now ends at 447, the last of 448 rows. The previous y stays at 347
    // from the old height, so column 1 covers rows 347 to 446.
    QCOMPARE(form.prevy[0], 447);
    QCOMPARE(pixel(form, 1, 347), red);
    QCOMPARE(pixel(form, 1, 446), red);
}

void CurveWindowTest::narrowerWindowWrapsAtNextAdvance() {
    TForm2 form;
    showAndWait(form);
    for (int tick = 0; tick < 100; ++tick) {
        form.plot(2, 65535);
        form.advance();
    }
    form.resize(80, form.height());
    QTRY_COMPARE(form.surface()->drawingWidth(), 80);
    // Resizing leaves curvex at 100, outside the 80 columns. The next advance makes it 101, so the
    // wrap has to test for at or past the width; a test for equality would miss it.
    QCOMPARE(form.curvex, 100);
    QVERIFY(columnHas(form, 0, blue));

    form.advance();
    QCOMPARE(form.curvex, 0);
    QVERIFY(isBlank(form));
}

QTEST_MAIN(CurveWindowTest)
#include "curve_window_test.moc"

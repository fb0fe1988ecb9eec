// No text of the four windows is cut off at their default size: every label,
// button, check box and group box title fits its control, with the fonts the
// machine has. ctest runs it twice: with the narrow stand-in font, and with
// the wider one a machine without it falls back to.
#include "forms/Joys.h"
#include "forms/Joys2.h"
#include "forms/Joys3.h"
#include "forms/Joys4.h"
#include "platform/joystick.h"
#include "support/fakes.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// What of the control's text does not fit, or an empty text.
QString cutOff(QWidget* control) {
    // Names the control in the report as window class, dot, object name, so that one line of
    // output is enough to find it.
    const QString where =
        control->window()->metaObject()->className() + QStringLiteral(".") + control->objectName();
    if (auto* label = qobject_cast<QLabel*>(control)) {
        if (label->text().isEmpty())
            return {};
        // A wrapped label has a fixed width and grows downwards, so only the height its text takes
        // at that width can be too much.
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            if (needed > label->height())
                return QStringLiteral("%1 needs %2 px of height, has %3")
                    .arg(where)
                    .arg(needed)
                    .arg(label->height());
            return {};
        }
        // Without wrapping, the size hint is the room the whole text takes, line breaks included,
        // so both directions count.
        const QSize needed = label->sizeHint();
        if (needed.width() > label->width() || needed.height() > label->height())
            return QStringLiteral("%1 needs %2 x %3, has %4 x %5")
                .arg(where)
                .arg(needed.width())
                .arg(needed.height())
                .arg(label->width())
                .arg(label->height());
        return {};
    }
    // This case must come before the general button case: a check box is a QAbstractButton too,
    // but its size hint also counts the indicator, which the bare text width would leave out.
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
        if (box->sizeHint().width() > box->width())
            return QStringLiteral("%1 needs %2 px, has %3")
                .arg(where)
                .arg(box->sizeHint().width())
                .arg(box->width());
        return {};
    }
    QString text;
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        text = button->text();
    else if (auto* group = qobject_cast<QGroupBox*>(control))
        text = group->title();
    // Only the width is checked for the remaining buttons and the group boxes. Four pixels are
    // kept free: in a control 100 px wide a text of 96 px passes and one of 97 px is reported,
    // with the full 100 as the width it has.
    const int needed = control->fontMetrics().horizontalAdvance(text);
    if (needed > control->width() - 4)
        return QStringLiteral("%1 needs %2 px, has %3")
            .arg(where)
            .arg(needed)
            .arg(control->width());
    return {};
}

} // namespace

// The windows are built once and shared by the tests. The status test overwrites two labels of the
// main window, which does no harm to the static check because Qt Test runs the slots in the order
// they are declared. The fakes are declared before the windows, so they are destroyed after the
// windows that were given pointers to them.
class TextsFitTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    support::FakeJoysticks joysticks{light::JOYERR_UNPLUGGED};
    support::FakeClock clock;
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
    std::unique_ptr<TForm3> form3;
    std::unique_ptr<TForm4> form4;

    QStringList cutTexts(QWidget* window) {
        QStringList cut;
        // The search goes down through nested controls, so those inside group boxes are measured
        // as well.
        for (QWidget* control : window->findChildren<QWidget*>()) {
            if (qobject_cast<QLabel*>(control) || qobject_cast<QAbstractButton*>(control) ||
                qobject_cast<QGroupBox*>(control)) {
                if (const QString what = cutOff(control); !what.isEmpty())
                    cut << what;
            }
        }
        return cut;
    }

private slots:
    void initTestCase() {
        MonitorServices services;
        services.joysticks = &joysticks;
        services.clock = &clock;
        services.logPath = dir.filePath("light.dat");
        services.pictureDir = dir.path();
        form1 = std::make_unique<TForm1>(services);
        form1->Timer1->stop();
        // The global is set before the other windows are built, since neither TForm2 nor TForm4 is
        // handed the main window.
        Form1 = form1.get();
        form2 = std::make_unique<TForm2>();
        form3 = std::make_unique<TForm3>(&clock, services.logPath);
        form4 = std::make_unique<TForm4>();
    }

    // The window itself lives until the test object is destroyed; the global is cleared first so
    // that it does not dangle.
    void cleanupTestCase() { Form1 = nullptr; }

    void staticTextsFit() {
        QStringList cut;
        // The element type is spelled out because the four pointers have different types, from
        // which no common one is deduced. The findings of the windows are joined before the check,
        // so one run reports them together.
        for (QWidget* window :
             std::initializer_list<QWidget*>{form1.get(), form2.get(), form3.get(), form4.get()})
            cut << cutTexts(window);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    }

    // The status boxes with each text a joystick can report (an empty last
    // line shows nothing).
    void statusTextsFit_data() {
        QTest::addColumn<unsigned>("code");
        for (unsigned code : {0u, 6u, 11u, 165u, 167u, 4294967295u})
            QTest::newRow(QByteArray::number(code).constData()) << code;
    }
    void statusTextsFit() {
        QFETCH(unsigned, code);
        // Trimming takes off a line break at the end, which would otherwise add a line to the
        // height the label asks for.
        const QString text = QString::fromStdString(light::statusText(code)).trimmed();
        QStringList cut;
        for (const char* name : {"viesti", "viesti2"}) {
            auto* label = form1->findChild<QLabel*>(name);
            label->setText(text);
            cut << cutOff(label);
        }
        // Unlike cutTexts, the loop also appends the empty text of a label that fits. Left in, two
        // fitting labels would make a list of two entries and fail the check.
        cut.removeAll(QString());
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    }
};

QTEST_MAIN(TextsFitTest)
#include "texts_fit_test.moc"

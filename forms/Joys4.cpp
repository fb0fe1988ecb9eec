/*
 * Passes one number between the main window and a line edit. Construction copies Form1's threshold
 * into the edit; the button or Enter parses the text, clamps the number, stores it in Form1 and
 * closes the window. While Form1 is null both transfers are skipped, so the main window has to
 * exist before this one is constructed for the edit to show its threshold.
 */
#include "forms/Joys4.h"

#include "forms/Joys.h"
#include "log/number_text.h"
#include "log/reading.h"
#include "platform/form_font.h"
#include "platform/form_window.h"
#include "ui_Joys4.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QString>

TForm4* Form4 = nullptr;

TForm4::TForm4(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TForm4>()) {
    ui->setupUi(this);
    light::openAsLaidOut(this, {192, 108});
    light::fitWrappedText(ui->Label1);
    // The instruction names the edit for assistive technology.
    ui->Label1->setBuddy(ui->Edit1);

    connect(ui->Button1, &QPushButton::clicked, this, &TForm4::Button1Click);
    connect(ui->Edit1, &QLineEdit::returnPressed, this, &TForm4::Button1Click);
    FormCreate();
}

TForm4::~TForm4() = default;

// The edit is filled only here: reopened, the dialog shows what was last typed.
void TForm4::FormCreate() {
    if (Form1 != nullptr) {
        ui->Edit1->setText(QString::number(Form1->threshold));
    }
}

void TForm4::Button1Click() {
    if (Form1 != nullptr) {
        Form1->threshold =
            light::clampThreshold(light::leadingInt(ui->Edit1->text().toStdString()));
    }
    close();
}

void TForm4::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ui->Edit1->setFocus();
    ui->Edit1->selectAll();
}

// Escape closes without storing anything; with a modifier held it goes to QWidget like other keys.
void TForm4::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

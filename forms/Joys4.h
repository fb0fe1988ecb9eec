// The day/night threshold dialog.
//
// The keyboard does what the mouse does: Enter applies the text like "OK",
// Escape closes the dialog like its close control (the threshold stays), and
// opening it puts the focus in the edit with its text selected.
//
// The controls of its form (Joys4.ui): the instruction Label1, the edit
// Edit1 that holds the threshold as typed, and Button1 "OK".
#pragma once

#include <QWidget>
#include <memory>

namespace Ui {
class TForm4;
}

class TForm4 : public QWidget {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);
    ~TForm4() override;

public slots:
    void Button1Click(); // "OK": sets the threshold from Edit1 and closes

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Fills Edit1 with the main window's threshold.
    void FormCreate();

    std::unique_ptr<Ui::TForm4> ui;
};

extern TForm4* Form4;

// The day/night threshold dialog.
//
// The keyboard does what the mouse does: Enter applies the text like "OK",
// Escape closes the dialog like its close control (the threshold stays), and
// opening it puts the focus in the edit with its text selected.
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
    void Button1Click();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();

    std::unique_ptr<Ui::TForm4> ui;
};

extern TForm4* Form4;

// The day/night threshold dialog.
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

private:
    void FormCreate();

    std::unique_ptr<Ui::TForm4> ui;
};

extern TForm4* Form4;

// The search window: lists the logged samples inside a date window and a
// time-of-day window.
//
// Enter in any edit, or on "Etsi", searches. Each edit has a Finnish name for
// assistive technology ("Alkupäivä" ... "Loppusekunti"); the list is named by
// its heading.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>

namespace Ui {
class TForm3;
}
namespace light {
class Clock;
}
class ResultListModel;

class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(light::Clock* clock, QString logPath = QStringLiteral("light.dat"),
                    QWidget* parent = nullptr);
    ~TForm3() override;

    ResultListModel* results() const { return model_; }

public slots:
    void Button1Click();
    void CheckBox1Click();
    void Button2Click();

private:
    void nameForAssistiveTechnology();

    std::unique_ptr<Ui::TForm3> ui;
    light::Clock* clock_;
    QString logPath_;
    ResultListModel* model_ = nullptr;
};

extern TForm3* Form3;

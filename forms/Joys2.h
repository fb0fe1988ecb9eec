// The curve window: a live strip chart of the four channels.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>

namespace Ui {
class TForm2;
}
namespace light {
class DrawingSurface;
}

class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    // Draws one segment of the channel at curvex, from its last y to the y
    // of this reading.
    void plot(unsigned channel, std::uint32_t reading);
    // Steps curvex; at the right edge wraps to 0 on a cleared area.
    void advance();

    std::int32_t curvex = 0;
    std::array<std::int32_t, 4> prevy{};
    std::int32_t curvestep = 1;

    light::DrawingSurface* surface() const;

public slots:
    void Button1Click();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormCreate();

    std::unique_ptr<Ui::TForm2> ui;
};

extern TForm2* Form2;

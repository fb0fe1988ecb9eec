// The curve window: a live strip chart of the four channels, red, lime
// green, blue and magenta, drawn on the surface that fills its form
// (Joys2.ui) under its one button, Button1 "Sulje".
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

    std::int32_t curvex = 0;             // the column the tick's segments are drawn in
    std::array<std::int32_t, 4> prevy{}; // each channel's last y, where its next segment starts
    std::int32_t curvestep = 1;          // the columns a tick moves on

    light::DrawingSurface* surface() const;

public slots:
    void Button1Click(); // "Sulje": hides the window

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Starts the curves at the left edge.
    void FormCreate();

    std::unique_ptr<Ui::TForm2> ui;
};

extern TForm2* Form2;

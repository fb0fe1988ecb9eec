#include "forms/Joys2.h"

#include "platform/drawing_surface.h"
#include "platform/form_window.h"
#include "ui_Joys2.h"

#include <QColor>
#include <QResizeEvent>
#include <algorithm>

TForm2* Form2 = nullptr;

namespace {

const std::array<QColor, 4> penColours = {
    QColor(255, 0, 0),   // red
    QColor(0, 255, 0),   // lime green
    QColor(0, 0, 255),   // blue
    QColor(255, 0, 240), // magenta
};

} // namespace

TForm2::TForm2(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TForm2>()) {
    ui->setupUi(this);
    light::openAsLaidOut(this, {192, 108});
    connect(ui->Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    FormCreate();
}

TForm2::~TForm2() = default;

void TForm2::FormCreate() {
    curvex = 0;
    curvestep = 1;
    ui->surface->moveTo(0, 0);
}

void TForm2::plot(unsigned channel, std::uint32_t reading) {
    if (channel >= prevy.size()) {
        return;
    }
    light::DrawingSurface* area = ui->surface;
    area->moveTo(curvex, prevy[channel]);
    // 0 lies on the top row, 65535 on the bottom row: darker draws lower. The
    // height itself is one row below the drawing area, where a sensor at
    // 100 % would never show.
    const std::int64_t height = area->drawingHeight();
    const std::int64_t lastRow = std::max<std::int64_t>(height - 1, 0);
    prevy[channel] = static_cast<std::int32_t>(std::min(height * reading / 65535, lastRow));
    area->setPenColor(penColours[channel]);
    area->lineTo(curvex + curvestep, prevy[channel]);
}

void TForm2::advance() {
    curvex += curvestep;
    if (curvex >= ui->surface->drawingWidth()) {
        curvex = 0;
        ui->surface->clear();
    }
}

light::DrawingSurface* TForm2::surface() const {
    return ui->surface;
}

void TForm2::Button1Click() {
    close();
}

void TForm2::resizeEvent(QResizeEvent* event) {
    // The drawing area is the whole client area, under the button.
    ui->surface->setGeometry(rect());
    QWidget::resizeEvent(event);
}

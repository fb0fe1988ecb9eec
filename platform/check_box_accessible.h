// What assistive technology sees of a check box, with its action doing what
// a click does.
//
// Qt's own interface toggles the box for the action "Toggle" (what a screen
// reader's or a switch device's activation sends), which emits toggled but
// not clicked; a window that acts on clicks, because the box follows a state
// of its own, would miss it. Here "Toggle" clicks the box: clicked is
// emitted as for a mouse click or the space bar.
#pragma once

#include <QAccessibleWidget>

class QCheckBox;

namespace light {

class CheckBoxAccessible : public QAccessibleWidget {
public:
    explicit CheckBoxAccessible(QCheckBox* box);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    QCheckBox* box() const;
};

} // namespace light

/*
 * Presents a QCheckBox to accessibility clients: name, state and actions are taken from the live
 * widget on each call, and whatever is not special to a check box is left to QAccessibleWidget.
 */
#include "platform/check_box_accessible.h"

#include <QCheckBox>

namespace light {

CheckBoxAccessible::CheckBoxAccessible(QCheckBox* box)
    : QAccessibleWidget(box, QAccessible::CheckBox) {}

QCheckBox* CheckBoxAccessible::box() const {
    // The cast holds because the constructor accepts nothing but a QCheckBox.
    return static_cast<QCheckBox*>(widget());
}

QString CheckBoxAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Name && box()->accessibleName().isEmpty()) {
        QString name = box()->text();
        // An ampersand marks the shortcut letter and is no part of the spoken name: "&Auto"
        // becomes "Auto".
        return name.remove(QLatin1Char('&'));
    }
    return QAccessibleWidget::text(t);
}

QAccessible::State CheckBoxAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    switch (box()->checkState()) {
    case Qt::Checked:
        s.checked = true;
        break;
    case Qt::PartiallyChecked:
        s.checkStateMixed = true;
        break;
    case Qt::Unchecked:
        break;
    }
    s.pressed = box()->isDown();
    return s;
}

QStringList CheckBoxAccessible::actionNames() const {
    // A disabled box offers no actions, and doAction refuses them as well.
    if (!box()->isEnabled())
        return {};
    return QStringList{toggleAction()} + QAccessibleWidget::actionNames();
}

void CheckBoxAccessible::doAction(const QString& actionName) {
    if (!box()->isEnabled())
        return;
    if (actionName == toggleAction())
        box()->click();
    else
        QAccessibleWidget::doAction(actionName);
}

} // namespace light

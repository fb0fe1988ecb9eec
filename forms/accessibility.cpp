#include "forms/accessibility.h"

#include "forms/result_list_accessible.h"
#include "forms/result_list_view.h"
#include "platform/check_box_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QString>

namespace {

// Qt asks with the class name of each class of the object, the most derived
// (with Q_OBJECT) first; nullptr lets Qt's own interfaces answer.
QAccessibleInterface* interfaceFor(const QString& className, QObject* object) {
    if (className == QLatin1String("ResultListView"))
        return new ResultListAccessible(static_cast<ResultListView*>(object));
    if (className == QLatin1String("QCheckBox"))
        return new light::CheckBoxAccessible(static_cast<QCheckBox*>(object));
    // A plain widget as a window is a "filler" to assistive technology.
    for (const char* window : {"TForm1", "TForm2", "TForm3", "TForm4"}) {
        if (className == QLatin1String(window))
            return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    }
    return nullptr;
}

} // namespace

void installAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(interfaceFor);
        return true;
    }();
    (void)installed;
}

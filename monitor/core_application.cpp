/*
 * Hands each event to Qt and turns a standard exception thrown by its handler into a line through
 * complain(), answering false for that event.
 */
#include "monitor/core_application.h"

#include "platform/messages.h"

#include <exception>
#include <new>

namespace light {

bool CoreApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QCoreApplication::notify(receiver, event);
    } catch (const std::bad_alloc&) {
        complain(_("not enough memory"));
    } catch (const std::exception& error) {
        complain(error.what());
    }
    return false;
}

} // namespace light

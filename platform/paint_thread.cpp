#include "platform/paint_thread.h"

#include <QSemaphore>
#include <QThreadPool>

namespace light {

void keepOnePaintThread() {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(1);
    pool->setExpiryTimeout(-1); // never retired, so never started again
    // Started and seen running; it then waits in the pool for the run's fills.
    QSemaphore running;
    pool->start([&running] { running.release(); });
    running.acquire();
}

} // namespace light

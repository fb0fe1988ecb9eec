// The thread Qt's raster painting hands large fills to.
#pragma once

namespace light {

// Qt's raster engine splits a large fill into pieces for the global thread
// pool and waits until every piece is done. When the pool cannot start the
// thread it gave a piece to (the address space is used up), that piece never
// runs and the wait never ends: the window, and with it the sampling tick,
// stops for good. So the pool gets one thread now, while there is room,
// and keeps it for the whole run; painting then never needs a new thread.
// Call once, after the application object exists and before anything paints.
void keepOnePaintThread();

} // namespace light

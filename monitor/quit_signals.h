// SIGTERM and SIGINT end the program as a quit does: the event loop returns,
// everything is destroyed in order (the recorder's destructor makes its last
// write safe), and the status is 0.
//
// catchQuitSignals() goes first in main, before any thread starts: from then
// on such a signal only writes a byte into a pipe of the program's own.
// quitOnSignals() then watches that pipe from the event loop and quits it;
// a signal that came before the loop ran ends it as soon as it runs.
#pragma once

namespace light {

// Installs the handlers; returns false when the pipe cannot be made (the
// signals then keep their default, which ends the program at once).
bool catchQuitSignals();

// Quits the application's event loop when a caught signal arrives. Needs the
// application object; call once.
void quitOnSignals();

} // namespace light

// The program's own accessibility interfaces, for assistive technology such
// as screen readers: the search window's list (its lines as list items), the
// check boxes (whose action clicks), and the four windows (as windows).
#pragma once

// Installs them; call it once the application object exists and before the
// windows are made, since Qt keeps the first interface it hands out for an
// object. Calling it again does nothing.
void installAccessibility();

// The order the search window sorts its lines in.
#pragma once

#include "hit.h"

#include <span>

namespace light {

// Sorts hits into the order of their lines' texts compared byte by byte,
// ignoring case (a line holds no letters, so case never matters). Hits with
// equal lines are equal. Needs about 16 bytes a hit of scratch memory while it
// runs. Hits listed from a log, which come in time order within each day, sort
// in a few passes over them.
void sortByLineText(std::span<Hit> hits);

} // namespace light

// One record read where the index or a cut of the log says it stands.
#pragma once

#include "log/stamps.h"

#include <cstdint>
#include <optional>

namespace light {

// The date of the day header at offset of the log open on fd, if one is there.
std::optional<DateStamp> dayHeaderAt(int fd, std::uint64_t offset);

} // namespace light

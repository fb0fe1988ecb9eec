/*
 * Reads the seven bytes at an offset and decodes a date only where they begin with the day tag.
 */
#include "log/record_at.h"

#include "log/file_io.h"
#include "log/record.h"

namespace light {

std::optional<DateStamp> dayHeaderAt(int fd, std::uint64_t offset) {
    std::uint8_t header[kDayHeaderSize];
    if (!readWholeAt(fd, header, sizeof header, offset) || header[0] != kDayTag)
        return std::nullopt;
    return decodeDateBody(header + 1);
}

} // namespace light

// What this process has read so far, as the kernel counts it (rchar: every
// read, from the page cache or the disk).
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace support {

inline std::uint64_t bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

} // namespace support

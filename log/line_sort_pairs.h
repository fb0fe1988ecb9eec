// Sorting pairs of 32-bit keys and values by key, as the sort of the
// search window's lines does it: a radix sort, never a comparison one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace light {

// Sorts keys[0, n) and moves values[0, n) with them, in place, in a few
// passes over the pairs: a radix sort, not a stable one.
void sortPairs(std::uint32_t* keys, std::uint32_t* values, std::size_t n);
// The same, faster, through a buffer that grows to n pairs: a pass over the
// pairs for each 11 bits the keys take, least significant first.
struct SortBuffer {
    std::vector<std::uint32_t> keys, values;
};
void sortPairsThrough(std::uint32_t* keys, std::uint32_t* values, std::size_t n,
                      SortBuffer& buffer);

// Sorts keys[0, n) of 64 bits in place: most significant byte first, each
// byte's keys swapped into place.
void sortKeys(std::uint64_t* keys, std::size_t n);
// The same, faster, through a buffer that grows to n keys: a pass for each
// 11 bits the high halves take, least significant first, then each run of
// equal high halves by its low ones (few, where the keys are a sample's time
// and reading).
void sortKeysThrough(std::uint64_t* keys, std::size_t n, std::vector<std::uint64_t>& buffer);

} // namespace light

/*
 * Radix sorts for 32-bit keys with values and for 64-bit keys alone, each in two forms. The
 * in-place form starts at the highest byte in use, swaps entries into 256 buckets and recurses
 * into each bucket, with an insertion sort for short ranges. The buffered form hands short inputs
 * to the in-place one. Otherwise it counts digits of 11 bits in one reading, then moves everything
 * back and forth between the caller's array and the buffer, so the result may have to be copied
 * back at the end.
 */
#include "log/line_sort_pairs.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace light {

namespace {

// Each count becomes where its bucket starts: the sum of those before it.
template <class Count, std::size_t N> void startsFromCounts(Count (&counts)[N]) {
    // Counts 2, 0, 3 become 0, 2, 2. The total is not kept, which is why bucketsOf() ends its last
    // bucket at n.
    Count at = 0;
    for (Count& c : counts) {
        const Count count = c;
        c = at;
        at += count;
    }
}

// For a most significant digit first sort of n keys in 256 buckets by the
// byte at shift: next[b] where bucket b starts, end[b] where it ends.
template <class Key>
void bucketsOf(const Key* keys, std::size_t n, int shift, std::size_t (&next)[256],
               std::size_t (&end)[256]) {
    std::fill(next, next + 256, 0);
    for (std::size_t i = 0; i < n; ++i)
        ++next[static_cast<unsigned>(keys[i] >> shift) & 0xff];
    startsFromCounts(next);
    for (unsigned b = 0; b < 256; ++b)
        end[b] = b + 1 < 256 ? next[b + 1] : n;
}

// The shift of the highest byte any of the n keys has set, down to 0.
template <class Key> int highestByteShift(const Key* keys, std::size_t n) {
    // A byte that is zero in the OR is zero in every key and would put them all in bucket 0, so it
    // is skipped. For 32-bit keys whose OR is 0x1234 the shift goes 24, 16, 8 and stops there;
    // with no keys, or only zeros, it is 0.
    Key all = 0;
    for (std::size_t i = 0; i < n; ++i)
        all |= keys[i];
    int shift = 8 * (static_cast<int>(sizeof(Key)) - 1);
    while (shift > 0 && (all >> shift) == 0)
        shift -= 8;
    return shift;
}

// Most significant byte first, each byte's pairs swapped into place (no
// scratch array).
void sortPairsFrom(std::uint32_t* keys, std::uint32_t* values, std::size_t n, int shift) {
    // Comparing whole keys is right at any depth, as the bytes above shift are already equal
    // within the range, and it leaves nothing to recurse into.
    if (n <= 32) {
        for (std::size_t i = 1; i < n; ++i) {
            const std::uint32_t key = keys[i], value = values[i];
            std::size_t j = i;
            for (; j > 0 && keys[j - 1] > key; --j) {
                keys[j] = keys[j - 1];
                values[j] = values[j - 1];
            }
            keys[j] = key;
            values[j] = value;
        }
        return;
    }
    const auto digit = [shift](std::uint32_t key) { return (key >> shift) & 0xff; };
    std::size_t next[256], end[256];
    bucketsOf(keys, n, shift, next, end);
    for (unsigned b = 0; b < 256; ++b) {
        while (next[b] < end[b]) {
            // Lifting this pair out leaves a hole at next[b]. Each swap puts the held pair in its
            // own bucket and picks up the one that stood there, until a pair for b turns up and
            // fills the hole.
            std::uint32_t key = keys[next[b]], value = values[next[b]];
            for (unsigned d = digit(key); d != b; d = digit(key)) {
                std::swap(key, keys[next[d]]);
                std::swap(value, values[next[d]]);
                ++next[d];
            }
            keys[next[b]] = key;
            values[next[b]] = value;
            ++next[b];
        }
    }
    if (shift == 0)
        return;
    std::size_t start = 0;
    for (unsigned b = 0; b < 256; ++b) {
        // Every next[b] has moved up to end[b] by now, so a bucket's start is taken from the end
        // of the one before.
        if (end[b] - start > 1)
            sortPairsFrom(keys + start, values + start, end[b] - start, shift - 8);
        start = end[b];
    }
}

// The same cycles as in sortPairsFrom(), without values. The recursion is at most eight levels
// deep, one for each byte of the key.
void sortKeysFrom(std::uint64_t* keys, std::size_t n, int shift) {
    if (n <= 32) {
        for (std::size_t i = 1; i < n; ++i) {
            const std::uint64_t key = keys[i];
            std::size_t j = i;
            for (; j > 0 && keys[j - 1] > key; --j)
                keys[j] = keys[j - 1];
            keys[j] = key;
        }
        return;
    }
    const auto digit = [shift](std::uint64_t key) { return unsigned(key >> shift) & 0xff; };
    std::size_t next[256], end[256];
    bucketsOf(keys, n, shift, next, end);
    for (unsigned b = 0; b < 256; ++b) {
        while (next[b] < end[b]) {
            std::uint64_t key = keys[next[b]];
            for (unsigned d = digit(key); d != b; d = digit(key))
                std::swap(key, keys[next[d]++]);
            keys[next[b]++] = key;
        }
    }
    if (shift == 0)
        return;
    std::size_t start = 0;
    for (unsigned b = 0; b < 256; ++b) {
        if (end[b] - start > 1)
            sortKeysFrom(keys + start, end[b] - start, shift - 8);
        start = end[b];
    }
}

} // namespace

void sortKeys(std::uint64_t* keys, std::size_t n) {
    sortKeysFrom(keys, n, highestByteShift(keys, n));
}

void sortKeysThrough(std::uint64_t* keys, std::size_t n, std::vector<std::uint64_t>& buffer) {
    if (n <= 64) {
        sortKeys(keys, n);
        return;
    }
    std::uint64_t all = 0;
    for (std::size_t i = 0; i < n; ++i)
        all |= keys[i];
    // Rounded up: high halves of 15 bits give (15 + 10) / 11 = 2 passes. If they are all zero
    // there is no pass, and the loop at the end sorts the whole array as one run.
    const int passes = (std::bit_width(all >> 32) + 10) / 11;
    if (buffer.size() < n)
        buffer.resize(n);
    // One reading serves all the passes, since a pass reorders the keys but never changes how many
    // have a given digit. The counts are 32 bits wide, so n has to fit in them.
    std::uint32_t counts[3][2048] = {};
    for (std::size_t i = 0; i < n; ++i) {
        const auto high = static_cast<std::uint32_t>(keys[i] >> 32);
        ++counts[0][high & 2047];
        ++counts[1][high >> 11 & 2047];
        ++counts[2][high >> 22];
    }
    std::uint64_t* from = keys;
    std::uint64_t* to = buffer.data();
    for (int pass = 0; pass < passes; ++pass) {
        startsFromCounts(counts[pass]);
        const int shift = 32 + 11 * pass;
        // Going front to back keeps keys with equal digits in the order the pass before gave them,
        // which a sort from the least significant digit depends on.
        for (std::size_t i = 0; i < n; ++i)
            to[counts[pass][from[i] >> shift & 2047]++] = from[i];
        std::swap(from, to);
    }
    // After an odd number of passes the sorted keys are in the buffer.
    if (from != keys)
        std::memcpy(keys, from, n * sizeof(std::uint64_t));
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && keys[j] >> 32 == keys[i] >> 32)
            ++j;
        if (j - i > 1)
            sortKeys(keys + i, j - i);
        i = j;
    }
}

void sortPairs(std::uint32_t* keys, std::uint32_t* values, std::size_t n) {
    sortPairsFrom(keys, values, n, highestByteShift(keys, n));
}

void sortPairsThrough(std::uint32_t* keys, std::uint32_t* values, std::size_t n,
                      SortBuffer& buffer) {
    if (n <= 64) {
        sortPairs(keys, values, n);
        return;
    }
    std::uint32_t all = 0;
    for (std::size_t i = 0; i < n; ++i)
        all |= keys[i];
    const int passes = (std::bit_width(all) + 10) / 11;
    // The size of keys stands for both vectors, so they have to grow together.
    if (buffer.keys.size() < n) {
        buffer.keys.resize(n);
        buffer.values.resize(n);
    }
    std::uint32_t counts[3][2048] = {};
    for (std::size_t i = 0; i < n; ++i) {
        ++counts[0][keys[i] & 2047];
        ++counts[1][keys[i] >> 11 & 2047];
        ++counts[2][keys[i] >> 22];
    }
    std::uint32_t* fromKeys = keys;
    std::uint32_t* fromValues = values;
    std::uint32_t* toKeys = buffer.keys.data();
    std::uint32_t* toValues = buffer.values.data();
    // These passes keep pairs of equal keys in order, but the in-place sort used for short inputs
    // need not, so callers can't count on it.
    for (int pass = 0; pass < passes; ++pass) {
        startsFromCounts(counts[pass]);
        const int shift = 11 * pass;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t to = counts[pass][fromKeys[i] >> shift & 2047]++;
            toKeys[to] = fromKeys[i];
            toValues[to] = fromValues[i];
        }
        std::swap(fromKeys, toKeys);
        std::swap(fromValues, toValues);
    }
    // Both pairs of pointers are swapped in step, so testing the keys' pointer answers for the
    // values too.
    if (fromKeys != keys) {
        std::memcpy(keys, fromKeys, n * sizeof(std::uint32_t));
        std::memcpy(values, fromValues, n * sizeof(std::uint32_t));
    }
}

} // namespace light

// A set of 256 bits that takes a run of them in one step.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace light::plot {

class BitSet256 {
public:
    static constexpr int kBits = 256;

    // Adds the bits first..last (0 <= first <= last < 256): those below
    // last + 1 and not below first, four words at once.
    void addBits(int first, int last) { addBitsBefore(first, last + 1); }
    // Adds the bits from first up to end, not included; none when end <= first
    // (0 <= first, end <= 256).
    void addBitsBefore(int first, int end) {
        assert(first >= 0 && first <= kBits && end >= 0 && end <= kBits);
        using Lanes = std::uint64_t __attribute__((vector_size(16)));
        const Words& upTo = kBelow[static_cast<std::size_t>(end)];
        const Words& from = kBelow[static_cast<std::size_t>(first)];
        for (std::size_t i = 0; i < 4; i += 2) {
            Lanes a, b, w;
            std::memcpy(&a, &upTo[i], 16);
            std::memcpy(&b, &from[i], 16);
            std::memcpy(&w, &words_[i], 16);
            w |= a & ~b;
            std::memcpy(&words_[i], &w, 16);
        }
    }
    BitSet256& operator|=(const BitSet256& other) {
        for (std::size_t i = 0; i < words_.size(); ++i)
            words_[i] |= other.words_[i];
        return *this;
    }
    friend bool operator==(const BitSet256&, const BitSet256&) = default;

    // The first bit set, or clear, from bit from on; kBits when there is none.
    int nextSet(int from) const;
    int nextClear(int from) const;
    // The lowest bit from which every bit up to bit (0 <= bit < 256) is set;
    // bit + 1 when bit is clear.
    int setDownTo(int bit) const;
    // Calls f(first, end) for each unbroken run of set bits, first..end - 1,
    // from the lowest up.
    template <class F> void forEachRun(F f) const {
        for (int first = nextSet(0); first < kBits;) {
            const int end = nextClear(first);
            f(first, end);
            first = end < kBits ? nextSet(end) : kBits;
        }
    }

private:
    using Words = std::array<std::uint64_t, 4>;

    // nextSet(from), or nextClear(from) when flip is all ones.
    int nextWith(int from, std::uint64_t flip) const;

    // kBelow[i]: the bits below bit i.
    static constexpr std::array<Words, kBits + 1> kBelow = [] {
        std::array<Words, kBits + 1> below{};
        for (std::size_t i = 0; i <= kBits; ++i) {
            for (std::size_t w = 0; w < 4; ++w) {
                const std::size_t bits = std::min<std::size_t>(64, i > 64 * w ? i - 64 * w : 0);
                below[i][w] = bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
            }
        }
        return below;
    }();

    Words words_{};
};

} // namespace light::plot

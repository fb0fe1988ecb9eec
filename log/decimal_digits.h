// Decimal numbers written with fixed-size stores, for text made by the
// million (result lines, CSV rows, OpenMetrics samples).
//
// A number of up to five digits is built as one 64-bit word of ASCII digits,
// most significant first in memory, and stored with one 8-byte write; the
// caller then advances by its length. The buffer must so have 8 bytes of room
// at the place written, whatever the number's length. (Listing a 1 GiB log
// with digit pairs copied by variable-length memcpy spent half its time in
// those calls.)
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace light::digits {

// "00" to "99".
inline constexpr std::array<char, 200> kPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// " 0" to " 9", then "10" to "99": %2u of a number below 100.
inline constexpr std::array<char, 200> kSpacedPairs = [] {
    std::array<char, 200> pairs = kPairs;
    for (int i = 0; i < 10; ++i)
        pairs[2 * i] = ' ';
    return pairs;
}();

// Writes the two digits of v < 100 (leading zero kept).
inline char* putPair(char* p, unsigned v) {
    std::memcpy(p, &kPairs[2 * v], 2);
    return p + 2;
}

// Writes the 8 bytes of word, first byte at p.
inline void storeWord(char* p, std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &word, 8);
    } else {
        for (int i = 0; i < 8; ++i)
            p[i] = static_cast<char>(word >> (8 * i));
    }
}

// "000" to "999", four bytes apart.
inline constexpr std::array<char, 4000> kTriples = [] {
    std::array<char, 4000> triples{};
    for (int i = 0; i < 1000; ++i) {
        triples[4 * i] = static_cast<char>('0' + i / 100);
        triples[4 * i + 1] = static_cast<char>('0' + i / 10 % 10);
        triples[4 * i + 2] = static_cast<char>('0' + i % 10);
    }
    return triples;
}();

// The N bytes of text (2 or 4) read as a number, the first in its lowest byte.
// One load of that width: filling a wider word from fewer bytes goes through
// memory and stalls the load that follows.
template <std::size_t N> inline std::uint64_t loadBytes(const char* text) {
    using Word = std::conditional_t<N == 2, std::uint16_t, std::uint32_t>;
    static_assert(N == sizeof(Word));
    Word word;
    std::memcpy(&word, text, N);
    if constexpr (std::endian::native == std::endian::big)
        word = N == 2 ? static_cast<Word>(word >> 8 | word << 8) : __builtin_bswap32(word);
    return word;
}

inline std::uint64_t pairWord(unsigned v) {
    return loadBytes<2>(&kPairs[2 * v]);
}
// Its fourth byte is 0.
inline std::uint64_t tripleWord(unsigned v) {
    return loadBytes<4>(&kTriples[4 * v]);
}

// The five digits of v < 100000, zero-filled, as a word: its first digit in
// the lowest byte.
inline std::uint64_t fiveDigits(std::uint32_t v) {
    const std::uint32_t high = v / 1000;
    return pairWord(high) | tripleWord(v - high * 1000) << 16;
}
// The four digits of v < 10000, zero-filled.
inline std::uint64_t fourDigits(std::uint32_t v) {
    return pairWord(v / 100) | pairWord(v % 100) << 16;
}
// The three digits of v < 1000, zero-filled.
inline std::uint64_t threeDigits(std::uint32_t v) {
    return tripleWord(v);
}

// The bits (8 a byte) of the leading zeros of a word of N zero-filled digits,
// its last digit never counted.
template <unsigned N> inline unsigned zeroBits(std::uint64_t word) {
    const std::uint64_t stop = std::uint64_t(1) << (8 * (N - 1));
    return static_cast<unsigned>(std::countr_zero((word ^ 0x3030303030303030u) | stop)) & ~7u;
}

// The word with its leading zeros made spaces: %Nu.
inline std::uint64_t spaceFilled(std::uint64_t word, unsigned bits) {
    const std::uint64_t mask = (std::uint64_t(1) << bits) - 1;
    return word ^ (mask & 0x1010101010101010u); // '0' ^ 0x10 == ' '
}

// v in decimal with no padding, through a word of N digits; returns the end.
template <unsigned N> inline char* putDigits(char* p, std::uint64_t word) {
    const unsigned bits = zeroBits<N>(word);
    storeWord(p, word >> bits);
    return p + N - bits / 8;
}
inline char* putShort(char* p, std::uint32_t v) { // v < 100000
    return putDigits<5>(p, fiveDigits(v));
}
inline char* putSmall(char* p, std::uint32_t v) { // v < 1000
    return putDigits<3>(p, threeDigits(v));
}

// The texts of the numbers first to first + N - 1, each followed by end.
template <unsigned N> struct SmallNumbers {
    std::array<std::uint32_t, N> texts{};
    std::array<std::uint8_t, N> lengths{};

    constexpr SmallNumbers(unsigned first, char end) {
        for (unsigned i = 0; i < N; ++i) {
            char text[4] = {};
            unsigned length = 0;
            for (unsigned v = first + i, digits = v >= 100  ? 100
                                                  : v >= 10 ? 10
                                                            : 1;
                 digits > 0; digits /= 10)
                text[length++] = static_cast<char>('0' + v / digits % 10);
            text[length++] = end;
            for (unsigned k = 0; k < 4; ++k)
                texts[i] |= std::uint32_t(static_cast<unsigned char>(text[k])) << (8 * k);
            lengths[i] = static_cast<std::uint8_t>(length);
        }
    }
    char* put(char* p, unsigned i) const {
        storeWord(p, texts[i]);
        return p + lengths[i];
    }
};

} // namespace light::digits

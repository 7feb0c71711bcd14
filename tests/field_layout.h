// Checking a record's layout field by field: each field filled through its own type with
// the words MARK into an all-zero record must change exactly its documented bytes, each word
// little-endian: its offset, its width and that no other field shares those bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace layout {

constexpr uint32_t MARK = 0xA1B2C3D4;
constexpr unsigned char MARK_BYTES[4] = {0xD4, 0xC3, 0xB2, 0xA1}; // little-endian

template <class P> P MarkPointer() { return reinterpret_cast<P>(uintptr_t(MARK)); }

// One field of a record as the host reads it: its bytes [Offset, Offset + Size), filled
// with 32-bit words MARK by Fill through the field's own type.
template <class T> struct FieldCase {
    const char* Name;
    size_t Offset;
    size_t Size;
    void (*Fill)(T&);
};

template <class T, size_t N> void MarkAll(T (&words)[N])
{
    for (T& w : words)
        w = T(MARK);
}

// Fills one field at a time into an all-zero record and expects exactly its documented
// bytes to change, each word little-endian: the offset, the width and that no other
// field shares those bytes.
template <class T> inline void ExpectFields(std::span<const FieldCase<T>> cases)
{
    for (const FieldCase<T>& c : cases) {
        static T record;
        std::memset(&record, 0, sizeof record);
        c.Fill(record);
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &record, sizeof bytes);
        std::string wrong;
        for (size_t i = 0; i < sizeof bytes; ++i) {
            bool inside = i >= c.Offset && i < c.Offset + c.Size;
            unsigned char expected = inside ? MARK_BYTES[(i - c.Offset) % 4] : 0;
            if (bytes[i] != expected)
                wrong += " " + std::to_string(i);
        }
        EXPECT_TRUE(wrong.empty()) << c.Name << " documented at " << c.Offset << "+" << c.Size
                                   << "; unexpected bytes at" << wrong;
    }
}

} // namespace layout

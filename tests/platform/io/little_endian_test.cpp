// Little-endian fields read from bytes at any alignment, whatever the host's order.
#include "platform/io/little_endian.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(LittleEndian, LoadsReadTheLowByteFirst) {
    struct Case {
        std::vector<unsigned char> bytes;  // four bytes
        std::uint32_t n32;
        std::uint16_t n16;  // of the first two bytes
    } cases[] = {
        {{0x00, 0x00, 0x00, 0x00}, 0x00000000u, 0x0000},
        {{0x01, 0x00, 0x00, 0x00}, 0x00000001u, 0x0001},
        {{0x00, 0x00, 0x00, 0x80}, 0x80000000u, 0x0000},
        {{0x78, 0x56, 0x34, 0x12}, 0x12345678u, 0x5678},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu, 0xFFFF},
        {{0x20, 0x00, 0x00, 0x00}, 32u, 32},              // a region record's dwSize
        {{0x42, 0x4D, 0x36, 0x00}, 0x00364D42u, 0x4D42},  // "BM" and a size
    };
    for (const Case& c : cases) {
        // At every offset in a buffer, so that no load depends on alignment.
        for (std::size_t nOffset = 0; nOffset < 4; ++nOffset) {
            std::vector<unsigned char> buffer(nOffset, 0xAA);
            buffer.insert(buffer.end(), c.bytes.begin(), c.bytes.end());
            EXPECT_EQ(LoadLE32(buffer.data() + nOffset), c.n32) << nOffset;
            EXPECT_EQ(LoadLE16(buffer.data() + nOffset), c.n16) << nOffset;
        }
        unsigned char stored[4] = {};
        StoreLE32(stored, c.n32);
        EXPECT_EQ(std::vector<unsigned char>(stored, stored + 4), c.bytes);
    }
}

// After the swap the words read natively are the little-endian values, and a second swap
// gives the bytes back; a trailing part of a word is not touched.
TEST(LittleEndian, SwappedWordsReadNativelyAsTheirValues) {
    std::vector<unsigned char> bytes = {0x78, 0x56, 0x34, 0x12, 0x01, 0x02, 0x03, 0x04, 0xEE};
    const std::vector<unsigned char> original = bytes;
    SwapWordsToOrFromLittleEndian(bytes.data(), bytes.size());
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        std::uint32_t nNative;
        std::memcpy(&nNative, bytes.data() + i, 4);
        EXPECT_EQ(nNative, LoadLE32(original.data() + i)) << i;
    }
    EXPECT_EQ(bytes.back(), 0xEE);
    SwapWordsToOrFromLittleEndian(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, original);
}

}  // namespace

// The vector and plain row converters of the decoder give the same pixels.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/bmp_rows.h"
#include "support/guarded_buffer.h"

namespace {

TEST(Rows, TwentyFourBitVectorAndPlainFormsAgreeAtEveryWidth) {
    if (!HasSsse3()) {
        GTEST_SKIP() << "this processor has no SSSE3: the plain form is the only one used";
    }
    // Widths around the vector's 16 pixels; the source ends at an inaccessible page, so a read
    // past its 3 * width bytes would fault.
    for (LONG nWidth = 0; nWidth <= 70; ++nWidth) {
        std::vector<std::uint8_t> bytes(std::size_t(nWidth) * 3);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = std::uint8_t(i * 37 + 11);
        }
        GuardedBuffer source(bytes);
        std::vector<std::uint32_t> plain(std::size_t(nWidth) + 1, 0xDEADBEEF);
        std::vector<std::uint32_t> vector(std::size_t(nWidth) + 1, 0xDEADBEEF);
        Row24Plain(source.data(), plain.data(), nWidth);
        Row24Ssse3(source.data(), vector.data(), nWidth);
        EXPECT_EQ(plain, vector) << nWidth;
        EXPECT_EQ(vector.back(), 0xDEADBEEFu) << "wrote past the row at width " << nWidth;
        for (LONG x = 0; x < nWidth; ++x) {
            std::uint32_t expected =
                bytes[3 * x] | (bytes[3 * x + 1] << 8) | (std::uint32_t(bytes[3 * x + 2]) << 16);
            ASSERT_EQ(plain[std::size_t(x)], expected) << nWidth << " " << x;
        }
    }
}

}  // namespace

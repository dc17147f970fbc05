// The window's icon and background tile as shipped: the icon carries every size from 16 to 256
// pixels with an alpha channel, the tile is a JPEG large enough to fill the window's header.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "test_fixtures.h"

namespace {

std::uint32_t le16(const std::string& b, std::size_t at)
{
    return static_cast<unsigned char>(b.at(at)) | static_cast<unsigned char>(b.at(at + 1)) << 8;
}

std::uint32_t le32(const std::string& b, std::size_t at)
{
    return le16(b, at) | le16(b, at + 2) << 16;
}

std::uint32_t be16(const std::string& b, std::size_t at)
{
    return static_cast<unsigned char>(b.at(at)) << 8 | static_cast<unsigned char>(b.at(at + 1));
}

std::uint32_t be32(const std::string& b, std::size_t at)
{
    return be16(b, at) << 16 | be16(b, at + 2);
}

struct IconImage {
    unsigned size = 0;
    bool has_alpha = false;
};

// Reads one image of an ICO file: either an embedded PNG or a BMP without its file header.
IconImage read_icon_image(const std::string& data)
{
    IconImage image;
    if (data.starts_with("\x89PNG\r\n\x1a\n")) {
        EXPECT_EQ(data.substr(12, 4), "IHDR");
        const std::uint32_t width = be32(data, 16), height = be32(data, 20);
        EXPECT_EQ(width, height);
        image.size = width;
        const unsigned colour_type = static_cast<unsigned char>(data.at(25));
        image.has_alpha = colour_type == 4 || colour_type == 6 || data.find("tRNS") != std::string::npos;
    } else {
        EXPECT_EQ(le32(data, 0), 40u) << "BITMAPINFOHEADER";
        image.size = le32(data, 4);
        EXPECT_EQ(le32(data, 8), 2 * image.size) << "an icon BMP holds the colours and the mask";
        // 32 bits per pixel (blue, green, red, alpha) with the corners really see-through.
        bool clear_pixel = false;
        for (std::size_t at = 40 + 3; le16(data, 14) == 32 && at < 40 + 4 * image.size * image.size;
             at += 4) {
            clear_pixel = clear_pixel || data.at(at) == 0;
        }
        image.has_alpha = clear_pixel;
    }
    return image;
}

TEST(ShippedImages, IconHoldsEverySizeWithAnAlphaChannel)
{
    const std::string ico = bkf::test::read_file(BKF_TEST_SOURCE_DIR "/resources/icon/icon_BKF_1.ico");
    ASSERT_GE(ico.size(), 6u);
    ASSERT_EQ(le16(ico, 0), 0u);
    ASSERT_EQ(le16(ico, 2), 1u) << "type 1 is an icon";
    const unsigned count = le16(ico, 4);
    ASSERT_GE(ico.size(), 6u + 16u * count);

    std::set<unsigned> sizes;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * i;
        const unsigned byte = static_cast<unsigned char>(ico[entry]);
        const unsigned listed = byte == 0 ? 256 : byte;
        const std::uint32_t length = le32(ico, entry + 8), offset = le32(ico, entry + 12);
        ASSERT_LE(std::uint64_t{offset} + length, ico.size());
        const IconImage image = read_icon_image(ico.substr(offset, length));
        EXPECT_EQ(image.size, listed);
        EXPECT_TRUE(image.has_alpha) << image.size << " pixels";
        sizes.insert(image.size);
    }
    for (unsigned wanted : {16u, 24u, 32u, 48u, 64u, 128u, 256u}) {
        EXPECT_TRUE(sizes.contains(wanted)) << wanted << " pixels missing";
    }
}

TEST(ShippedImages, BackgroundTileIsAJpegOfAtLeast380Pixels)
{
    const std::string jpg = bkf::test::read_file(BKF_TEST_SOURCE_DIR "/resources/icon/bg_BKF_1.jpg");
    ASSERT_TRUE(jpg.starts_with("\xFF\xD8")) << "JPEG start of image";
    // Walk the markers up to the frame header, which holds the picture's size.
    std::size_t at = 2;
    while (at + 9 < jpg.size()) {
        ASSERT_EQ(static_cast<unsigned char>(jpg[at]), 0xFF);
        const unsigned marker = static_cast<unsigned char>(jpg[at + 1]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            EXPECT_GE(be16(jpg, at + 5), 380u) << "height";
            EXPECT_GE(be16(jpg, at + 7), 380u) << "width";
            return;
        }
        at += 2 + be16(jpg, at + 2);
    }
    FAIL() << "no frame header";
}

}  // namespace

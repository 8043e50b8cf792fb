// The parallel PNG encoder read back as any PNG reader reads it: chunks with their checksums, one
// zlib stream over all bands (inflate checks its Adler-32), and rows that are the source's.

#include "lib/png_encode.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace velmo::lib {
namespace {

// Reads four bytes, highest first: 00 00 01 2C gives 300. The step through uint8_t matters where
// char is signed, since a byte such as 0x89 would otherwise fill the upper bits with ones. The
// caller must leave four bytes from `at` on.
std::uint32_t get_u32(std::string_view bytes, std::size_t at) {
    return (std::uint32_t(std::uint8_t(bytes[at])) << 24) |
           (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) |
           std::uint32_t(std::uint8_t(bytes[at + 3]));
}

struct Decoded {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> raw;  // filter byte and RGBA per row
};

// Walks the chunks in file order, checking each one's checksum, and gathers the IDAT data, since
// the zlib stream may be split between chunks at any byte. It is inflated only after the walk,
// when IHDR has given the size.
Decoded decode(std::string_view file) {
    Decoded out;
    EXPECT_EQ(file.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
    std::string idat;
    bool ended = false;
    for (std::size_t at = 8; at < file.size();) {
        const std::uint32_t length = get_u32(file, at);
        const std::string_view type = file.substr(at + 4, 4);
        const std::string_view data = file.substr(at + 8, length);
        // A chunk's checksum covers its type and data but not its length, so the type is fed in
        // first and the data carries on from there.
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
        if (!data.empty())
            crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data.data()), data.size());
        EXPECT_EQ(get_u32(file, at + 8 + length), crc) << type;
        if (type == "IHDR") {
            out.width = get_u32(data, 0);
            out.height = get_u32(data, 4);
            // After width and height: 8 bits per channel, colour type 6 (RGBA), then the standard
            // compression and filter methods and no interlacing. The buffer size below relies on
            // this layout.
            EXPECT_EQ(data.substr(8), std::string_view("\x08\x06\x00\x00\x00", 5));
        } else if (type == "IDAT") {
            idat.append(data);
        } else if (type == "IEND") {
            ended = true;
        }
        // 12 is what surrounds the data: 4 bytes each of length, type and checksum.
        at += 12 + length;
    }
    EXPECT_TRUE(ended);
    // IEND's checksum is a fixed number every reader knows.
    EXPECT_EQ(file.substr(file.size() - 12), std::string_view("\0\0\0\0IEND\xae\x42\x60\x82", 12));
    // Exactly the size the header promises, one filter byte and 4 bytes per pixel for each row:
    // 300 by 64 gives 64 * 1201 = 76864. A longer stream makes uncompress fail, a shorter one
    // shows in the size it reports.
    out.raw.resize(std::size_t(out.height) * (std::size_t(out.width) * 4 + 1));
    uLongf size = out.raw.size();
    EXPECT_EQ(
        uncompress(out.raw.data(), &size, reinterpret_cast<const Bytef*>(idat.data()), idat.size()),
        Z_OK);
    EXPECT_EQ(size, out.raw.size());
    return out;
}

// A pixel that differs by row and column, so a band joined in the wrong place shows.
void fill(std::uint32_t y, std::uint8_t* rgba, std::uint32_t width) {
    // At x = 3, y = 5 the pixel is 26, 65, 6, 3: 3 * 7 + 5, 5 * 13, 3 ^ 5, and x as alpha because
    // 5 is no multiple of 3.
    for (std::uint32_t x = 0; x < width; ++x) {
        rgba[4 * x] = std::uint8_t(x * 7 + y);
        rgba[4 * x + 1] = std::uint8_t(y * 13);
        rgba[4 * x + 2] = std::uint8_t((x ^ y) & 0xff);
        rgba[4 * x + 3] = std::uint8_t(y % 3 == 0 ? 255 : x % 256);
    }
}

TEST(PngEncode, BandsJoinIntoOneStreamOfTheSourceRows) {
    struct Case {
        std::uint32_t width, height;
        unsigned threads;
    };
    // The sizes include fewer rows than threads, a single thread, and heights such as 63, 64 and
    // 513 on or beside powers of two, where a split into bands is easily one row off.
    const Case cases[] = {{1, 1, 8},      {3, 63, 8},     {300, 64, 8},
                          {257, 1000, 7}, {1000, 513, 1}, {64, 4096, 16}};
    for (const auto& c : cases) {
        // Rows asked one by one, or made per band (asked for in order) and run on the caller's
        // jobs.
        for (const bool banded : {false, true}) {
            PngSource source{
                c.width,
                c.height,
                [w = c.width](std::uint32_t y, std::uint8_t* rgba) { fill(y, rgba, w); },
                {},
                {}};
            // Guards bands and in_order, which the jobs below touch from several threads at once.
            std::mutex mutex;
            std::vector<std::pair<std::uint32_t, std::uint32_t>> bands;
            bool in_order = true;
            std::size_t jobs_run = 0;
            if (banded) {
                source.band = [&, w = c.width](std::uint32_t first, std::uint32_t end) -> PngRows {
                    {
                        const std::lock_guard lock(mutex);
                        bands.emplace_back(first, end);
                    }
                    // The counter is held by pointer so that copies of the returned function go on
                    // counting together, and so that the lambda can change it without being
                    // mutable.
                    auto next = std::make_shared<std::uint32_t>(first);
                    return [&, w, next](std::uint32_t y, std::uint8_t* rgba) {
                        // The counter moves on even after a mismatch, and in_order is never set
                        // back to true within a case.
                        if (y != (*next)++) {
                            const std::lock_guard lock(mutex);
                            in_order = false;
                        }
                        fill(y, rgba, w);
                    };
                };
                source.run = [&](std::vector<std::function<void()>>& jobs) {
                    // jthread joins when the vector is destroyed, so run does not return before
                    // all jobs have finished.
                    std::vector<std::jthread> threads;
                    for (auto& job : jobs) threads.emplace_back(job);
                    jobs_run = jobs.size();
                };
            }
            auto file = encode_png(source, c.threads);
            ASSERT_TRUE(file) << file.error();
            const Decoded decoded = decode(*file);
            ASSERT_EQ(decoded.width, c.width);
            ASSERT_EQ(decoded.height, c.height);
            std::vector<std::uint8_t> expected(std::size_t(c.width) * 4);
            for (std::uint32_t y = 0; y < c.height; ++y) {
                // Each decoded row is one byte longer than its pixels, for the filter byte in
                // front. Filter 0 means the pixels are stored as they are, so they can be compared
                // directly.
                const std::uint8_t* row =
                    decoded.raw.data() + std::size_t(y) * (expected.size() + 1);
                ASSERT_EQ(row[0], 0) << "no filter, row " << y;
                fill(y, expected.data(), c.width);
                ASSERT_EQ(std::memcmp(row + 1, expected.data(), expected.size()), 0)
                    << c.width << "x" << c.height << " row " << y << (banded ? " banded" : "");
            }
            if (!banded) continue;
            // The bands cover every row once, each asked for in order, one job per band.
            EXPECT_TRUE(in_order);
            EXPECT_EQ(jobs_run, bands.size());
            // Bands are noted in the order they were asked for, which threads can change. Once
            // sorted, each must begin where the one before ended, and the last must end at the
            // height, which rules out gaps and overlaps.
            std::sort(bands.begin(), bands.end());
            std::uint32_t at = 0;
            for (const auto& [first, end] : bands) {
                EXPECT_EQ(first, at);
                at = end;
            }
            EXPECT_EQ(at, c.height);
        }
    }
}

TEST(PngEncode, AnEmptyPictureIsRefused) {
    EXPECT_FALSE(encode_png({0, 10, [](std::uint32_t, std::uint8_t*) {}, {}, {}}));
    EXPECT_FALSE(encode_png({10, 0, [](std::uint32_t, std::uint8_t*) {}, {}, {}}));
    // The size is fine here, but there is neither a row function nor a band function to take
    // pixels from.
    EXPECT_FALSE(encode_png({10, 10, {}, {}, {}}));
    // A band source that cannot make its rows fails the picture rather than leaving holes.
    PngSource broken{10, 200, {}, {}, {}};
    broken.band = [](std::uint32_t first, std::uint32_t) -> PngRows {
        // Only the band starting at row 0 returns an empty function. Any other gives valid rows of
        // 10 * 4 = 40 bytes, so one failed band has to be enough to fail the whole picture.
        if (first == 0) return {};
        return [](std::uint32_t, std::uint8_t* rgba) { std::fill_n(rgba, 40, std::uint8_t(0)); };
    };
    const auto failed = encode_png(broken, 3);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "PNG encoding failed");
}

}  // namespace
}  // namespace velmo::lib

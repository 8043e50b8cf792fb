#pragma once

// PNG files of 8-bit RGBA rows, deflated in parallel: the rows are cut into bands that compress
// on threads of their own and join into one zlib stream (each band but the last ends on a byte
// boundary, and the checksums combine), so a picture of hundreds of megabytes encodes in a
// fraction of one deflate's time. Rows go unfiltered: the pictures are flat colours, which
// deflate well as they are.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

namespace velmo::lib {

struct PngSource {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Writes row `y` as width × 4 bytes of straight (not premultiplied) R, G, B, A; called from
    // several threads at once, for different rows.
    std::function<void(std::uint32_t y, std::uint8_t* rgba)> row;
};

// The file's bytes; `threads` 0 uses the machine's cores.
std::expected<std::string, std::string> encode_png(const PngSource& source, unsigned threads = 0);

}  // namespace velmo::lib

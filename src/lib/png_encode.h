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
#include <vector>

namespace velmo::lib {

// Writes row `y` as width × 4 bytes of straight (not premultiplied) R, G, B, A.
using PngRows = std::function<void(std::uint32_t y, std::uint8_t* rgba)>;

struct PngSource {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Called from several threads at once, for different rows.
    PngRows row;
    // Optional, in place of `row`: the rows of the band [first, end), made on the band's thread
    // and then asked for in order, so a source can make them in runs (a painted strip) instead of
    // holding the whole picture.
    std::function<PngRows(std::uint32_t first, std::uint32_t end)> band;
    // Optional: runs every job and returns once all are done, on threads of the caller's choosing
    // instead of new ones.
    std::function<void(std::vector<std::function<void()>>& jobs)> run;
};

// The file's bytes; `threads` 0 uses the machine's cores (the number of bands, with `run`).
std::expected<std::string, std::string> encode_png(const PngSource& source, unsigned threads = 0);

}  // namespace velmo::lib

/*
 * Builds a PNG in memory by deflating bands of rows side by side and joining the results.
 * encode_png splits the height into bands, has deflate_band fill each one on a thread or through
 * the source's own runner, and once they have ended appends the pieces in row order behind one
 * zlib header. Each job writes only to its own band, so the bands need no lock, and a failure
 * travels back as a flag that is read after the join.
 */
#include "lib/png_encode.h"

#include <zlib.h>

#include <algorithm>
#include <string_view>
#include <thread>
#include <vector>

namespace velmo::lib {

namespace {

constexpr std::size_t kChunkBytes = 8u << 20;  // IDAT chunk size
constexpr std::uint32_t kRowsPerBand = 64;     // fewer rows than this are not worth a thread

void put_u32(std::string& out, std::uint32_t value) {
    out.push_back(static_cast<char>(value >> 24));
    out.push_back(static_cast<char>(value >> 16));
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value));
}

// The length field counts the data alone, while the checksum covers the type and the data but not
// the length.
void put_chunk(std::string& out, std::string_view type, std::string_view data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    out.append(type);
    out.append(data);
    uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(type.data()), static_cast<uInt>(type.size()));
    // A null pointer asks zlib for the initial value, so an empty chunk (IEND) adds nothing.
    if (!data.empty()) crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data.data()), data.size());
    put_u32(out, static_cast<std::uint32_t>(crc));
}

// The checksum and raw_bytes describe the input with its filter bytes, not the deflated output;
// joining two checksums needs the length of the second part's input.
struct Band {
    std::uint32_t first = 0;
    std::uint32_t end = 0;
    bool last = false;
    std::string deflated;
    uLong adler = 1;
    std::size_t raw_bytes = 0;
    bool failed = false;
};

void deflate_band(const PngSource& source, Band& band) {
    const PngRows rows = source.band ? source.band(band.first, band.end) : source.row;
    if (!rows) {
        band.failed = true;
        return;
    }
    z_stream stream{};
    // Negative window bits give raw deflate without zlib header or trailer, as encode_png writes
    // one of each around all the bands.
    if (deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        band.failed = true;
        return;
    }
    const std::size_t row_bytes = std::size_t(source.width) * 4 + 1;
    std::vector<std::uint8_t> row(row_bytes, 0);  // filter byte 0: none
    std::vector<std::uint8_t> out(1 << 16);
    band.adler = adler32(0, nullptr, 0);
    for (std::uint32_t y = band.first; y < band.end && !band.failed; ++y) {
        rows(y, row.data() + 1);
        band.adler = adler32_z(band.adler, row.data(), row_bytes);
        band.raw_bytes += row_bytes;
        stream.next_in = row.data();
        stream.avail_in = static_cast<uInt>(row_bytes);
        const bool final_row = y + 1 == band.end;
        // Each band but the last ends on a byte boundary, so the next one's blocks can follow it.
        const int flush = !final_row ? Z_NO_FLUSH : band.last ? Z_FINISH : Z_SYNC_FLUSH;
        // A full output buffer may mean more is pending, so this repeats until deflate leaves
        // space; by then the row is consumed and its buffer can be refilled.
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            const int rc = deflate(&stream, flush);
            if (rc == Z_STREAM_ERROR) {
                band.failed = true;
                break;
            }
            band.deflated.append(reinterpret_cast<const char*>(out.data()),
                                 out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
}

}  // namespace

std::expected<std::string, std::string> encode_png(const PngSource& source, unsigned threads) {
    if (source.width == 0 || source.height == 0 || (!source.row && !source.band))
        return std::unexpected(std::string("Image is empty"));
    // The row with its filter byte must fit zlib's 32-bit input count: a width of 536870911 gives
    // 2147483645 and passes, one more gives 2147483649 and is refused.
    if (std::uint64_t(source.width) * 4 + 1 > 0x7fffffffu)
        return std::unexpected(std::string("Image is too wide"));
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    // With 8 threads, 200 rows give 200 / 64 = 3 bands: [0, 66), [66, 133) and [133, 200). Under
    // 128 rows there is one band.
    const std::uint32_t count =
        std::max<std::uint32_t>(1, std::min<std::uint32_t>(threads, source.height / kRowsPerBand));
    std::vector<Band> bands(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        bands[i].first = static_cast<std::uint32_t>(std::uint64_t(source.height) * i / count);
        bands[i].end = static_cast<std::uint32_t>(std::uint64_t(source.height) * (i + 1) / count);
        bands[i].last = i + 1 == count;
    }
    if (source.run) {
        std::vector<std::function<void()>> jobs;
        for (std::uint32_t i = 0; i < count; ++i)
            jobs.emplace_back([&, i] { deflate_band(source, bands[i]); });
        source.run(jobs);
    } else {
        // The workers join as this vector goes out of scope, so no band is read below while still
        // being written.
        std::vector<std::jthread> workers;
        for (std::uint32_t i = 1; i < count; ++i)
            workers.emplace_back([&, i] { deflate_band(source, bands[i]); });
        deflate_band(source, bands[0]);
    }

    std::string data;
    data.push_back(static_cast<char>(0x78));  // deflate, 32 KiB window
    data.push_back(static_cast<char>(0x01));  // fastest level, header check bits
    uLong adler = adler32(0, nullptr, 0);
    for (const Band& band : bands) {
        if (band.failed) return std::unexpected(std::string("PNG encoding failed"));
        data += band.deflated;
        // Order matters here: the band's checksum is joined as the continuation of those before
        // it.
        adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.raw_bytes));
    }
    put_u32(data, static_cast<std::uint32_t>(adler));

    std::string file("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put_u32(header, source.width);
    put_u32(header, source.height);
    header += std::string("\x08\x06\x00\x00\x00",
                          5);  // 8 bits, RGBA, deflate, no filter method, no interlace
    put_chunk(file, "IHDR", header);
    // The cuts may fall anywhere, since readers treat the IDAT contents as one continuous stream.
    for (std::size_t at = 0; at < data.size(); at += kChunkBytes)
        put_chunk(file, "IDAT", std::string_view(data).substr(at, kChunkBytes));
    put_chunk(file, "IEND", {});
    return file;
}

}  // namespace velmo::lib

#include "db/clickhouse/native_pack.h"

#include <zstd.h>

#include <cstring>
#include <new>

namespace velmo::db::clickhouse::native {

namespace {

// The fastest level: the answer arrives faster than a higher one packs it, and its columns
// (counters, repeated texts, times a second apart) shrink to about a quarter at it already.
constexpr int kLevel = 1;

}  // namespace

std::optional<PackedColumns> PackedColumns::pack(
    std::span<const std::vector<std::string_view>> spans) {
    try {
        std::size_t bound = 0;
        for (const auto& column : spans) {
            std::size_t raw = 0;
            for (const std::string_view span : column) raw += span.size();
            bound += ZSTD_compressBound(raw);
        }
        PackedColumns packed;
        // Written in place, then cut to what the frames took: no second buffer of the size.
        packed.data_.reset(static_cast<char*>(std::malloc(bound == 0 ? 1 : bound)));
        if (!packed.data_) return std::nullopt;
        packed.columns_.reserve(spans.size());
        std::vector<char> joined;
        for (const auto& column : spans) {
            std::string_view raw;
            if (column.size() == 1) {
                raw = column.front();
            } else {
                // A column split between received pieces is joined first.
                joined.clear();
                for (const std::string_view span : column)
                    joined.insert(joined.end(), span.begin(), span.end());
                raw = std::string_view(joined.data(), joined.size());
            }
            const std::size_t written =
                ZSTD_compress(packed.data_.get() + packed.size_, bound - packed.size_, raw.data(),
                              raw.size(), kLevel);
            if (ZSTD_isError(written) != 0) return std::nullopt;
            packed.columns_.push_back({written, raw.size()});
            packed.size_ += written;
        }
        if (void* cut = std::realloc(packed.data_.get(), packed.size_ == 0 ? 1 : packed.size_)) {
            (void)packed.data_.release();
            packed.data_.reset(static_cast<char*>(cut));
        }
        return packed;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

bool PackedColumns::unpack(Unpacked& into) const noexcept {
    into = Unpacked();
    try {
        std::size_t raw = 0;
        for (const Column& column : columns_) raw += column.raw;
        into.bytes.reset(new char[raw == 0 ? 1 : raw]);
        into.spans.reserve(columns_.size());
        std::size_t from = 0, to = 0;
        for (const Column& column : columns_) {
            const std::size_t size = ZSTD_decompress(into.bytes.get() + to, column.raw,
                                                     data_.get() + from, column.packed);
            if (ZSTD_isError(size) != 0 || size != column.raw) {
                into = Unpacked();
                return false;
            }
            into.spans.push_back({std::string_view(into.bytes.get() + to, column.raw)});
            from += column.packed;
            to += column.raw;
        }
        return true;
    } catch (const std::bad_alloc&) {
        into = Unpacked();
        return false;
    }
}

}  // namespace velmo::db::clickhouse::native

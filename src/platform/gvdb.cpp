/*
 * Reads a GVDB file into a byte buffer, checks its header and hands out its hash tables as views
 * of that buffer. File::open passes the bytes to File::parse, which has Table::at check the root
 * table's layout; value and table then find a key's item and slice out the range it points to.
 * Offsets are checked against the file or item count before the bytes behind them are read. A
 * failed check gives Unsure, while an absent key gives an empty optional, so callers can tell the
 * two apart. Tables, spans and string views must not outlive the buffer.
 */
#include "platform/gvdb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace velmo::platform::gvdb {
namespace {

constexpr std::size_t kHeaderSize = 24;
constexpr std::size_t kTableHeaderSize = 8;
constexpr std::size_t kItemSize = 24;
constexpr std::uint32_t kNoParent = 0xffffffffU;

// Built byte by byte, lowest first, so neither the host's byte order nor the alignment of `at`
// matters: 01 02 00 00 gives 513. The caller must have checked that four bytes are there.
std::uint32_t u32_at(const std::byte* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// The hash GVDB files are written with; bytes count as signed chars, as GLib reads them.
std::uint32_t key_hash(std::string_view key) {
    // Unsigned arithmetic wraps modulo 2^32, which the hash relies on. "a" gives 5381 * 33 + 97 =
    // 177670; a byte of 0xff counts as -1 and so lowers the sum by one.
    std::uint32_t hash = 5381;
    for (const char c : key)
        hash = hash * 33 + static_cast<std::uint32_t>(static_cast<signed char>(c));
    return hash;
}

}  // namespace

// One decoded item record. `parent` is the index of another item or kNoParent; the key and value
// offsets count from the start of the file, not of the table.
struct Table::Item {
    std::uint32_t hash;
    std::uint32_t parent;
    std::uint32_t key_start;
    std::uint16_t key_size;
    char type;
    std::uint32_t value_start;
    std::uint32_t value_end;
};

// Does no bounds check: `index` must be below item_count_, which find and named make sure of
// before they call.
Table::Item Table::item(std::uint32_t index) const {
    const std::byte* at = items_ + static_cast<std::size_t>(index) * kItemSize;
    return {u32_at(at),
            u32_at(at + 4),
            u32_at(at + 8),
            static_cast<std::uint16_t>(static_cast<unsigned>(at[12]) | static_cast<unsigned>(at[13])
                                                                           << 8),
            static_cast<char>(at[14]),
            u32_at(at + 16),
            u32_at(at + 20)};
}

Read<Bytes> Table::slice(std::uint32_t start, std::uint32_t end, std::uint32_t alignment) const {
    // Testing start > end first keeps the subtraction below from wrapping, and bounding `end` by
    // the file then bounds `start` too. An empty range passes.
    if (start > end || end > file_.size() || start % alignment != 0)
        return std::unexpected(Unsure{});
    return file_.subspan(start, end - start);
}

Read<Table> Table::at(Bytes file, std::uint32_t start, std::uint32_t end) {
    Table table;
    table.file_ = file;
    const auto bytes = table.slice(start, end, 4);
    if (!bytes || bytes->size() < kTableHeaderSize) return std::unexpected(Unsure{});
    // The low 27 bits count the bloom filter's words; the writers here leave it empty, and a
    // filter would change which keys a lookup finds only if it were wrong.
    const std::uint32_t bloom_words = u32_at(bytes->data()) & ((1U << 27) - 1);
    // Held in 64 bits so that buckets * 4 cannot wrap: 0x40000000 buckets would come to 0 bytes in
    // 32 bits and pass the size check.
    const std::uint64_t buckets = u32_at(bytes->data() + 4);
    const std::uint64_t rest = bytes->size() - kTableHeaderSize;
    // What follows the buckets must be a whole number of items. With 56 bytes after the table
    // header and 2 buckets, 48 bytes remain, which makes 2 items.
    if (bloom_words != 0 || buckets * 4 > rest || (rest - buckets * 4) % kItemSize != 0)
        return std::unexpected(Unsure{});
    table.buckets_ = bytes->data() + kTableHeaderSize;
    table.bucket_count_ = static_cast<std::uint32_t>(buckets);
    table.items_ = table.buckets_ + buckets * 4;
    table.item_count_ = static_cast<std::uint32_t>((rest - buckets * 4) / kItemSize);
    return table;
}

// Whether item `index` holds `key`: its own part ends the key and its parents' parts precede it.
Read<bool> Table::named(std::uint32_t index, std::string_view key) const {
    // `left` counts the bytes of the key still unmatched, taken from its end. For "/a/b" held as
    // "b" under parent "/a/", it goes from 4 to 3 to 0.
    std::size_t left = key.size();
    for (;;) {
        const Item it = item(index);
        const std::uint64_t key_end = static_cast<std::uint64_t>(it.key_start) + it.key_size;
        if (key_end > file_.size()) return std::unexpected(Unsure{});
        if (it.key_size > left) return false;
        left -= it.key_size;
        if (std::memcmp(file_.data() + it.key_start, key.data() + left, it.key_size) != 0)
            return false;
        if (left == 0 && it.parent == kNoParent) return true;
        if (it.parent == kNoParent) return false;
        if (it.parent >= item_count_) return std::unexpected(Unsure{});
        // Each step up to a parent must have used at least one byte of the key, so a chain of
        // parents that loops back on itself still ends.
        if (it.key_size == 0) return false;
        index = it.parent;
    }
}

Read<std::optional<std::uint32_t>> Table::find(std::string_view key, char type) const {
    // Also keeps the modulo below from dividing by zero.
    if (bucket_count_ == 0 || item_count_ == 0) return std::nullopt;
    const std::uint32_t hash = key_hash(key);
    const std::uint32_t bucket = hash % bucket_count_;
    // A bucket holds the index of its first item, and its items run up to the next bucket's first.
    // With buckets 0, 2, 2 and 5 items, bucket 0 has items 0 and 1, bucket 1 none and bucket 2 the
    // last three. Capping `last` at item_count_ keeps a corrupt bucket from leading past the
    // items.
    std::uint32_t index = u32_at(buckets_ + static_cast<std::size_t>(bucket) * 4);
    std::uint32_t last = item_count_;
    if (bucket + 1 < bucket_count_)
        last = std::min(last, u32_at(buckets_ + (static_cast<std::size_t>(bucket) + 1) * 4));
    for (; index < last; ++index) {
        const Item it = item(index);
        if (it.hash != hash) continue;
        const auto is_named = named(index, key);
        if (!is_named) return std::unexpected(is_named.error());
        // An item of the right name but another type is passed over, so a nested table is not
        // taken for a value.
        if (*is_named && it.type == type) return index;
    }
    return std::nullopt;
}

Read<std::optional<Bytes>> Table::value(std::string_view key) const {
    const auto found = find(key, 'v');
    if (!found) return std::unexpected(found.error());
    const auto& index = *found;
    if (!index) return std::nullopt;
    const Item it = item(*index);
    return slice(it.value_start, it.value_end, 8);
}

Read<std::optional<Table>> Table::table(std::string_view key) const {
    const auto found = find(key, 'H');
    if (!found) return std::unexpected(found.error());
    const auto& index = *found;
    if (!index) return std::nullopt;
    const Item it = item(*index);
    return at(file_, it.value_start, it.value_end);
}

Read<std::optional<std::vector<std::byte>>> read_regular_file(const std::string& path,
                                                              std::size_t limit) {
    // Non-blocking, so a FIFO put in a file's place cannot hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Only a missing path counts as no file; other failures, such as denied permission, leave
        // the answer unsure.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        return std::unexpected(Unsure{});
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return std::unexpected(Unsure{});
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // Checked before the buffer is allocated, so the file's size cannot demand more memory than
    // `limit`.
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > limit) {
        ::close(fd);
        return std::unexpected(Unsure{});
    }
    std::vector<std::byte> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const auto n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // An early end of file or a read error leaves `got` short, which the size comparison after
        // the loop turns into Unsure.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got != bytes.size()) return std::unexpected(Unsure{});
    return bytes;
}

Read<std::optional<File>> File::open(const std::string& path) {
    auto read = read_regular_file(path, kSizeLimit);
    if (!read) return std::unexpected(read.error());
    auto& bytes = *read;
    if (!bytes) return std::nullopt;
    return parse(std::move(*bytes));
}

Read<File> File::parse(std::vector<std::byte> bytes) {
    if (bytes.size() < kHeaderSize) return std::unexpected(Unsure{});
    const Bytes all(bytes);
    // "GVariant", then version 0; the same signature byte-swapped marks a big-endian file.
    const bool ours = std::memcmp(all.data(), "GVariant", 8) == 0 && u32_at(all.data() + 8) == 0;
    if (!ours) return std::unexpected(Unsure{});
    auto root = Table::at(all, u32_at(all.data() + 16), u32_at(all.data() + 20));
    if (!root) return std::unexpected(root.error());
    return File(std::move(bytes), *root);
}

File::File(std::vector<std::byte> bytes, Table root) : bytes_(std::move(bytes)), root_(root) {}

Read<Variant> split_variant(Bytes serialized) {
    // The value, a zero byte, then the value's type string: the type follows the last zero.
    const auto zero = std::find(serialized.rbegin(), serialized.rend(), std::byte{0});
    if (zero == serialized.rend()) return std::unexpected(Unsure{});
    // `zero` is a reverse iterator, so rend() - zero is the last zero's index plus one. For the
    // bytes h i 0 0 s that is 4, giving a value of 3 bytes (h i 0) and the type "s".
    const auto value_size = static_cast<std::size_t>(serialized.rend() - zero) - 1;
    const Bytes type = serialized.subspan(value_size + 1);
    if (type.empty()) return std::unexpected(Unsure{});
    return Variant{{reinterpret_cast<const char*>(type.data()), type.size()},
                   serialized.first(value_size)};
}

Read<std::string_view> ascii_string(Bytes serialized) {
    if (serialized.empty() || serialized.back() != std::byte{0}) return std::unexpected(Unsure{});
    const Bytes text = serialized.first(serialized.size() - 1);
    if (std::any_of(text.begin(), text.end(),
                    [](std::byte b) { return b == std::byte{0} || b >= std::byte{0x80}; }))
        return std::unexpected(Unsure{});
    return std::string_view(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace velmo::platform::gvdb

#pragma once

// A reader of GVDB files, the hash tables of serialized GVariant values that GSettings' compiled
// schemas and dconf's databases are. It reads a file whole into memory, not mapped (another
// writer shortening it in place would otherwise fault the reader), and refuses whatever it cannot
// read exactly as GLib's own reader would.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::platform::gvdb {

// A file or value this reader cannot be sure to read as GLib does (corrupt, another version,
// written big-endian): the caller asks GLib instead.
struct Unsure {};
template <class T>
using Read = std::expected<T, Unsure>;

using Bytes = std::span<const std::byte>;

// One hash table of a file: the root, or a table nested in it. Views the file's bytes.
class Table {
  public:
    // The serialized variant ('v') stored under `key`; nothing when there is none.
    Read<std::optional<Bytes>> value(std::string_view key) const;
    // The table nested under `key`; nothing when there is none.
    Read<std::optional<Table>> table(std::string_view key) const;

  private:
    friend class File;
    struct Item;
    static Read<Table> at(Bytes file, std::uint32_t start, std::uint32_t end);
    Read<std::optional<std::uint32_t>> find(std::string_view key, char type) const;
    Read<bool> named(std::uint32_t item, std::string_view key) const;
    Read<Bytes> slice(std::uint32_t start, std::uint32_t end, std::uint32_t alignment) const;
    Item item(std::uint32_t index) const;

    Bytes file_;
    const std::byte* buckets_ = nullptr;
    const std::byte* items_ = nullptr;
    std::uint32_t bucket_count_ = 0;
    std::uint32_t item_count_ = 0;
};

// A whole file, read into memory.
class File {
  public:
    // Larger files (none of GLib's or dconf's writers makes one near it) are unsure.
    static constexpr std::size_t kSizeLimit = std::size_t{8} << 20;

    // Nothing when no such file exists or the path names no regular file (a FIFO, a folder: GLib
    // finds no table there either, and opening one here never waits for a writer).
    static Read<std::optional<File>> open(const std::string& path);
    // A file's bytes as read.
    static Read<File> parse(std::vector<std::byte> bytes);
    File(File&&) noexcept = default;
    File& operator=(File&&) noexcept = default;
    // The root views bytes_: a move hands the buffer over unchanged, a copy would not.
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() = default;

    const Table& root() const { return root_; }

  private:
    File(std::vector<std::byte> bytes, Table root);
    std::vector<std::byte> bytes_;
    Table root_;
};

// The bytes of the regular file at `path`, read whole. Nothing when no such file exists or the
// path names no regular file; unsure past `limit` bytes or when the file shrinks while read.
Read<std::optional<std::vector<std::byte>>> read_regular_file(const std::string& path,
                                                              std::size_t limit);

// A serialized variant ('v'): its type string and its value's bytes.
struct Variant {
    std::string_view type;
    Bytes value;
};
Read<Variant> split_variant(Bytes serialized);
// A serialized string ('s') in normal form, when it is ASCII (the only text read here).
Read<std::string_view> ascii_string(Bytes serialized);

}  // namespace velmo::platform::gvdb

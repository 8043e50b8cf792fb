#pragma once

// The value of one result cell. Every grid page, export and AI answer holds millions of these, so a
// cell is 16 bytes: numbers and texts of up to 14 bytes live inside it, longer texts and byte
// strings in one heap block of their own, or, inside a result set, in its block's text arena.

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmo::db::driver {

// Tags in declaration order; the numbers are part of what callers rely on.
enum class CellKind : std::uint8_t {
    Null = 0,
    Int = 1,
    UInt = 2,
    Float = 3,
    Text = 4,
    Bytes = 5,
    DateTime = 6,  // the date or time as text
    Bson = 7,      // a MongoDB value as text
};

// The width a number's source states for it (a MongoDB Int32 or Int64, a Double), carried so the
// number goes back as the type it came as, whatever its value; plain numbers leave it unstated.
enum class NumberWidth : std::uint8_t { Unstated = 0, Bits32 = 1, Bits64 = 2 };

class CellValue {
  public:
    static constexpr std::size_t kInlineCapacity = 14;

    CellValue() noexcept { set_meta(CellKind::Null, false); }

    static CellValue null() noexcept { return {}; }
    static CellValue from_int(std::int64_t value) noexcept;
    static CellValue from_uint(std::uint64_t value) noexcept;
    static CellValue from_float(double value) noexcept;
    static CellValue from_int(std::int64_t value, NumberWidth width) noexcept;
    static CellValue from_float(double value, NumberWidth width) noexcept;
    static CellValue from_text(std::string_view text) { return with_payload(CellKind::Text, text); }
    static CellValue from_bytes(std::string_view bytes) {
        return with_payload(CellKind::Bytes, bytes);
    }
    static CellValue from_bytes(std::span<const std::uint8_t> bytes);
    static CellValue from_date_time(std::string_view text) {
        return with_payload(CellKind::DateTime, text);
    }
    static CellValue from_bson(std::string_view text) { return with_payload(CellKind::Bson, text); }
    // A spatial value's text with the SRID it was read with: written back without it, the text
    // would take its type's default SRID.
    static CellValue from_spatial_text(std::string_view text, std::int32_t srid);

    CellValue(const CellValue& other);
    // Moving a cell whose payload lives in a result's arena copies the payload to the cell's own
    // heap block: the arena dies with its result, the moved cell may outlive it.
    CellValue(CellValue&& other) noexcept { take(other); }
    CellValue& operator=(const CellValue& other);
    CellValue& operator=(CellValue&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~CellValue() { release(); }

    CellKind kind() const noexcept { return static_cast<CellKind>(raw_[kMetaByte] & kKindMask); }
    bool is_null() const noexcept { return kind() == CellKind::Null; }
    // Text, DateTime and Bson carry text.
    bool holds_text() const noexcept {
        const CellKind k = kind();
        return k == CellKind::Text || k == CellKind::DateTime || k == CellKind::Bson;
    }
    // Text, Bytes, DateTime and Bson carry a byte payload.
    bool holds_payload() const noexcept { return holds_text() || kind() == CellKind::Bytes; }

    // Reading a number of another kind gives 0; callers test kind() first.
    std::int64_t as_int() const noexcept {
        return kind() == CellKind::Int ? load<std::int64_t>(0) : 0;
    }
    std::uint64_t as_uint() const noexcept {
        return kind() == CellKind::UInt ? load<std::uint64_t>(0) : 0;
    }
    double as_float() const noexcept { return kind() == CellKind::Float ? load<double>(0) : 0.0; }
    // Unstated for every cell but a number given one.
    NumberWidth number_width() const noexcept {
        const CellKind k = kind();
        if (k != CellKind::Int && k != CellKind::Float) return NumberWidth::Unstated;
        return static_cast<NumberWidth>(raw_[kLengthByte]);
    }
    // The text or bytes of a payload kind; empty for the others.
    std::string_view payload() const noexcept;
    std::span<const std::uint8_t> payload_bytes() const noexcept {
        const std::string_view p = payload();
        return {reinterpret_cast<const std::uint8_t*>(p.data()), p.size()};
    }

    // The SRID a spatial text carries; none for any other cell.
    std::optional<std::int32_t> srid() const noexcept;

    // True when the payload sits inside the cell (no heap block, no arena).
    bool is_inline() const noexcept { return (raw_[kMetaByte] & (kHeapFlag | kArenaFlag)) == 0; }
    // True when the payload lives in a result set's arena.
    bool in_arena() const noexcept { return (raw_[kMetaByte] & kArenaFlag) != 0; }

    // Same kind and same value; floats compare by value and sign (NaN equals NaN so a row equals
    // its copy, -0.0 is not 0.0).
    friend bool operator==(const CellValue& a, const CellValue& b) noexcept;

  private:
    friend class ResultSet;
    friend struct CellValueLayoutProbe;  // tests of the long-size path

    static constexpr std::size_t kLengthByte = 14;
    static constexpr std::size_t kMetaByte = 15;
    static constexpr std::uint8_t kKindMask = 0x0f;
    static constexpr std::uint8_t kHeapFlag = 0x80;
    static constexpr std::uint8_t kArenaFlag = 0x40;
    // A heap block whose size does not fit the cell's 32 bits keeps it in 8 bytes in front of
    // the payload.
    static constexpr std::uint8_t kSizeInFrontFlag = 0x20;
    // A spatial text keeps its SRID in the 4 bytes after its text, inside its stored payload.
    static constexpr std::uint8_t kSridFlag = 0x10;
    static constexpr std::size_t kMaxCellSize = 0xffff'ffff;
    static constexpr std::size_t kSizeHeaderBytes = sizeof(std::uint64_t);

    // True when the cell itself can hold the size of a `size`-byte payload; an arena payload
    // must, a heap block keeps a larger size in front of itself.
    static constexpr bool size_fits_cell(std::size_t size) noexcept { return size <= kMaxCellSize; }

    static CellValue with_payload(CellKind kind, std::string_view payload);

    template <typename T>
    T load(std::size_t offset) const noexcept {
        T value;
        std::memcpy(&value, raw_ + offset, sizeof value);
        return value;
    }
    template <typename T>
    void store(std::size_t offset, T value) noexcept {
        std::memcpy(raw_ + offset, &value, sizeof value);
    }
    void set_meta(CellKind kind, bool heap) noexcept {
        raw_[kMetaByte] =
            static_cast<unsigned char>(static_cast<std::uint8_t>(kind) | (heap ? kHeapFlag : 0));
    }
    // Sets a payload on a cell that owns no heap block: inline, or in a heap block of its own,
    // with the size in front of it when it is larger than `cell_size_limit`.
    void assign_payload(CellKind kind, std::string_view payload,
                        std::size_t cell_size_limit = kMaxCellSize);
    // Replaces the value by a payload copied to a heap block of its own (or inline).
    void assign_owned_payload(CellKind kind, std::string_view payload) {
        release();
        assign_payload(kind, payload);
    }
    // Points at `payload`, which its owner (a result's arena) keeps alive; short ones go inline.
    // Its size must fit the cell.
    void assign_arena_payload(CellKind kind, std::string_view payload) noexcept;
    void take(CellValue& other) noexcept {
        if (other.in_arena()) return copy_arena_payload(other);
        std::memcpy(raw_, other.raw_, sizeof raw_);
        other.set_meta(CellKind::Null, false);
    }
    void copy_arena_payload(const CellValue& other) noexcept;
    // The payload as stored: a spatial text's SRID bytes included.
    std::string_view stored_payload() const noexcept;
    void keep_srid_flag_of(const CellValue& other) noexcept {
        raw_[kMetaByte] |= other.raw_[kMetaByte] & kSridFlag;
    }
    // Inline: a million cells are destroyed at once, nearly all without a heap block.
    void release() noexcept {
        if ((raw_[kMetaByte] & kHeapFlag) != 0) free_heap_block();
    }
    void free_heap_block() noexcept;

    // Bytes 0..13 inline payload, or a number in 0..7, or a pointer in 0..7 and a 32-bit size
    // in 8..11; 14 inline length, or a number's stated width; 15 kind and the heap, arena,
    // size-in-front and SRID flags.
    alignas(8) unsigned char raw_[16];
};

static_assert(sizeof(CellValue) == 16);

// The display text of a cell: "NULL", the decimal number, the shortest decimal of a double,
// "<BLOB {} bytes>" for bytes, the text itself otherwise.
std::string cell_display_text(const CellValue& cell);

std::string_view cell_kind_name(CellKind kind);

}  // namespace velmo::db::driver

template <>
struct fmt::formatter<velmo::db::driver::CellValue> : fmt::formatter<std::string_view> {
    auto format(const velmo::db::driver::CellValue& cell, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(velmo::db::driver::cell_display_text(cell),
                                                        ctx);
    }
};

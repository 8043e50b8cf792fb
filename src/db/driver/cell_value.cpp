/*
 * Packs a cell's value into sixteen raw bytes, and copies, compares, frees and prints it. The
 * payload factories go through with_payload to assign_payload, which picks inline storage, a heap
 * block, or a heap block with its size in front; stored_payload undoes that choice by reading the
 * flags in the last byte, and payload, srid, copying and comparison build on it. The same flags
 * settle ownership: release acts on the heap flag alone, so arena memory is left to its owner.
 * set_meta rewrites the whole last byte, so further flags are added after it.
 */
#include "db/driver/cell_value.h"

#include <fmt/compile.h>

#include <cmath>
#include <new>

namespace velmo::db::driver {

CellValue CellValue::from_int(std::int64_t value) noexcept {
    CellValue cell;
    cell.store(0, value);
    // The default constructor sets the meta byte alone, so without this number_width would read an
    // unset byte; 0 is NumberWidth::Unstated.
    cell.raw_[kLengthByte] = 0;
    cell.set_meta(CellKind::Int, false);
    return cell;
}

CellValue CellValue::from_uint(std::uint64_t value) noexcept {
    CellValue cell;
    cell.store(0, value);
    cell.raw_[kLengthByte] = 0;
    cell.set_meta(CellKind::UInt, false);
    return cell;
}

CellValue CellValue::from_float(double value) noexcept {
    CellValue cell;
    cell.store(0, value);
    cell.raw_[kLengthByte] = 0;
    cell.set_meta(CellKind::Float, false);
    return cell;
}

CellValue CellValue::from_int(std::int64_t value, NumberWidth width) noexcept {
    CellValue cell = from_int(value);
    cell.raw_[kLengthByte] = static_cast<unsigned char>(width);
    return cell;
}

CellValue CellValue::from_float(double value, NumberWidth width) noexcept {
    CellValue cell = from_float(value);
    cell.raw_[kLengthByte] = static_cast<unsigned char>(width);
    return cell;
}

CellValue CellValue::from_bytes(std::span<const std::uint8_t> bytes) {
    return with_payload(
        CellKind::Bytes,
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Stores the text and the four raw SRID bytes as one payload, so both are placed and freed
// together. The SRID counts towards the inline limit: "POINT(1 2)" is 10 bytes, stored as 14, and
// stays inline, while an 11-byte text goes to the heap.
CellValue CellValue::from_spatial_text(std::string_view text, std::int32_t srid) {
    std::string stored(text);
    stored.append(reinterpret_cast<const char*>(&srid), sizeof srid);
    CellValue cell = with_payload(CellKind::Text, stored);
    // Added after with_payload, whose set_meta would clear it.
    cell.raw_[kMetaByte] |= kSridFlag;
    return cell;
}

std::optional<std::int32_t> CellValue::srid() const noexcept {
    if ((raw_[kMetaByte] & kSridFlag) == 0) return std::nullopt;
    const std::string_view stored = stored_payload();
    std::int32_t srid = 0;
    // The flag means at least four stored bytes, so the subtraction cannot wrap; memcpy copes with
    // an unaligned position.
    std::memcpy(&srid, stored.data() + stored.size() - sizeof srid, sizeof srid);
    return srid;
}

CellValue CellValue::with_payload(CellKind kind, std::string_view payload) {
    CellValue cell;
    cell.assign_payload(kind, payload);
    return cell;
}

void CellValue::assign_payload(CellKind kind, std::string_view payload,
                               std::size_t cell_size_limit) {
    if (payload.size() <= kInlineCapacity) {
        // An empty view may have a null data pointer, which memcpy must not be given even for zero
        // bytes.
        if (!payload.empty()) std::memcpy(raw_, payload.data(), payload.size());
        raw_[kLengthByte] = static_cast<unsigned char>(payload.size());
        set_meta(kind, false);
        return;
    }
    if (payload.size() <= cell_size_limit) {
        // If this allocation throws, the cell has not been touched yet.
        char* block = new char[payload.size()];
        std::memcpy(block, payload.data(), payload.size());
        store(0, block);
        store(8, static_cast<std::uint32_t>(payload.size()));
        set_meta(kind, true);
        return;
    }
    // The cell points past the header at the payload itself, so only the size is read differently.
    // With the default limit this starts at 4,294,967,296 bytes, one more than 32 bits can count.
    char* block = new char[kSizeHeaderBytes + payload.size()];
    const auto size = static_cast<std::uint64_t>(payload.size());
    std::memcpy(block, &size, sizeof size);
    std::memcpy(block + kSizeHeaderBytes, payload.data(), payload.size());
    store(0, block + kSizeHeaderBytes);
    store(8, std::uint32_t{0});
    set_meta(kind, true);
    // free_heap_block needs this flag to find the start of the block.
    raw_[kMetaByte] |= kSizeInFrontFlag;
}

void CellValue::assign_arena_payload(CellKind kind, std::string_view payload) noexcept {
    // Frees the old value before the new one is read, so the payload must not be a view of this
    // cell's own heap block.
    release();
    if (payload.size() <= kInlineCapacity) {
        if (!payload.empty()) std::memcpy(raw_, payload.data(), payload.size());
        raw_[kLengthByte] = static_cast<unsigned char>(payload.size());
        set_meta(kind, false);
        return;
    }
    // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): the size is stored beside it
    store(0, payload.data());
    store(8, static_cast<std::uint32_t>(payload.size()));
    // The heap flag stays off, so release never frees the arena's memory.
    raw_[kMetaByte] = static_cast<unsigned char>(static_cast<std::uint8_t>(kind) | kArenaFlag);
}

// Completes a move out of an arena cell by copying, and leaves the source as it was, where other
// moves set it to Null. Being noexcept, it ends the program if the allocation fails.
void CellValue::copy_arena_payload(const CellValue& other) noexcept {
    set_meta(CellKind::Null, false);
    assign_payload(other.kind(), other.stored_payload());
    // The copied bytes include the SRID; without the flag they would be read as part of the text.
    keep_srid_flag_of(other);
}

void CellValue::free_heap_block() noexcept {
    char* payload = load<char*>(0);
    // delete[] needs the address that new returned, 8 bytes before the payload when the size is in
    // front.
    delete[]((raw_[kMetaByte] & kSizeInFrontFlag) != 0 ? payload - kSizeHeaderBytes : payload);
    set_meta(CellKind::Null, false);
}

std::string_view CellValue::payload() const noexcept {
    std::string_view stored = stored_payload();
    if ((raw_[kMetaByte] & kSridFlag) != 0) stored.remove_suffix(sizeof(std::int32_t));
    return stored;
}

// A view of an inline payload points into the cell itself, so it holds only while the cell stays
// in place and unchanged.
std::string_view CellValue::stored_payload() const noexcept {
    if (!holds_payload()) return {};
    if (is_inline()) return {reinterpret_cast<const char*>(raw_), raw_[kLengthByte]};
    const char* data = load<const char*>(0);
    if ((raw_[kMetaByte] & kSizeInFrontFlag) == 0) return {data, load<std::uint32_t>(8)};
    std::uint64_t size = 0;
    std::memcpy(&size, data - kSizeHeaderBytes, sizeof size);
    return {data, static_cast<std::size_t>(size)};
}

CellValue::CellValue(const CellValue& other) {
    // Numbers and Null count as inline too, so the byte copy carries their width and any SRID
    // flag. Other cells get a block of their own, even when the source lies in an arena.
    if (other.is_inline()) {
        std::memcpy(raw_, other.raw_, sizeof raw_);
    } else {
        set_meta(CellKind::Null, false);
        assign_payload(other.kind(), other.stored_payload());
        keep_srid_flag_of(other);
    }
}

CellValue& CellValue::operator=(const CellValue& other) {
    if (this == &other) return *this;
    // A failed allocation here leaves this cell unchanged. The copy is never an arena cell, so the
    // move takes over its block without allocating again.
    CellValue copy(other);
    return *this = std::move(copy);
}

bool operator==(const CellValue& a, const CellValue& b) noexcept {
    // Int 5 and UInt 5 differ, but a stated width plays no part: 5 as Bits32 equals a plain 5.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case CellKind::Null:
            return true;
        case CellKind::Int:
            return a.as_int() == b.as_int();
        case CellKind::UInt:
            return a.as_uint() == b.as_uint();
        case CellKind::Float: {
            const double x = a.as_float();
            const double y = b.as_float();
            // -0.0 is not 0.0: the engines that keep the sign would lose an edit between them.
            return (x == y && std::signbit(x) == std::signbit(y)) ||
                   (std::isnan(x) && std::isnan(y));
        }
        // Equal texts differ when their SRIDs do, or when only one has an SRID.
        default:
            return a.payload() == b.payload() && a.srid() == b.srid();
    }
}

std::string cell_display_text(const CellValue& cell) {
    switch (cell.kind()) {
        case CellKind::Null:
            return "NULL";
        // As "{}" formats them, without going through a format string for every cell.
        case CellKind::Int:
            return fmt::to_string(cell.as_int());
        case CellKind::UInt:
            return fmt::to_string(cell.as_uint());
        case CellKind::Float: {
            // Written into a buffer of its own rather than a character at a time into the text:
            // the longest form (a sign, 17 digits, a point and "e-308") takes 24 bytes.
            char buffer[64];
            return std::string(buffer, fmt::format_to(buffer, FMT_COMPILE("{}"), cell.as_float()));
        }
        case CellKind::Bytes:
            return fmt::format("<BLOB {} bytes>", cell.payload().size());
        default:
            return std::string(cell.payload());
    }
}

std::string_view cell_kind_name(CellKind kind) {
    switch (kind) {
        case CellKind::Null:
            return "Null";
        case CellKind::Int:
            return "Int";
        case CellKind::UInt:
            return "UInt";
        case CellKind::Float:
            return "Float";
        case CellKind::Text:
            return "Text";
        case CellKind::Bytes:
            return "Bytes";
        case CellKind::DateTime:
            return "DateTime";
        case CellKind::Bson:
            return "Bson";
    }
    // Reached only by a value outside the enum. With no default case, a compiler that checks enum
    // switches can report a kind left out.
    return "Unknown";
}

}  // namespace velmo::db::driver

#pragma once

// The packed text tables built into the program from assets/text/<locale>/*.json (generated at
// configure time, see text_tables.cmake).

#include <cstdint>
#include <span>
#include <string_view>

namespace velmo::lib::i18n::detail {

struct EmbeddedTable {
    std::string_view locale;
    std::string_view packed;
    // Where each entry's "<key bytes>,<text bytes>;" begins in `packed`, in the keys' byte order.
    std::span<const std::uint32_t> entries;
};

// "en", "ja", "zh-CN", in this order.
std::span<const EmbeddedTable> embedded_tables();

// Keys given by two files of one locale, each as "<locale> <key>: <file> and <file>"; only the
// first file's text is built in. Empty when the tables are sound.
std::span<const std::string_view> duplicate_text_keys();

}  // namespace velmo::lib::i18n::detail

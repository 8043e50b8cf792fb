#pragma once

// The texts a key tab makes from Redis bytes: the view of a whole value in one of the three modes
// (the string view and the detail pane share them), cell texts, stream fields, sizes and times.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/redis/duration_text.h"

namespace velmo::ui::redis::key_tab {

enum class ValueViewMode : std::uint8_t { Text, Json, Hex };

// The text keys of "Text", "JSON", "Hex" (JSON is no key: it reads the same in every language).
std::vector<const char*> value_view_mode_label_keys();

bool valid_utf8(std::string_view bytes);
// Text: UTF-8 with U+FFFD for invalid bytes; JSON: the re-indented text when the bytes are a JSON
// object or array, else Text; Hex: the dump of the first 65,536 bytes.
std::string value_view_text(std::string_view bytes, ValueViewMode mode);
// Hex for bytes that are not UTF-8, JSON for a JSON object or array, else Text.
ValueViewMode initial_view_mode(std::string_view bytes);
std::string lossy_utf8(std::string_view bytes);

// Over 200 characters: the first 200 and "…".
std::string clip_cell_text(std::string text);
// "field=value" per pair in display form, joined by two blanks.
std::string stream_fields_text(const std::vector<std::pair<std::string, std::string>>& fields);
// The raw lines field=value joined by line feeds (the detail value of a stream row).
std::string stream_fields_lines(const std::vector<std::pair<std::string, std::string>>& fields);
// One "field=value" per pair, each side decoded as UTF-8 with replacement characters.
std::vector<std::string> pair_texts_lossy(
    const std::vector<std::pair<std::string, std::string>>& fields);

// "No data", or "start–end of total".
std::string page_range_summary(std::uint64_t offset, std::uint64_t count, std::uint64_t total);

// Estimated width of a text: 8 px per ASCII character, 14 px for any other.
float text_width_estimate(std::string_view text);
// Number of Unicode characters of UTF-8 text (invalid bytes count one each).
std::size_t char_count(std::string_view text);

}  // namespace velmo::ui::redis::key_tab

#pragma once

// Statement and reason texts as the approval window shows them: every character that could hide
// or reorder what is shown (controls, bidirectional overrides, zero-width and other invisible
// characters) appears as a visible marker such as <U+202E>.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::ui::approval {

// A shown text with a kind for each of its bytes (what the server reads there, as
// db::sql_split::ReadAs; 0 when not known). A marker takes the kind of what it stands for.
struct StyledText {
    std::string text;
    std::vector<std::uint8_t> kinds;

    void append(std::string_view bytes, std::uint8_t kind) {
        text.append(bytes);
        kinds.insert(kinds.end(), bytes.size(), kind);
    }
};

// Line feeds and tabs stay; a carriage return is a line break, alone or before a line feed;
// bytes that are not UTF-8 show as <0xHH>.
std::string visible_text(std::string_view text);
// The same with the kinds of `text`'s bytes carried over (none given: all 0).
StyledText visible_text(std::string_view text, std::span<const std::uint8_t> kinds);

}  // namespace velmo::ui::approval

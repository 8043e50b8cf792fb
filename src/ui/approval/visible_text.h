#pragma once

// Statement and reason texts as the approval window shows them: every character that could hide
// or reorder what is shown (controls, bidirectional overrides, zero-width and other invisible
// characters) appears as a visible marker such as <U+202E>.

#include <string>
#include <string_view>

namespace velmo::ui::approval {

// Line feeds and tabs stay; bytes that are not UTF-8 show as <0xHH>.
std::string visible_text(std::string_view text);

}  // namespace velmo::ui::approval

#pragma once

// The members the kit's theme reader knows, in the order a theme is written: interface colours,
// the highlight colours beside "syntax", and the syntax tokens. Others are ignored when read.

#include <array>
#include <string_view>

namespace velmo::ui::kit {

extern const std::array<std::string_view, 140> kThemeColorKeys;
extern const std::array<std::string_view, 22> kHighlightColorKeys;
extern const std::array<std::string_view, 41> kSyntaxTokens;

}  // namespace velmo::ui::kit

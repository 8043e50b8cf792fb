/*
 * Works backward from the cursor: over the new line's indentation to the line break, then over the
 * line before it, whose trimmed text is looked up as a keyword. Any step that fails gives none.
 */
#include "library/keyword_expansion.h"

#include "lib/utf8.h"
#include "lib/white_space.h"
#include "library/library_store.h"

namespace velmo::library {

std::optional<KeywordExpansion> keyword_expansion(std::string_view text, std::size_t cursor,
                                                  const std::vector<SavedQuery>& favorites,
                                                  const std::optional<std::string>& connection_id) {
    if (cursor > text.size()) return std::nullopt;
    // A continuation byte at the cursor means it stands inside a character.
    if (cursor < text.size() && (static_cast<unsigned char>(text[cursor]) & 0xC0) == 0x80)
        return std::nullopt;
    const auto line_break = text.rfind('\n', cursor == 0 ? std::string_view::npos : cursor - 1);
    if (cursor == 0 || line_break == std::string_view::npos) return std::nullopt;
    for (auto i = line_break + 1; i < cursor; ++i) {
        if (text[i] != ' ' && text[i] != '\t') return std::nullopt;
    }
    const auto previous =
        line_break == 0 ? std::string_view::npos : text.rfind('\n', line_break - 1);
    const auto line_start = previous == std::string_view::npos ? 0 : previous + 1;
    const auto word = lib::trim_white_space(text.substr(line_start, line_break - line_start));
    if (word.empty() || !lib::is_free_of_white_space(word)) return std::nullopt;
    const auto* found = find_by_keyword(favorites, word, connection_id);
    if (!found) return std::nullopt;
    // For `a\nsel\n` and two blanks with the cursor at 8, the breaks are at 5 and 1, so bytes 2 to
    // 8 are replaced.
    return KeywordExpansion{line_start, cursor, found->sql};
}

}  // namespace velmo::library

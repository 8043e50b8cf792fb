#include "lib/fuzzy/fuzzy_score.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>

namespace velmo::lib {
namespace {

std::vector<UChar32> code_points(const icu::UnicodeString& text) {
    std::vector<UChar32> out;
    out.reserve(static_cast<std::size_t>(text.length()));
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
        out.push_back(text.char32At(i));
    return out;
}

icu::UnicodeString from_utf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// Full lower-case mapping of the whole string (final sigma and one-to-many mappings included).
icu::UnicodeString lowered(icu::UnicodeString text) {
    return text.toLower(icu::Locale::getRoot());
}

bool is_upper(UChar32 c) {
    if (c >= 'A' && c <= 'Z') return true;
    return c >= 0xC0 && u_hasBinaryProperty(c, UCHAR_UPPERCASE);
}

bool is_lower(UChar32 c) {
    if (c >= 'a' && c <= 'z') return true;
    return c >= 0xAA && u_hasBinaryProperty(c, UCHAR_LOWERCASE);
}

bool is_separator(UChar32 c) {
    return c == '-' || c == '.' || c == '_';
}

// For each character of the lowered candidate, the index of the unchanged character it came from:
// a character whose lower-case form is longer (U+0130) covers several lowered positions, so the
// place bonuses read the character that was actually typed there.
std::vector<std::size_t> source_indices(const std::vector<UChar32>& original,
                                        std::size_t lowered_size) {
    std::vector<std::size_t> source;
    source.reserve(lowered_size);
    for (std::size_t i = 0; i < original.size(); ++i) {
        icu::UnicodeString one(original[i]);
        const auto length = code_points(lowered(one)).size();
        for (std::size_t k = 0; k < std::max<std::size_t>(length, 1); ++k) source.push_back(i);
    }
    // Context rules never change the count per character, but guard the lengths anyway.
    while (source.size() < lowered_size)
        source.push_back(original.empty() ? 0 : original.size() - 1);
    source.resize(lowered_size);
    return source;
}

}  // namespace

std::optional<FuzzyMatch> fuzzy_score(std::string_view query, std::string_view candidate) {
    if (query.empty()) return FuzzyMatch{};
    const auto needle = code_points(lowered(from_utf8(query)));
    const icu::UnicodeString unchanged_text = from_utf8(candidate);
    const auto original = code_points(unchanged_text);
    const auto hay = code_points(lowered(unchanged_text));

    FuzzyMatch match;
    match.positions.reserve(needle.size());
    std::size_t q = 0;
    for (std::size_t i = 0; i < hay.size() && q < needle.size(); ++i) {
        if (hay[i] == needle[q]) {
            match.positions.push_back(i);
            ++q;
        }
    }
    if (q < needle.size()) return std::nullopt;

    const auto source = source_indices(original, hay.size());
    std::int64_t score = -static_cast<std::int64_t>(hay.size());
    std::int64_t run = 0;
    std::optional<std::size_t> previous;
    for (const std::size_t p : match.positions) {
        if (previous && p == *previous + 1) {
            ++run;
            score += 5 * run;
        } else {
            run = 0;
        }
        const std::size_t at = source[p];
        if (p == 0) {
            score += 15;
        } else if (at > 0 && is_separator(original[at - 1])) {
            score += 10;
        } else if (at > 0 && is_upper(original[at]) && is_lower(original[at - 1])) {
            score += 10;
        }
        previous = p;
    }
    match.score = static_cast<std::int32_t>(std::clamp<std::int64_t>(score, INT32_MIN, INT32_MAX));
    return match;
}

}  // namespace velmo::lib

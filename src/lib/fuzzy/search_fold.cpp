/*
 * Brings text to one caseless form and searches in that form, with a separate path for pure ASCII.
 */
#include "lib/fuzzy/search_fold.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>

#include "lib/ascii_case.h"

namespace velmo::lib {

std::string search_fold(std::string_view text) {
    // Most names are ASCII, where folding is plain lower case.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return ascii_lower(text);
    }
    std::string out;
    icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .foldCase(U_FOLD_CASE_DEFAULT)
        .toUTF8String(out);
    return out;
}

bool search_holds(std::string_view text, std::string_view folded_needle) {
    // Only the text is folded here: a needle "ADMIN" finds nothing in "admin", and an empty needle
    // is found in every text.
    return search_fold(text).find(folded_needle) != std::string::npos;
}

}  // namespace velmo::lib

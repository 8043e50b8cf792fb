#include "db/sql/unicode_case.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>

namespace velmo::db::sql {

std::string unicode_lower(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace velmo::db::sql

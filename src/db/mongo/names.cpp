#include "db/mongo/names.h"

#include "lib/i18n.h"
#include "lib/utf8.h"
#include "lib/white_space.h"

namespace velmo::db::mongo {

namespace i18n = lib::i18n;

bool db_name_forbidden_char(char32_t c) {
    return c == U' ' || c == U'"' || c == U'$' || c == U'.' || c == U'/' || c == U'\\' ||
           lib::is_unicode_white_space(c);
}

std::optional<std::string> validate_database_name(std::string_view name) {
    const auto t = lib::trim_white_space(name);
    if (t.empty()) return i18n::t("admin.mongo_admin_forms.db_name_required");
    // Bytes that are no UTF-8 are refused too: the server could not read the name either.
    for (std::size_t at = 0; at < t.size();) {
        const auto decoded = lib::utf8_character_at(t.substr(at));
        if (!decoded || db_name_forbidden_char(decoded->code_point))
            return i18n::t("admin.mongo_admin_forms.db_name_invalid_chars");
        at += decoded->length;
    }
    return std::nullopt;
}

std::optional<std::string> validate_collection_name(std::string_view name) {
    const auto t = lib::trim_white_space(name);
    if (t.empty()) return i18n::t("admin.mongo_admin_forms.collection_name_required");
    if (t.find('$') != std::string_view::npos)
        return i18n::t("admin.mongo_admin_forms.collection_name_no_dollar");
    if (t.starts_with("system."))
        return i18n::t("admin.mongo_admin_forms.collection_name_system_prefix");
    return std::nullopt;
}

bool reads_as_path(std::string_view field) {
    return field.find('.') != std::string_view::npos || field.starts_with('$');
}

std::string path_field_refusal(std::string_view field) {
    return "Field '" + std::string(field) +
           "' cannot be updated in place: an update reads a name with '.' or a leading '$' as a "
           "path";
}

}  // namespace velmo::db::mongo

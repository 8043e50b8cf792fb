#include "ui/object_ops/mongo_statements.h"

#include <charconv>
#include <vector>

#include "lib/i18n.h"
#include "lib/white_space.h"
#include "ui/object_ops/table_actions.h"

namespace velmo::ui::object_ops {
namespace {

namespace i18n = lib::i18n;

std::string trimmed(std::string_view text) {
    return std::string(lib::trim_white_space(text));
}

bool positive_integer(std::string_view text) {
    if (text.empty()) return false;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value > 0;
}

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}

}  // namespace

std::vector<std::string> MongoCommand::preview_items() const {
    if (!shows_use) return {command};
    return {"use " + database, command};
}

MongoCommand create_database_command(std::string_view database, std::string_view collection) {
    return {trimmed(database), "db.createCollection(" + mongo_quote_string(trimmed(collection)) + ")",
            true};
}

MongoCommand drop_database_command(std::string_view database) {
    return {std::string(database), "db.dropDatabase()", true};
}

MongoCommand create_collection_command(std::string_view database, const NewCollectionInput& input) {
    return {std::string(database), create_collection_statement(input), false};
}

std::string create_collection_statement(const NewCollectionInput& input) {
    std::vector<std::string> options;
    if (input.type == CollectionType::Capped) {
        options.push_back("capped: true, size: " + trimmed(input.capped_size));
        if (!lib::is_blank(input.capped_max)) options.push_back("max: " + trimmed(input.capped_max));
    } else if (input.type == CollectionType::TimeSeries) {
        std::vector<std::string> ts{"timeField: " + mongo_quote_string(trimmed(input.time_field))};
        if (!lib::is_blank(input.meta_field))
            ts.push_back("metaField: " + mongo_quote_string(trimmed(input.meta_field)));
        if (!input.granularity.empty())
            ts.push_back("granularity: " + mongo_quote_string(input.granularity));
        options.push_back("timeseries: { " + join(ts) + " }");
    }
    if (!lib::is_blank(input.validator)) options.push_back("validator: " + trimmed(input.validator));
    const auto name = mongo_quote_string(trimmed(input.name));
    if (options.empty()) return "db.createCollection(" + name + ")";
    return "db.createCollection(" + name + ", { " + join(options) + " })";
}

std::optional<std::string> validate_database_name(std::string_view name) {
    const auto t = trimmed(name);
    if (t.empty()) return i18n::t("admin.mongo_admin_forms.db_name_required");
    for (char c : t)
        if (c == ' ' || c == '"' || c == '$' || c == '.' || c == '/' || c == '\\')
            return i18n::t("admin.mongo_admin_forms.db_name_invalid_chars");
    if (!lib::is_free_of_white_space(t))
        return i18n::t("admin.mongo_admin_forms.db_name_invalid_chars");
    return std::nullopt;
}

std::optional<std::string> validate_collection_name(std::string_view name) {
    const auto t = trimmed(name);
    if (t.empty()) return i18n::t("admin.mongo_admin_forms.collection_name_required");
    if (t.starts_with("system.") || t.find('$') != std::string::npos ||
        t.find('\0') != std::string::npos)
        return i18n::t("admin.mongo_admin_forms.collection_name_invalid");
    return std::nullopt;
}

std::optional<std::string> validate_new_collection(const NewCollectionInput& input) {
    if (auto error = validate_collection_name(input.name)) return error;
    if (input.type == CollectionType::Capped) {
        if (!positive_integer(trimmed(input.capped_size)))
            return i18n::t("admin.mongo_admin_forms.capped_size_required");
        if (!lib::is_blank(input.capped_max) && !positive_integer(trimmed(input.capped_max)))
            return i18n::t("admin.mongo_admin_forms.capped_max_invalid");
    }
    if (input.type == CollectionType::TimeSeries && lib::is_blank(input.time_field))
        return i18n::t("admin.mongo_admin_forms.time_field_required");
    return std::nullopt;
}

}  // namespace velmo::ui::object_ops

/*
 * Turns text typed into a form into a decision, with no widget involved. A typed table name is
 * trimmed and checked, then becomes statements ready for the preview, or for a copy just the new
 * name, which copy_statements later joins with the statements. Bad input comes back as a value:
 * StartInvalid for a start value, an error text for a name.
 */
#include "ui/object_ops/form_models.h"

#include <QString>
#include <charconv>

#include "db/sql/object_statements.h"
#include "lib/fuzzy/search_fold.h"
#include "lib/i18n.h"
#include "lib/white_space.h"
#include "ui/object_ops/table_actions.h"

namespace velmo::ui::object_ops {
namespace {

namespace i18n = lib::i18n;

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

}  // namespace

StartValueInput parse_start_value(std::string_view text) {
    const auto t = lib::trim_white_space(text);
    if (t.empty()) return StartBlank{};
    std::string_view digits = t;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return StartInvalid{};
    for (char c : digits)
        if (c < '0' || c > '9') return StartInvalid{};
    // Parsed with the sign so that the lowest value fits.
    const std::string signed_text = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [end, error] =
        std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
    if (error != std::errc() || end != signed_text.data() + signed_text.size())
        return StartInvalid{};
    return StartValue{value};
}

bool extension_matches(std::string_view query, const db::driver::ExtensionEntry& entry) {
    const auto q = lib::search_fold(lib::trim_white_space(query));
    // A blank query filters nothing out.
    if (q.empty()) return true;
    if (contains(lib::search_fold(entry.name), q)) return true;
    return entry.comment && contains(lib::search_fold(*entry.comment), q);
}

std::string initial_table_name(std::uint8_t mode, const std::string& current) {
    // A copy starts as "orders_copy" for "orders". The other modes start with the current name,
    // which submit_table_name refuses until it is edited.
    return mode == 3 ? current + "_copy" : current;
}

TableNameResult submit_table_name(std::uint8_t mode, const std::string& schema,
                                  std::uint8_t dialect, const std::string& current,
                                  std::string_view typed) {
    const std::string name(lib::trim_white_space(typed));
    if (name.empty()) return std::unexpected(i18n::t("query.table_forms.table_name_required"));
    // The comparison is exact, so changing only the case of a name passes.
    if (name == current) return std::unexpected(i18n::t("query.table_forms.same_table_name"));
    constexpr std::uint8_t kMongo = 255;
    if (mode == 3) {
        if (dialect == kMongo)
            return std::unexpected(i18n::t("query.table_forms.copy_collection_unsupported"));
        return CopyRequest{name};
    }
    if (mode == 2) {
        if (dialect == kMongo)
            return RenameStatements{{{mongo_collection_ref(current) + ".renameCollection(" +
                                          mongo_quote_string(name) + ")",
                                      {}}},
                                    name,
                                    {}};
        auto sql = db::sql::rename_table_statement(dialect, schema, current, name);
        if (!sql) return std::unexpected(sql.error().display());
        return RenameStatements{{*sql}, name, {{"New table name", name}}};
    }
    if (dialect == kMongo)
        return std::unexpected(i18n::t("query.table_forms.rename_view_unsupported"));
    // Modes 0 and 1 end here and differ only in the last argument, which is true for a
    // materialized view.
    auto sql = db::sql::rename_view_statement(dialect, schema, current, name, mode == 1);
    if (!sql) return std::unexpected(sql.error().display());
    return RenameStatements{{*sql}, name, {{"New view name", name}}};
}

RenameStatements copy_statements(std::vector<db::driver::SqlWithParams> statements,
                                 std::string new_name) {
    // Takes its copy of the name before the return moves new_name away.
    std::vector<db::driver::NewName> typed{{"New table name", new_name}};
    return {std::move(statements), std::move(new_name), std::move(typed)};
}

std::vector<std::string> preview_lines(const std::vector<std::string>& statements,
                                       std::string_view terminator) {
    std::vector<std::string> out;
    for (const auto& statement : statements) {
        const std::string text = statement + std::string(terminator);
        std::size_t start = 0;
        while (true) {
            const auto end = text.find('\n', start);
            // For the last line `end` is npos and substr takes the rest. "a\nb" with the
            // terminator ";" gives "a" and "b;".
            out.push_back(text.substr(start, end == std::string::npos ? end : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    return out;
}

}  // namespace velmo::ui::object_ops

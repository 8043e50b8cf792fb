/*
 * Turns column descriptions, CSV header names, policy choices, paths and counts into the defaults,
 * checks and translated texts that the import dialog shows. The functions keep no state between
 * calls. A ColumnMapping ties the column rules together: auto_map_columns builds one slot per
 * table column, and the checks for unmapped columns read it by the same index, so columns and
 * mapping must be passed in the same order. An empty list or nullopt from a check means there is
 * nothing to report.
 */
#include "ui/import_dialog/import_rules.h"

#include <filesystem>

#include "lib/ascii_case.h"
#include "lib/decimal_text.h"
#include "lib/i18n.h"
#include "lib/white_space.h"

namespace velmo::ui::import_dialog {

using lib::i18n::t;

namespace {

// An index past the end counts as unmapped, so a mapping shorter than the column list can be asked
// about any column.
bool is_mapped(const ColumnMapping& mapping, std::size_t i) {
    return i < mapping.size() && mapping[i].has_value();
}

}  // namespace

std::string trimmed(std::string_view text) {
    return std::string(lib::trim_white_space(text));
}

ColumnMapping auto_map_columns(const std::vector<db::driver::ColumnDescription>& columns,
                               const std::vector<std::string>& csv_names, bool has_header) {
    // Slots start empty, so a table column that finds no partner stays unmapped.
    ColumnMapping mapping(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // By position, three table columns and two CSV columns give slots 0 and 1 their own index
        // and leave slot 2 empty.
        if (!has_header) {
            if (i < csv_names.size()) mapping[i] = i;
            continue;
        }
        for (std::size_t k = 0; k < csv_names.size(); ++k) {
            // Only the CSV name is trimmed; the table's name is compared as it is. The break keeps
            // the first match, so with the headers "id" and "ID" a table column "id" takes CSV
            // column 0.
            if (lib::ascii_iequal(trimmed(csv_names[k]), columns[i].name)) {
                mapping[i] = k;
                break;
            }
        }
    }
    return mapping;
}

bool column_is_required(const db::driver::ColumnDescription& column) {
    if (column.nullable || column.default_value) return false;
    // The markers are searched as substrings, since extra can hold other words too, and lowered
    // first because find minds the case.
    const std::string extra = lib::ascii_lower(column.extra);
    // SQL Server fills an IDENTITY column itself and refuses a value for it.
    return extra.find("auto_increment") == std::string::npos &&
           extra.find("identity") == std::string::npos;
}

std::vector<std::string> required_unmapped_columns(
    const std::vector<db::driver::ColumnDescription>& columns, const ColumnMapping& mapping) {
    std::vector<std::string> names;
    // Stops at the shorter list: a column without a slot is not reported here, while
    // key_unmapped_columns counts it as unmapped.
    for (std::size_t i = 0; i < columns.size() && i < mapping.size(); ++i)
        if (!mapping[i] && column_is_required(columns[i])) names.push_back(columns[i].name);
    return names;
}

std::vector<std::string> key_unmapped_columns(
    ConflictPolicy policy, const std::vector<std::string>& key,
    const std::vector<db::driver::ColumnDescription>& columns, const ColumnMapping& mapping) {
    std::vector<std::string> names;
    if (policy == ConflictPolicy::Fail) return names;
    for (const std::string& name : key) {
        // Names must match exactly, case included, and a key name absent from columns is reported
        // as well. With key {a, b} and only a mapped, the result is {b}.
        bool fed = false;
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i].name == name && is_mapped(mapping, i)) fed = true;
        if (!fed) names.push_back(name);
    }
    return names;
}

bool is_generated_column(const db::driver::ColumnDescription& column) {
    const std::string extra = lib::ascii_upper(column.extra);
    // Both words are needed: MySQL also reports DEFAULT_GENERATED for a column with an expression
    // default, and that column does accept values.
    return extra.find("VIRTUAL GENERATED") != std::string::npos ||
           extra.find("STORED GENERATED") != std::string::npos;
}

bool engine_is_transactional(const std::optional<std::string>& engine) {
    return !engine || lib::ascii_iequal(*engine, "InnoDB");
}

std::optional<std::string> new_table_problem(std::string_view table_name,
                                             const std::vector<NewColumnCheck>& columns) {
    if (trimmed(table_name).empty()) return t("admin.import_dialog.new_table_name_required");
    // Columns left out of the new table are dropped before the checks, so a blank or repeated name
    // among them is no problem. The pointers refer into the caller's vector and are used only
    // during this call.
    std::vector<const NewColumnCheck*> included;
    for (const auto& column : columns)
        if (column.include) included.push_back(&column);
    if (included.empty()) return t("admin.import_dialog.select_one_column");
    for (std::size_t i = 0; i < included.size(); ++i) {
        const std::string name = trimmed(included[i]->name);
        if (name.empty()) return t("admin.import_dialog.new_table_column_name_required");
        if (trimmed(included[i]->type).empty())
            return t("admin.import_dialog.new_table_type_required", {{"column", name}});
        // Looking back at earlier columns tests each pair once. "Id" followed by " id " is a
        // duplicate, and the message names the later one, trimmed.
        for (std::size_t k = 0; k < i; ++k)
            if (lib::ascii_iequal(trimmed(included[k]->name), name))
                return t("admin.import_dialog.new_table_duplicate_name", {{"column", name}});
    }
    return std::nullopt;
}

std::string policy_label(ConflictPolicy policy) {
    switch (policy) {
        case ConflictPolicy::Skip:
            return t("admin.import_conflict.skip");
        case ConflictPolicy::Update:
            return t("admin.import_conflict.update");
        case ConflictPolicy::Replace:
            return t("admin.import_conflict.replace");
        // Fail shares the return after the switch, which also gives a label to a value outside the
        // enumerators.
        case ConflictPolicy::Fail:
            break;
    }
    return t("admin.import_conflict.fail");
}

std::string on_error_label(OnErrorChoice choice) {
    return t(choice == OnErrorChoice::SkipAndContinue ? "admin.import_conflict.on_error_skip"
                                                      : "admin.import_conflict.on_error_stop");
}

std::string policy_description(storage::DbKind kind, ConflictPolicy policy) {
    using storage::DbKind;
    // Only Skip and Update vary with the server: SQL Server has its own text for Skip, and these
    // three kinds share one for Update.
    const bool mysql = kind == DbKind::MySql || kind == DbKind::MariaDb || kind == DbKind::TiDb;
    const bool sqlserver = kind == DbKind::SqlServer;
    switch (policy) {
        case ConflictPolicy::Fail:
            return t("admin.import_dialog.conflict_desc_fail");
        case ConflictPolicy::Skip:
            return t(sqlserver ? "admin.import_dialog.conflict_desc_skip_key"
                               : "admin.import_dialog.conflict_desc_skip");
        case ConflictPolicy::Update:
            return t(mysql ? "admin.import_dialog.conflict_desc_update"
                           : "admin.import_dialog.conflict_desc_update_key");
        case ConflictPolicy::Replace:
            return t("admin.import_dialog.conflict_desc_replace");
    }
    return {};
}

std::string on_error_description(OnErrorChoice choice, bool transactional) {
    if (choice == OnErrorChoice::SkipAndContinue)
        return t("admin.import_conflict.on_error_desc_skip");
    return t(transactional ? "admin.import_conflict.on_error_desc_stop_tx"
                           : "admin.import_conflict.on_error_desc_stop_no_tx");
}

std::string confirm_description(bool skip, bool connection_tx, bool engine_tx) {
    // The order decides the text: skipping hides both transaction flags, and a connection without
    // transactions is named before the engine.
    if (skip) return t("admin.import_dialog.confirm_desc_skip");
    if (!connection_tx) return t("admin.import_dialog.confirm_desc_no_tx");
    // A table whose engine keeps no transactions (MyISAM) cannot be rolled back whatever the
    // connection can do.
    if (!engine_tx) return t("admin.import_dialog.confirm_desc_engine_no_tx");
    return t("admin.import_dialog.confirm_desc_tx");
}

std::string cancelled_message(bool rolled_back) {
    return t(rolled_back ? "admin.import_dialog.cancelled_nothing_written"
                         : "admin.import_dialog.cancelled_not_reverted");
}

std::string sentence_join(std::string_view first, std::string_view second) {
    // Trailing white space would hide the closing mark from the ends_with test below.
    first = lib::trim_white_space_end(first);
    if (first.empty()) return std::string(second);
    // A first part that already ends a sentence gets just a space: "Done." and "Next" give "Done.
    // Next". Other endings go through the translated pattern, so each language sets its own joint.
    for (std::string_view stop : {".", "!", "?", "\xe3\x80\x82", "\xef\xbc\x81", "\xef\xbc\x9f"})
        if (first.ends_with(stop)) return std::string(first) + " " + std::string(second);
    return t("admin.import_dialog.sentence_join", {{"first", first}, {"second", second}});
}

std::string size_text(std::uint64_t bytes) {
    return lib::format_byte_size(bytes);
}

std::string display_path(const std::string& path, const std::optional<std::string>& home) {
    if (!home || home->empty()) return path;
    const std::filesystem::path file(path);
    const std::filesystem::path folder(*home);
    auto f = file.begin();
    for (auto h = folder.begin(); h != folder.end(); ++h) {
        if (h->empty()) continue;  // a trailing separator
        if (f == file.end() || *f != *h) return path;
        ++f;
    }
    if (f == file.end()) return "~";
    // Appending to an empty path adds no leading separator, so the rest stays relative and "~/"
    // supplies the slash.
    std::filesystem::path rest;
    for (; f != file.end(); ++f) rest /= *f;
    return "~/" + rest.string();
}

std::string thousands(std::uint64_t value) {
    std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: 1234567 gets one with 6
        // left and one with 3 left, giving 1,234,567. The test on i keeps 123 from starting with a
        // comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace velmo::ui::import_dialog

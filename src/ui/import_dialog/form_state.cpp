/*
 * Turns the import form's plain values into the texts, flags and small structs that the dialog
 * shows. The functions work from their arguments alone and keep nothing between calls; most of the
 * wording comes from translation lookups. Some results are meant to be passed on: the count from
 * `short_rows` goes into the file line and the import button, and the note from `conflict_note`
 * into `policy_reason` and `conflict_line`. In those notes an absent optional means nothing is
 * off, while an empty string means off with no text to show.
 */
#include "ui/import_dialog/form_state.h"

#include <algorithm>

#include "lib/i18n.h"
#include "transfer/display.h"

namespace velmo::ui::import_dialog {

using lib::i18n::t;

std::optional<std::size_t> short_rows(const transfer::csv_import::CsvPreview* preview) {
    // A preview of exactly 100 rows gives none, as more rows may follow it. 99 rows give 99, and a
    // read file without rows gives 0, which is not the same as none.
    if (!preview || preview->rows.size() >= kPreviewRows) return std::nullopt;
    return preview->rows.size();
}

std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\r' || c == '\n')
            out += "\u23ce";
        else
            out += c;
    }
    return out;
}

std::string shown_field(std::string_view text) {
    // The cut comes first, so `one_line` copies only the kept characters, however long the field
    // is.
    return one_line(transfer::display::truncate_chars(text, kShownFieldChars).first);
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

std::string file_meta_text(std::optional<std::size_t> short_rows,
                           std::optional<std::uint64_t> file_size, const std::string& encoding) {
    std::vector<std::string> parts;
    if (short_rows) parts.push_back(t("admin.import_dialog.rows_count", {{"count", *short_rows}}));
    if (file_size) parts.push_back(size_text(*file_size));
    // The encoding is added unconditionally: with neither count nor size the line is the encoding
    // alone, without a separator.
    parts.push_back(encoding);
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : " \u00b7 ") + part;
    return text;
}

std::string import_button_label(std::optional<std::size_t> short_rows) {
    if (short_rows) return t("admin.import_dialog.import_n_rows", {{"count", *short_rows}});
    return t("admin.import_dialog.import");
}

std::optional<std::string> conflict_note(storage::DbKind kind, bool columns_loaded, bool has_key) {
    // Tested before the columns, so these kinds get their note even while the columns are still
    // unread.
    if (kind == storage::DbKind::ClickHouse || kind == storage::DbKind::Redis ||
        kind == storage::DbKind::Valkey)
        return t("admin.import_dialog.conflict_unsupported");
    if (!columns_loaded) return std::string();
    if (!has_key) return t("admin.import_dialog.conflict_no_primary_key");
    return std::nullopt;
}

std::optional<std::string> policy_reason(ConflictPolicy policy, bool locked,
                                         const std::optional<std::string>& note) {
    // The lock comes first because it disables Fail too. Without it Fail has no reason to be off,
    // whatever the note says.
    if (locked) return std::string();
    if (policy != ConflictPolicy::Fail) return note;
    return std::nullopt;
}

std::string clear_note(bool undoable, OnErrorChoice on_error) {
    // Both conditions are needed: with SkipAndContinue the plain text is used even when the import
    // is undoable.
    return t(undoable && on_error == OnErrorChoice::Stop
                 ? "admin.import_dialog.clear_before_import_desc_tx"
                 : "admin.import_dialog.clear_before_import_desc");
}

FooterNote footer_note(const FooterInputs& in) {
    using Kind = FooterNote::Kind;
    // The order is the priority: errors, then problems with the columns, then what transactions
    // can do. Moving a test changes which message hides the others.
    if (in.error) return {Kind::Error, *in.error};
    // When the preview failed too, this message is left out and the later tests decide;
    // `columns_message` points to the preview in that case.
    if (in.new_table && in.new_table_failed && !in.preview_failed)
        return {Kind::Error, in.new_table_failure};
    if (in.new_table && !in.new_table_failed && in.new_table_problem &&
        !in.new_table_problem->empty())
        return {Kind::Warning, *in.new_table_problem};
    if (!in.unmapped_keys.empty())
        return {Kind::Warning, t("admin.import_dialog.conflict_key_unmapped",
                                 {{"columns", joined(in.unmapped_keys)}})};
    if (!in.required_unmapped.empty())
        return {Kind::Warning, t("admin.import_dialog.required_unmapped",
                                 {{"columns", joined(in.required_unmapped)}})};
    if (!in.transactional) return {Kind::Warning, t("admin.import_dialog.clickhouse_no_import_tx")};
    if (!in.engine_transactional)
        return {Kind::Warning, t("admin.import_dialog.engine_no_import_tx")};
    if (in.on_error == OnErrorChoice::SkipAndContinue)
        return {Kind::Info, t("admin.import_conflict.on_error_desc_skip")};
    return {Kind::Info, t("admin.import_dialog.tx_note")};
}

std::string mapped_count_text(std::size_t columns, const ColumnMapping& mapping) {
    std::size_t mapped = 0;
    // Both bounds matter, since the mapping may be shorter or longer than the table. Five columns
    // with a mapping of three entries, one of them empty, give 2 of 5.
    for (std::size_t i = 0; i < columns && i < mapping.size(); ++i)
        if (mapping[i]) ++mapped;
    return t("admin.import_dialog.mapped_count", {{"mapped", mapped}, {"total", columns}});
}

MappingRow mapping_row(const db::driver::ColumnDescription& column,
                       std::optional<std::size_t> entry, const std::vector<std::string>& names,
                       const std::vector<std::string>* first_row) {
    MappingRow row;
    row.missing = !entry && column_is_required(column);
    if (!entry) {
        row.source = t("admin.import_dialog.do_not_import_default");
        return row;
    }
    const std::size_t chosen = *entry;
    // Entries count from 0 and the label from 1: entry 2 with only two names is shown as column 3.
    row.source = chosen < names.size() ? shown_field(names[chosen])
                                       : t("admin.import_dialog.column_n", {{"n", chosen + 1}});
    // The first row can have fewer fields than the header; the example then stays empty.
    if (first_row && chosen < first_row->size()) row.example = shown_field((*first_row)[chosen]);
    return row;
}

std::optional<ColumnsMessage> columns_message(bool preparing, bool failed, bool preview_failed,
                                              const std::string& failure) {
    using Kind = ColumnsMessage::Kind;
    // Preparing wins over a failure flag that is set at the same time.
    if (preparing) return ColumnsMessage{Kind::Reading, t("admin.import_dialog.reading")};
    if (!failed) return std::nullopt;
    if (preview_failed)
        return ColumnsMessage{Kind::SeePreview,
                              t("admin.import_dialog.file_read_failed_see_preview")};
    return ColumnsMessage{Kind::Error, failure};
}

NewColumnControls new_column_controls(bool include, bool nullable, bool primary_key, bool locked,
                                      bool running) {
    const bool frozen = locked || !include;
    NewColumnControls controls;
    // Does not depend on `include`, so a column left out can be taken in again.
    controls.include_enabled = !locked && !running;
    controls.inputs_enabled = !frozen && !running;
    // A primary key shows as not nullable, but the caller's `nullable` is not changed, so the tick
    // returns when the key is removed.
    controls.nullable_checked = nullable && !primary_key;
    controls.nullable_enabled = include && !primary_key && !locked && !running;
    controls.primary_enabled = !frozen && !running;
    return controls;
}

ProgressLine progress_line(bool cancelling, bool undoable, bool skip, std::uint64_t rows,
                           std::uint64_t bytes_read, std::uint64_t file_size) {
    if (cancelling)
        return {t(undoable ? "admin.import_dialog.canceling_and_rolling_back"
                           : "admin.import_dialog.import_canceling_state"),
                std::nullopt};
    ProgressLine line{
        t(skip ? "admin.import_dialog.rows_processed" : "admin.import_dialog.rows_written",
          {{"count", rows}}),
        std::nullopt};
    // Guards the division. The cap keeps the bar short of full when all bytes are read but the run
    // has not ended: 50 of 200 bytes give 0.25, 200 of 200 give 0.99.
    if (file_size > 0)
        line.fraction = static_cast<float>(
            std::min(0.99, static_cast<double>(bytes_read) / static_cast<double>(file_size)));
    return line;
}

std::vector<std::pair<std::string, std::string>> done_figures(ConflictPolicy policy,
                                                              std::uint64_t rows,
                                                              std::uint64_t skipped,
                                                              std::chrono::nanoseconds elapsed,
                                                              const std::string& table) {
    std::vector<std::pair<std::string, std::string>> figures;
    figures.emplace_back(
        t(policy != ConflictPolicy::Fail ? "admin.import_dialog.done_stat_processed"
                                         : "admin.import_dialog.done_stat_rows"),
        thousands(rows));
    // Left out at zero, so the list has three or four entries and the later ones have no fixed
    // index.
    if (skipped)
        figures.emplace_back(t("admin.import_dialog.done_stat_skipped"), thousands(skipped));
    figures.emplace_back(t("admin.import_dialog.done_stat_elapsed"), elapsed_text(elapsed));
    figures.emplace_back(t("admin.import_dialog.done_stat_table"), table);
    return figures;
}

ImportPage import_page(bool running, bool finished) {
    // `finished` is tested first, so it wins if `running` is still set.
    if (finished) return ImportPage::Done;
    return running ? ImportPage::Progress : ImportPage::Form;
}

bool policies_locked(bool running, bool structure_failed) {
    return running || structure_failed;
}

std::string conflict_line(storage::DbKind kind, ConflictPolicy policy,
                          const std::optional<std::string>& note) {
    // An empty note still counts as a note: the line stays blank instead of describing the policy.
    return note ? *note : policy_description(kind, policy);
}

bool new_table_locked(const std::optional<std::string>& created, const std::string& shown_name) {
    // The match is exact, so showing another name unlocks the columns and showing the created name
    // again locks them.
    return created && *created == shown_name;
}

}  // namespace velmo::ui::import_dialog

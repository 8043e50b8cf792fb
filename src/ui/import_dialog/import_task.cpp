/*
 * Runs one import from opening the connection to the final outcome: it creates the table if asked,
 * streams the CSV rows into the driver and words any failure. Each step returns early on failure,
 * with the outcome in result.value. Progress and cancellation pass through objects that the
 * request points to. After a refused NULL the file may be read a second time, to see whether empty
 * fields explain it.
 */
#include "ui/import_dialog/import_task.h"

#include <numeric>
#include <optional>

#include "db/driver/driver.h"
#include "lib/i18n.h"
#include "transfer/csv_import/read_ahead.h"
#include "ui/import_dialog/import_dialog.h"

namespace velmo::ui::import_dialog {

using db::driver::DbError;
using db::driver::DbErrorKind;
using lib::i18n::t;

namespace {

// Whether the file holds an empty field that the import reads as NULL in a mapped column the
// server may have refused a NULL in: the one its report names, or any where it does not say
// which. Read again with only that rule, every NULL is one.
bool has_empty_field_read_as_null(const ImportRequest& request, const DbError& error) {
    // Holds positions in request.columns, which are also used as field positions in each row read
    // below.
    std::vector<std::size_t> refused;
    bool unsaid = false;
    for (std::size_t i = 0; i < request.columns.size(); ++i) {
        const std::optional<bool> named = error.not_null_refused(request.table, request.columns[i]);
        unsaid = unsaid || !named;
        if (named.value_or(false)) refused.push_back(i);
    }
    // One column the error cannot judge widens the search to all of them. The positions are
    // rewritten from 0, so those already collected do not appear twice.
    if (unsaid) {
        refused.resize(request.columns.size());
        std::iota(refused.begin(), refused.end(), std::size_t{0});
    }
    if (refused.empty()) return false;
    // Works on a copy, so the request keeps its options. With the null text still read as NULL,
    // such a field would be mistaken for an empty one.
    auto options = request.options;
    options.null_text_as_null = false;
    // The import has already consumed its own reader, so the file is opened afresh, with nullptr
    // in place of the request's byte counter.
    auto rows = transfer::csv_import::open_rows(request.path, options, request.sources,
                                                request.kinds, nullptr);
    if (!rows) return false;
    while (true) {
        auto row = rows->next();
        if (!row) {
            // A malformed record is passed over and the search goes on; any other read error ends
            // it without a finding.
            if (row.error().kind() == DbErrorKind::InvalidData) continue;
            return false;
        }
        const std::optional<transfer::csv_import::Row>& record = *row;
        if (!record) return false;
        for (const std::size_t i : refused)
            if (i < record->size() && (*record)[i].is_null()) return true;
    }
}

}  // namespace

bool empty_as_null_likely_refused(const ImportRequest& request, const DbError& error) {
    // The cheap tests come first, so the file is read again only for a NOT NULL violation with the
    // option on.
    return request.options.empty_as_null && error.not_null_violation() &&
           has_empty_field_read_as_null(request, error);
}

TaskResult import_task(const ImportRequest& request) {
    TaskResult result;
    auto driver = request.opener();
    if (!driver) {
        result.value = driver.error();
        return result;
    }
    // Runs before the first create statement, so a refused name leaves no table behind.
    if (auto kept = db::driver::check_new_names(**driver, request.new_names); !kept) {
        result.value =
            t("admin.import_dialog.create_table_failed", {{"error", kept.error().display()}});
        return result;
    }
    for (const std::string& statement : request.create_statements) {
        auto created = (*driver)->execute(request.schema, statement, 0);
        if (!created) {
            result.value = t("admin.import_dialog.create_table_failed",
                             {{"error", created.error().display()}});
            return result;
        }
    }
    // Also set when there were no statements to run; every return from here on carries it.
    result.table_created = true;
    auto rows = transfer::csv_import::open_rows(request.path, request.options, request.sources,
                                                request.kinds, request.bytes_read);
    if (!rows) {
        result.value = rows.error();
        return result;
    }
    // The callback holds its own copy of this pointer, and store replaces the count with the
    // driver's running figure instead of adding to it.
    const auto counter = request.rows_done;
    auto imported = (*driver)->import_rows(
        request.schema, request.table, request.columns,
        transfer::csv_import::import_source(std::move(*rows), (*driver)->dialect()),
        request.import_options, [counter](std::uint64_t processed) { counter->store(processed); },
        *request.cancel);
    if (imported) {
        result.value = std::move(*imported);
        return result;
    }
    const DbError& error = imported.error();
    if (error.is_cancelled()) {
        // An empty string stands for a cancelled run, which gets no failure text.
        result.value = std::string();
        return result;
    }
    // The detail is wrapped from the inside out: the driver's text, then the batch note, then the
    // empty-field hint, and last whether the rows were rolled back.
    std::string detail = error.display();
    if (error.kind() == DbErrorKind::WriteRows)
        detail = t("admin.import_dialog.batch_failed_detail", {{"error", detail}});
    // Where an empty field was read as NULL it is the likely NULL: the option is named.
    if (empty_as_null_likely_refused(request, error))
        detail = t("admin.import_dialog.not_null_empty_field",
                   {{"error", detail}, {"option", t("admin.import_dialog.empty_as_null")}});
    // The rolled-back form ends the detail with its own full stop.
    if (request.undoable && detail.ends_with('.')) detail.pop_back();
    result.value = request.undoable
                       ? t("admin.import_dialog.failure_rolled_back", {{"detail", detail}})
                       : t("admin.import_dialog.failure_not_reverted", {{"detail", detail}});
    return result;
}

}  // namespace velmo::ui::import_dialog

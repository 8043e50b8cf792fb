/*
 * Creates the sample database file and its connection record on a background task, then hands the
 * record to the caller's hooks and asks them to connect. open_sample_database is the entry point,
 * and an atomic flag keeps a second run from starting while one is under way.
 * create_sample_database does the blocking work and reports failures as text, which the completion
 * callback passes on.
 */
#include "ui/welcome/sample/sample_database.h"

#include <QApplication>
#include <atomic>
#include <chrono>

#include "db/sample/sample_database.h"
#include "lib/i18n.h"
#include "storage/connection_manager.h"
#include "ui/kit/background_task.h"

namespace velmo::ui::welcome::sample {
namespace {

// Set when a run is accepted and cleared in its completion callback, whether the run worked or
// not.
std::atomic<bool> g_in_progress{false};

}  // namespace

std::filesystem::path sample_path(const std::filesystem::path& connection_file) {
    auto folder = connection_file.parent_path();
    // A bare file name has no parent, so the sample then goes under the current directory.
    if (folder.empty()) folder = ".";
    return folder / "samples" / "velmo-sample.sqlite";
}

db::sample::CalendarDate today_utc() {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    // The sample's own calendar gives the civil date of the day ("YYYY-MM-DD hh:mm:ss").
    const std::string text = db::sample::format_date_time(seconds > 0 ? seconds : 0);
    // The fields sit at fixed positions: "2024-03-09 00:00:00" gives 2024, 3 and 9.
    db::sample::CalendarDate date;
    date.year = std::stoi(text.substr(0, 4));
    date.month = static_cast<unsigned>(std::stoi(text.substr(5, 2)));
    date.day = static_cast<unsigned>(std::stoi(text.substr(8, 2)));
    return date;
}

// An existing record keeps its own name and path, and an existing file is left as it is; only what
// is absent gets made.
std::expected<storage::StoredConnectionConfig, std::string> create_sample_database(
    storage::ConnectionManager& manager, const std::string& name, db::sample::CalendarDate today) {
    auto found = storage::find_connection(manager, kSampleId);
    if (!found) return std::unexpected(found.error().display());
    const bool is_new = !found->has_value();
    storage::StoredConnectionConfig record;
    if (is_new) {
        record.id = kSampleId;
        record.name = name;
        record.kind = storage::DbKind::Sqlite;
        record.path = sample_path(manager.path());
    } else {
        record = std::move(**found);
    }
    if (record.path) {
        std::error_code ec;
        (void)std::filesystem::status(*record.path, ec);
        if (ec || !std::filesystem::exists(*record.path, ec)) {
            // A folder that cannot be made is an I/O failure of the connection, like the rename.
            if (const auto parent = record.path->parent_path(); !parent.empty()) {
                // The error code is tested rather than the result, which is also false when the
                // folder already exists.
                std::filesystem::create_directories(parent, ec);
                if (ec)
                    return std::unexpected(db::driver::DbError::connection(ec.message()).display());
            }
            if (auto written = db::sample::write_sample_schema(*record.path, today); !written)
                return std::unexpected(written.error().display());
        }
    }
    // Saved only after the file is in place, so a failed write leaves no new record behind.
    if (is_new) {
        if (auto saved = manager.save_connection(record, std::nullopt); !saved)
            return std::unexpected(saved.error().display());
    }
    return record;
}

bool sample_in_progress() {
    return g_in_progress.load();
}

bool open_sample_database(std::shared_ptr<storage::ConnectionManager> manager,
                          QPointer<QWidget> origin, SampleHooks hooks,
                          std::function<void()> finished) {
    // Testing and setting in one atomic step means two callers cannot both get through; the loser
    // gets false and none of its callbacks run.
    if (g_in_progress.exchange(true)) return false;
    const std::string name = lib::i18n::t("connection.sample.name");
    const auto today = today_utc();
    kit::run_in_background(
        QApplication::instance(),
        [manager, name, today] { return create_sample_database(*manager, name, today); },
        [origin, hooks = std::move(hooks), finished = std::move(finished)](
            std::expected<storage::StoredConnectionConfig, std::string> result) {
            // Cleared first, so that a failed attempt can be retried at once.
            g_in_progress = false;
            // Runs on success and failure alike, at a point where sample_in_progress() already
            // reports false for this run.
            if (finished) finished();
            if (!result) {
                // The widget may have been destroyed during the work; the QPointer is then null
                // and no failure is shown.
                if (origin && hooks.notify_failed)
                    hooks.notify_failed(origin, QString::fromStdString(
                                                    lib::i18n::t("connection.sample.create_failed",
                                                                 {{"reason", result.error()}})));
                return;
            }
            // The record is handed over before connecting, because the connect hook receives only
            // the id.
            if (hooks.add_if_missing) hooks.add_if_missing(std::move(*result));
            if (hooks.connect) hooks.connect(kSampleId, origin);
        });
    return true;
}

}  // namespace velmo::ui::welcome::sample

#pragma once

// The sample database the welcome window offers: an ordinary stored SQLite connection with the
// fixed id "velmo-sample" whose file "velmo-sample.sqlite" lies in the folder "samples" beside the
// connection file. Opening it reuses the stored record and rebuilds the file only when it is gone.

#include <QPointer>
#include <QWidget>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "db/sample/sample_generator.h"
#include "storage/connection_record.h"

namespace velmo::storage {
class ConnectionManager;
}

namespace velmo::ui::welcome::sample {

inline constexpr const char* kSampleId = "velmo-sample";

// "<folder of connections.json or .>/samples/velmo-sample.sqlite".
std::filesystem::path sample_path(const std::filesystem::path& connection_file);

// Finds or builds the record, writes the file when it cannot be examined, stores a new record.
// Blocking; the failure is the text shown after "Couldn't create the sample database: ".
std::expected<storage::StoredConnectionConfig, std::string> create_sample_database(
    storage::ConnectionManager& manager, const std::string& name, db::sample::CalendarDate today);

// Today's date in UTC (1970-01-01 when the clock is before the epoch).
db::sample::CalendarDate today_utc();

// What a request ends with, on the UI thread.
struct SampleHooks {
    // The record to add to the connection list when it has no "velmo-sample" yet.
    std::function<void(storage::StoredConnectionConfig record)> add_if_missing;
    std::function<void(const std::string& id, QWidget* origin)> connect;
    std::function<void(QWidget* origin, const QString& text)> notify_failed;
};

// The request: ignored while another one runs (one process-wide flag). `finished` runs on the UI
// thread when the background work has ended, before any notice or connect. False when ignored.
bool open_sample_database(std::shared_ptr<storage::ConnectionManager> manager,
                          QPointer<QWidget> origin, SampleHooks hooks,
                          std::function<void()> finished);

// True while a request runs.
bool sample_in_progress();

}  // namespace velmo::ui::welcome::sample

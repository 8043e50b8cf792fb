#pragma once

// The sample database the welcome window offers: a SQLite file with five tables, four indexes and
// two views, filled by the seeded generator. Written beside the target under a temporary name and
// renamed into place, so the target is never left half written.

#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>

#include "db/driver/db_error.h"
#include "db/sample/sample_generator.h"

struct sqlite3;

namespace velmo::db::sample {

// The schema script, run as one batch; SQLite keeps its layout in the stored definitions.
std::string_view sample_schema_script();

// "." + the target's file name + ".tmp", beside the target.
std::filesystem::path sample_temporary_path(const std::filesystem::path& target);

// Writes the whole sample file for the creation date; on failure the target is as it was and
// no temporary file remains.
std::expected<void, driver::DbError> write_sample_schema(const std::filesystem::path& target,
                                                         CalendarDate created);

// The same with another row filler in place of insert_sample_rows (the rows are the only part
// that varies; a filler that fails shows the clean-up).
using SampleRowFiller = std::function<std::expected<void, driver::DbError>(
    sqlite3* db, SampleGenerator& generator, std::int64_t base_day)>;
std::expected<void, driver::DbError> write_sample_schema(const std::filesystem::path& target,
                                                         CalendarDate created,
                                                         const SampleRowFiller& fill);

}  // namespace velmo::db::sample

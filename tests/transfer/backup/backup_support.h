#pragma once

// What the backup and restore tests share: running a backup job into a file, restoring a file,
// and reading a table's rows back as text to compare two databases.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "db/driver/driver.h"
#include "transfer/backup/backup_job.h"
#include "transfer/backup/restore_runner.h"

namespace velmo::transfer::backup::testing {

inline DriverGetter getter_of(std::shared_ptr<db::driver::Driver> driver) {
    return [driver]() -> std::expected<std::shared_ptr<db::driver::Driver>, std::string> {
        return driver;
    };
}

inline BackupJobResult back_up(
    std::shared_ptr<db::driver::Driver> driver, const std::filesystem::path& target,
    const std::string& database, BackupOptions options,
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false)) {
    BackupJobInputs inputs;
    inputs.target = target;
    inputs.database = database;
    inputs.options = std::move(options);
    inputs.driver = getter_of(std::move(driver));
    inputs.cancel = std::move(cancel);
    inputs.progress = std::make_shared<BackupProgress>();
    return run_backup_job(inputs);
}

inline std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The script with the token of its first and last lines taken out, for comparing its frame.
inline std::string without_end_token(std::string text) {
    static const std::regex token("(End of Velmo backup) [0-9a-f]{32}\n");
    return std::regex_replace(text, token, "$1\n");
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string failure_of(const BackupJobResult& result) {
    if (const auto* failed = std::get_if<job_end::Failed>(&result)) return failed->message;
    if (std::holds_alternative<job_end::Cancelled>(result)) return "cancelled";
    return {};
}

inline RestoreRunResult restore(std::shared_ptr<db::driver::Driver> driver,
                                const std::filesystem::path& file,
                                std::optional<std::string> target,
                                RestoreErrorPolicy policy = RestoreErrorPolicy::Stop) {
    RestoreProgress progress;
    auto result = open_restore_file(getter_of(std::move(driver)), file, target, policy, progress);
    EXPECT_TRUE(result) << (result ? "" : result.error());
    if (!result) return {run_end::ReadError{result.error()}, {}, 0, {}};
    EXPECT_FALSE(progress.cancel_copy()) << "the cancel slot is emptied when the loop returns";
    return std::move(*result);
}

inline std::string end_text(const RestoreRunResult& result) {
    if (std::holds_alternative<run_end::Finished>(result.end)) return "finished";
    return run_end_text(result);
}

// Every row of the query, each cell as its literal, one line per row.
inline std::string rows_text(const db::driver::Driver& driver,
                             const std::optional<std::string>& schema, const std::string& sql) {
    auto result = driver.execute(schema, sql, 100000);
    if (!result) return "error: " + result.error().display();
    const auto* rows = result->first_rows();
    if (!rows) return "no rows";
    std::string text;
    for (std::size_t r = 0; r < rows->row_count(); ++r) {
        for (std::size_t c = 0; c < rows->column_count(); ++c) {
            const auto& cell = rows->cell(r, c);
            if (c > 0) text += " | ";
            if (cell.is_null())
                text += "NULL";
            else if (cell.kind() == db::driver::CellKind::Int)
                text += std::to_string(cell.as_int());
            else if (cell.kind() == db::driver::CellKind::UInt)
                text += std::to_string(cell.as_uint());
            else if (cell.kind() == db::driver::CellKind::Float)
                text += std::to_string(cell.as_float());
            else
                text += std::string(cell.payload());
        }
        text += "\n";
    }
    return text;
}

// A script whose DELETE holds a NUL before its WHERE, restored into `table` (one integer column
// id holding 1, 2 and 3) under both error policies: a server that read the statement as a C
// string would delete every row. The statement is refused naming its line, the statement before
// it has run and nothing after it has.
inline void expect_nul_statement_refused(std::shared_ptr<db::driver::Driver> driver,
                                         const std::filesystem::path& folder,
                                         const std::optional<std::string>& target,
                                         const std::string& table,
                                         const std::function<void()>& refill) {
    using namespace std::string_literals;
    const auto script = folder / "nul.sql";
    write_file(script, "INSERT INTO "s + table + " (id) VALUES (4);\n\nDELETE FROM " + table +
                           "\0 WHERE id = 2;\nINSERT INTO "s + table + " (id) VALUES (5);\n");
    for (const auto policy : {RestoreErrorPolicy::Stop, RestoreErrorPolicy::SkipAndContinue}) {
        refill();
        const auto result = restore(driver, script, target, policy);
        EXPECT_TRUE(std::holds_alternative<run_end::ReadError>(result.end)) << end_text(result);
        EXPECT_EQ(result.executed, 1u);
        EXPECT_EQ(run_end_text(result),
                  "Line 3: the statement holds a NUL byte, which would cut it short; nothing from "
                  "there on was run\nExecuted the first 1 statements");
        EXPECT_EQ(rows_text(*driver, target, "SELECT id FROM " + table + " ORDER BY id"),
                  "1\n2\n3\n4\n");
    }
}

}  // namespace velmo::transfer::backup::testing

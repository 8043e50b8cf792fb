/*
 * Streams the comments file of a backup folder through a statement reader and hands each statement
 * to the caller's callback, one at a time. A read error, a reader error and a callback error all
 * end the run as a DbError.
 */
#include "db/sql/comments_script.h"

#include <cerrno>
#include <memory>

#include "db/sql_split/statement_reader.h"
#include "lib/file_io.h"

namespace velmo::restore {
namespace {

constexpr const char* comments_file = "comments.sql";
constexpr std::uint8_t duckdb_dialect = 3;
constexpr std::size_t statement_limit = std::size_t{64} * 1024 * 1024;

}  // namespace

std::expected<void, db::driver::DbError> run_comments_script(
    const std::filesystem::path& folder, const StatementCallback& run_statement) {
    const std::filesystem::path path = folder / comments_file;
    const auto failed = [](const std::string& why) {
        return std::unexpected(db::driver::DbError::invalid_data(std::string("failed to read ") +
                                                                 comments_file + ": " + why));
    };
    auto source = db::sql_split::open_script_file(path);
    if (!source) {
        const auto& error = source.error();
        // Only a missing file counts as nothing to do; a path that is no regular file, or one that
        // cannot be opened, is an error.
        if (!error.not_regular && error.code.value() == ENOENT) return {};
        return failed(error.code ? error.code.message() : "not a regular file");
    }
    db::sql_split::StatementReader reader(std::move(*source), duckdb_dialect, ";", statement_limit);
    while (true) {
        auto statement = reader.next();
        if (!statement)
            return std::unexpected(db::driver::DbError::invalid_data(statement.error()));
        const auto& text = *statement;
        // An empty optional is the reader's end of script, distinct from the error tested above.
        if (!text) return {};
        if (auto ran = run_statement(*text); !ran) return std::unexpected(ran.error());
    }
}

}  // namespace velmo::restore

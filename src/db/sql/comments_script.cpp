#include "db/sql/comments_script.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "db/sql_split/statement_reader.h"
#include "lib/file_io.h"

namespace velmo::restore {
namespace {

constexpr const char* comments_file = "comments.sql";
constexpr std::uint8_t duckdb_dialect = 3;
constexpr std::size_t read_buffer_bytes = 8192;
constexpr std::size_t statement_limit = 64 * 1024 * 1024;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::expected<void, db::driver::DbError> run_comments_script(
    const std::filesystem::path& folder, const StatementCallback& run_statement) {
    const std::filesystem::path path = folder / comments_file;
    const auto failed = [](const std::string& why) {
        return std::unexpected(db::driver::DbError::invalid_data(std::string("failed to read ") +
                                                                 comments_file + ": " + why));
    };
    const auto opened = lib::open_regular_file(path);
    if (!opened) {
        const auto& error = opened.error();
        if (!error.not_regular && error.code.value() == ENOENT) return {};
        return failed(error.code ? error.code.message() : "not a regular file");
    }
    std::unique_ptr<std::FILE, FileCloser> file(::fdopen(*opened, "rb"));
    if (!file) {
        const int error = errno;
        ::close(*opened);
        return failed(std::strerror(error));
    }
    std::setvbuf(file.get(), nullptr, _IOFBF, read_buffer_bytes);

    db::sql_split::StatementReader reader(
        std::make_unique<db::sql_split::FileByteSource>(file.get()), duckdb_dialect, ";",
        statement_limit);
    while (true) {
        auto statement = reader.next();
        if (!statement)
            return std::unexpected(db::driver::DbError::invalid_data(statement.error()));
        if (!*statement) return {};
        if (auto ran = run_statement(**statement); !ran) return std::unexpected(ran.error());
    }
}

}  // namespace velmo::restore

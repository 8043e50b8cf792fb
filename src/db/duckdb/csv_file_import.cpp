#include "db/duckdb/csv_file_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "db/duckdb/connection.h"
#include "db/duckdb/statement_runner.h"
#include "db/duckdb/table_description.h"
#include "db/sql/quoting.h"

namespace velmo::db::duckdb {

namespace {

// The scan's reading of the file, block by block (a mapping would fault if the file shrank).
class FileBlocks {
  public:
    explicit FileBlocks(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        struct stat info {};
        if (fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode))
            size_ = static_cast<std::uint64_t>(info.st_size);
    }
    FileBlocks(const FileBlocks&) = delete;
    FileBlocks& operator=(const FileBlocks&) = delete;
    ~FileBlocks() {
        if (fd_ >= 0) ::close(fd_);
    }

    std::uint64_t size() const { return size_; }
    // The next block; empty at the end, none on a read failure.
    std::optional<std::string_view> next() {
        for (;;) {
            const ssize_t got = ::read(fd_, block_.data(), block_.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return std::nullopt;
            return std::string_view(block_.data(), static_cast<std::size_t>(got));
        }
    }

  private:
    int fd_;
    std::uint64_t size_ = 0;
    std::vector<char> block_ = std::vector<char>(std::size_t{1} << 20);
};

// The positions of `c` in [begin, end), one call each.
template <typename Visit>
void each_byte(const char* begin, const char* end, char c, Visit visit) {
    for (const char* at = begin; at < end;) {
        const void* found = std::memchr(at, c, static_cast<std::size_t>(end - at));
        if (!found) return;
        at = static_cast<const char*>(found);
        visit(at);
        ++at;
    }
}

// The first `c` in [at, end), or `end`.
const char* next_byte(const char* at, const char* end, char c) {
    const void* found = std::memchr(at, c, static_cast<std::size_t>(end - at));
    return found ? static_cast<const char*>(found) : end;
}

// A path that the engine opens as the file it names: no glob, no home folder, no protocol.
bool plain_path(const std::string& path) {
    return !path.empty() && path.find_first_of("*?[]{}") == std::string::npos &&
           path.front() != '~' && path.find("://") == std::string::npos;
}

// While the statement runs: the stop turned into an interrupt, and the engine's progress told
// about every tenth of a second as bytes read and rows written (the rows estimated from the lines).
class Watch {
  public:
    Watch(duckdb_connection connection, const CsvFileScan& scan,
          const driver::CsvFileOrigin& origin, const driver::ImportProgress& progress,
          const std::atomic<bool>& cancel)
        : thread_([this, connection, scan, &origin, &progress, &cancel] {
              std::unique_lock lock(mutex_);
              const std::uint64_t header = origin.has_header ? 1 : 0;
              const std::uint64_t records = scan.lines > header ? scan.lines - header : 0;
              do {
                  if (cancel.load()) {
                      duckdb_interrupt(connection);
                      continue;
                  }
                  const duckdb_query_progress_type now = duckdb_query_progress(connection);
                  if (now.percentage < 0) continue;
                  const double part = std::min(now.percentage, 99.0) / 100.0;
                  if (origin.bytes_read)
                      origin.bytes_read->store(
                          static_cast<std::uint64_t>(part * static_cast<double>(scan.size)));
                  if (progress)
                      progress(static_cast<std::uint64_t>(part * static_cast<double>(records)));
              } while (
                  !wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; }));
          }) {}
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;  // last: it starts once the rest is made
};

// Whether the rows get what the batches give them, one after the other in the file's order: no
// column left to its default calls a function (a sequence's next value above all), which the
// engine's threads would call in an order of their own; the time of the transaction is the same
// in any order.
bool defaults_in_file_order(duckdb_connection connection, const std::string& schema,
                            const std::string& table, const std::vector<std::string>& columns) {
    const auto described = read_table_columns(connection, schema, table);
    if (!described) return false;
    return std::ranges::none_of(described->columns, [&](const driver::ColumnDescription& column) {
        if (std::ranges::find(columns, column.name) != columns.end() || !column.default_value)
            return false;
        const std::string& value = *column.default_value;
        return value.find('(') != std::string::npos && value != "now()" && value != "today()";
    });
}

}  // namespace

std::optional<CsvFileScan> scan_csv_file(const std::string& path, const std::atomic<bool>* stop) {
    FileBlocks file(path);
    if (file.size() == 0) return std::nullopt;
    std::uint64_t pairs = 0, lone_cr = 0, lone_lf = 0, read = 0;
    // The line breaks outside quotes that end records, a blank line's ending none (a quote opens
    // or closes a quoted value, "" inside one doing both).
    std::uint64_t lf_outside = 0, cr_outside = 0;
    bool in_quotes = false;
    char before1 = 0, before2 = 0;  // the last two bytes before the block
    bool first = true;
    char last = '\n';  // the byte before the block
    for (;;) {
        if (stop && stop->load()) return std::nullopt;
        const auto got = file.next();
        if (!got) return std::nullopt;
        std::string_view block = *got;
        if (block.empty()) break;
        read += block.size();
        const bool cr_before = last == '\r';
        if (first) {
            first = false;
            if (block.starts_with("\xEF\xBB\xBF")) {
                block.remove_prefix(3);
            } else if (block.starts_with("\xFE\xFF") || block.starts_with("\xFF\xFE")) {
                return std::nullopt;
            }
            if (block.empty() || block.front() == '\r' || block.front() == '\n')
                return std::nullopt;
        }
        const char* begin = block.data();
        const char* end = begin + block.size();
        if (std::memchr(begin, '\0', block.size())) return std::nullopt;
        // A quote beside a space, this block's bytes read with the one before it.
        if ((last == '"' && *begin == ' ') || (last == ' ' && *begin == '"')) return std::nullopt;
        bool spaced_quote = false;
        each_byte(begin, end, '"', [&](const char* at) {
            spaced_quote =
                spaced_quote || (at > begin && at[-1] == ' ') || (at + 1 < end && at[1] == ' ');
        });
        if (spaced_quote) return std::nullopt;
        if (cr_before && *begin != '\n') ++lone_cr;
        each_byte(begin, end, '\r', [&](const char* at) {
            if (at + 1 == end) return;  // judged with the next block
            if (at[1] == '\n') {
                ++pairs;
            } else {
                ++lone_cr;
            }
        });
        each_byte(begin, end, '\n', [&](const char* at) {
            const bool paired = at > begin ? at[-1] == '\r' : cr_before;
            if (paired && at == begin) ++pairs;
            if (!paired) ++lone_lf;
        });
        // The byte `back` (1 or 2) before `at`, from the block before where `at` is near the start.
        const auto byte_before = [&](const char* at, std::ptrdiff_t back) {
            if (at - begin >= back) return at[-back];
            return back - (at - begin) == 1 ? before1 : before2;
        };
        const char* quote = next_byte(begin, end, '"');
        const char* lf = next_byte(begin, end, '\n');
        const char* cr = next_byte(begin, end, '\r');
        for (;;) {
            const char* at = std::min({quote, lf, cr});
            if (at == end) break;
            if (at == quote) {
                in_quotes = !in_quotes;
                quote = next_byte(at + 1, end, '"');
            } else if (at == lf) {
                const char b1 = byte_before(at, 1);
                const bool blank = b1 == '\n' || (b1 == '\r' && byte_before(at, 2) == '\n');
                lf_outside += in_quotes || blank ? 0 : 1;
                lf = next_byte(at + 1, end, '\n');
            } else {
                cr_outside += in_quotes || byte_before(at, 1) == '\r' ? 0 : 1;
                cr = next_byte(at + 1, end, '\r');
            }
        }
        before2 = block.size() > 1 ? end[-2] : before1;
        before1 = end[-1];
        last = end[-1];
    }
    if (last == '\r') ++lone_cr;
    if ((pairs > 0) + (lone_cr > 0) + (lone_lf > 0) > 1) return std::nullopt;
    const bool open_last = last != '\n' && last != '\r';
    // A quote left open (a quote inside an unquoted value) leaves every line break counted.
    const std::uint64_t breaks =
        in_quotes ? pairs + lone_cr + lone_lf : (lone_cr > 0 ? cr_outside : lf_outside);
    return CsvFileScan{read, breaks + (open_last ? 1 : 0)};
}

std::optional<std::string> read_csv_call(const driver::CsvFileOrigin& origin) {
    const char d = origin.delimiter;
    // A space would meet the trimming around quoted values; the rest cannot delimit plain fields.
    if (d == '"' || d == ' ' || d == '\r' || d == '\n' || (d != '\t' && (d < 0x21 || d > 0x7E)))
        return std::nullopt;
    std::string columns;
    for (std::size_t i = 1; i <= origin.width; ++i)
        columns += (i > 1 ? ", 'c" : "'c") + std::to_string(i) + "': 'VARCHAR'";
    // A line break never stands in an unquoted field: the null text of a reading with no NULLs.
    std::vector<std::string> nulls;
    if (origin.null_text_as_null) nulls.emplace_back("NULL");
    if (origin.empty_as_null) nulls.emplace_back("");
    if (nulls.empty()) nulls.emplace_back("\n");
    std::string null_list;
    for (const std::string& text : nulls)
        null_list += (null_list.empty() ? "" : ", ") + sql::quote_string_literal(text);
    return "read_csv(" + sql::quote_string_literal(origin.path) + ", columns = {" + columns +
           "}, header = " + (origin.has_header ? "true" : "false") +
           ", auto_detect = false, delim = " + sql::quote_string_literal(std::string(1, d)) +
           ", quote = '\"', escape = '\"', nullstr = [" + null_list +
           "], allow_quoted_nulls = false, strict_mode = true, null_padding = false, "
           "ignore_errors = false, skip = 0, comment = '', compression = 'none', "
           "encoding = 'utf-8', hive_partitioning = false)";
}

std::optional<DbResult<driver::ImportSummary>> import_csv_file(
    duckdb_connection connection, const std::string& schema, const std::string& table,
    const std::vector<std::string>& columns,
    const std::vector<std::optional<std::string>>& read_types, const driver::CsvFileOrigin& origin,
    const driver::ImportOptions& options, const driver::ImportProgress& progress,
    const std::atomic<bool>& cancel) {
    if (options.skip_failed_rows || !options.conflict.is_plain_insert() || origin.width < 2 ||
        columns.size() != origin.sources.size() || !plain_path(origin.path))
        return std::nullopt;
    if (std::ranges::any_of(origin.sources, [&](std::size_t s) { return s >= origin.width; }))
        return std::nullopt;
    auto reading = read_csv_call(origin);
    if (!reading) return std::nullopt;
    if (!defaults_in_file_order(connection, schema, table, columns)) return std::nullopt;
    // The scan reads the whole file: a stop meanwhile is heard at its next block.
    const auto scan = scan_csv_file(origin.path, &cancel);
    if (cancel.load()) return std::unexpected(DbError::cancelled());
    if (!scan) return std::nullopt;

    std::string insert =
        "INSERT INTO " + sql::qualified_name(driver::kDialectDuckDb, schema, table) + " (";
    std::string select;
    const std::optional<std::string> kNoCast;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        insert += (i ? ", " : "") + sql::quote_ident(driver::kDialectDuckDb, columns[i]);
        const std::string field = "c" + std::to_string(origin.sources[i] + 1);
        const std::optional<std::string>& cast = i < read_types.size() ? read_types[i] : kNoCast;
        select += (i ? ", " : "") + (cast ? "CAST(" + field + " AS " + *cast + ")" : field);
    }
    insert += ") SELECT " + select + " FROM " + *reading;

    // The engine's progress, kept quiet (this connection is the import's own).
    if (!run_batch(connection,
                   "SET enable_progress_bar = true; SET enable_progress_bar_print = false"))
        return std::nullopt;
    if (!run_batch(connection, "BEGIN TRANSACTION")) return std::nullopt;
    const std::uint64_t bytes_before = origin.bytes_read ? origin.bytes_read->load() : 0;
    const auto undo = [&]() -> std::optional<DbResult<driver::ImportSummary>> {
        (void)run_batch(connection, "ROLLBACK");
        // What the engine's reading told is taken back: the batches tell their own.
        if (origin.bytes_read) origin.bytes_read->store(bytes_before);
        if (progress) progress(0);
        if (cancel.load()) return std::unexpected(DbError::cancelled());
        return std::nullopt;
    };
    if (options.empty_first) {
        if (!execute_stmt(
                connection,
                {"DELETE FROM " + sql::qualified_name(driver::kDialectDuckDb, schema, table), {}}))
            return undo();
    }
    const auto written = [&] {
        const Watch watch(connection, *scan, origin, progress, cancel);
        return execute_stmt(connection, {insert, {}});
    }();
    if (!written || cancel.load() || !run_batch(connection, "COMMIT")) return undo();
    if (origin.bytes_read) origin.bytes_read->store(scan->size);
    if (progress) progress(*written);
    driver::ImportSummary summary;
    summary.written = *written;
    return summary;
}

}  // namespace velmo::db::duckdb

/*
 * Sends batches of rows to the server through LOAD DATA LOCAL INFILE, with the rows in memory
 * standing in for the file. LocalLoad::write sets a savepoint and runs the statement; while that
 * call lasts, the client library calls back into LocalLoadSource, which turns the rows into lines
 * piece by piece. The callbacks serve data while `armed_` is set and refuse otherwise. A batch
 * that does not load completely is rolled back, and the load then declines further batches.
 */
#include "db/mysql/local_load.h"

#include <errmsg.h>
#include <mysql.h>

#include <algorithm>
#include <cstring>

#include "db/mysql/connection.h"
#include "db/mysql/driver.h"
#include "db/sql/bulk_load_text.h"
#include "db/sql/mysql_connection.h"
#include "db/sql/quoting.h"

namespace velmo::db::mysql {

using driver::CellKind;
using driver::CellValue;
using driver::DbError;

namespace {

// The name the statement gives the "file"; the source serves its batch whatever name is asked.
constexpr const char* kSourceName = "velmo-import-rows";
constexpr const char* kRefusal = "The server asked for a local file outside an import";
// Rows made into lines at a time while the library's buffer wants more.
constexpr std::size_t kRowsPerFill = 64;

}  // namespace

// The client library's callbacks; `ptr` and `userdata` are the load, or null on a connection
// that has none.
struct LocalLoadSource {
    // `ptr` is set before the check because the library hands it to the later callbacks even when
    // this one fails. A nonzero return refuses the request. The resets let one load serve batch
    // after batch.
    static int init(void** ptr, const char* /*name*/, void* userdata) {
        auto* load = static_cast<LocalLoad*>(userdata);
        *ptr = load;
        if (load == nullptr || !load->armed_) return 1;
        load->data_.clear();
        load->sent_ = 0;
        load->next_row_ = 0;
        return 0;
    }
    // The lines are made as the library asks for them, so the server parses each packet while
    // the next is made rather than waiting for the whole batch's text.
    static int read(void* ptr, char* buffer, unsigned int length) {
        auto* load = static_cast<LocalLoad*>(ptr);
        if (load == nullptr || !load->armed_) return -1;
        // Drops just the bytes given out last time. Text beyond them did not fit the library's
        // buffer and has to go first in this call.
        load->data_.erase(0, load->sent_);
        load->sent_ = 0;
        // Adds rows until the buffer can be filled or none are left. A batch of 150 rows is made
        // into lines in steps of at most 64, 64 and 22.
        while (load->data_.size() < length && load->next_row_ < load->rows_.size()) {
            const std::size_t count = std::min(kRowsPerFill, load->rows_.size() - load->next_row_);
            LocalLoad::append_rows(load->data_, load->rows_.subspan(load->next_row_, count),
                                   load->columns_);
            load->next_row_ += count;
        }
        const std::size_t n = std::min<std::size_t>(length, load->data_.size());
        std::copy_n(load->data_.data(), n, buffer);
        // Remembers how much was handed over for the next call to erase. When rows and text are
        // used up, `n` is 0, which tells the library that the file has ended.
        load->sent_ = n;
        return static_cast<int>(n);
    }
    static void end(void* /*ptr*/) {}
    static int error(void* /*ptr*/, char* message, unsigned int length) {
        if (length > 0) {
            // One byte is kept for the terminator, so a short buffer gets a cut message that still
            // ends properly.
            const std::size_t n = std::min<std::size_t>(length - 1, std::strlen(kRefusal));
            std::memcpy(message, kRefusal, n);
            message[n] = '\0';
        }
        return CR_UNKNOWN_ERROR;
    }
    static void install(st_mysql* handle, LocalLoad* load) {
        mysql_set_local_infile_handler(handle, init, read, end, error, load);
    }
};

// With no load as user data, init turns down every file request on this connection.
void refuse_local_files(st_mysql* handle) {
    LocalLoadSource::install(handle, nullptr);
}

// `target` goes into the statement as given, so it must already be a quoted table name; the column
// names are quoted here. The library keeps the address of this object, which must therefore stay
// where it is until the destructor runs.
LocalLoad::LocalLoad(Connection& connection, const std::string& target,
                     const std::vector<std::string>& columns)
    : connection_(connection), columns_(columns.size()) {
    // The default field and line terminators and escape (tab, line feed, backslash) whatever
    // the session's mode; the connection's character set.
    statement_ = std::string("LOAD DATA LOCAL INFILE '") + kSourceName + "' INTO TABLE " + target +
                 " CHARACTER SET utf8mb4 (";
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c > 0) statement_ += ", ";
        statement_ += sql::quote_ident(driver::kDialectMySql, columns[c]);
    }
    statement_ += ")";
    LocalLoadSource::install(connection_.handle(), this);
}

// The connection can outlive the load, and its handler would then point at a destroyed object.
// Putting the refusal back prevents that.
LocalLoad::~LocalLoad() {
    refuse_local_files(connection_.handle());
}

// Other kinds of cell would need a conversion to text that append_rows does not make. An empty
// span passes.
bool LocalLoad::takes(std::span<const std::vector<CellValue>> rows) {
    return std::all_of(rows.begin(), rows.end(), [](const std::vector<CellValue>& row) {
        return std::all_of(row.begin(), row.end(), [](const CellValue& cell) {
            return cell.kind() == CellKind::Text || cell.kind() == CellKind::Null;
        });
    });
}

// Writes exactly `columns` fields for each row: a short row is filled up with NULL marks, and
// extra cells are left out. With three columns, a row of "a" and NULL becomes a, \N and \N, parted
// by tabs.
void LocalLoad::append_rows(std::string& out, std::span<const std::vector<CellValue>> rows,
                            std::size_t columns) {
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < columns; ++c) {
            if (c > 0) out.push_back('\t');
            if (c < row.size() && !row[c].is_null())
                sql::append_bulk_load_field(out, row[c].payload(), true);
            else
                out.append("\\N");
        }
        out.push_back('\n');
    }
}

// True means that the whole batch is in; false means that none of it is, and the caller must write
// these rows another way. It needs an open transaction, since the savepoint would not last under
// autocommit.
std::expected<bool, DbError> LocalLoad::write(std::span<const std::vector<CellValue>> rows) {
    if (given_up_) return false;
    rows_ = rows;
    if (auto set = run_discarding(connection_, "SAVEPOINT velmo_load"); !set)
        return std::unexpected(std::move(set.error()));
    st_mysql* handle = connection_.handle();
    // The library runs the callbacks inside mysql_real_query, so `armed_` and the borrowed `rows_`
    // are needed just for this call. Clearing both afterwards makes a request during any other
    // statement fail.
    armed_ = true;
    const int failed = mysql_real_query(handle, statement_.data(), statement_.size());
    armed_ = false;
    rows_ = {};
    // LOAD DATA LOCAL turns many bad values and duplicate keys into warnings or skipped rows
    // instead of errors. Success of the call is therefore not enough: with 500 rows given, 499
    // affected or a single warning counts as failure.
    const bool clean = failed == 0 && mysql_field_count(handle) == 0 &&
                       mysql_affected_rows(handle) == rows.size() &&
                       mysql_warning_count(handle) == 0;
    if (clean) return true;
    given_up_ = true;
    if (auto undone = run_discarding(connection_, "ROLLBACK TO SAVEPOINT velmo_load"); !undone)
        return std::unexpected(std::move(undone.error()));
    return false;
}

// Requires InnoDB because write relies on rolling back to a savepoint, which a non-transactional
// table would ignore. A table with triggers is turned down too.
std::expected<bool, DbError> takes_local_load(Connection& connection, const std::string& schema,
                                              const std::string& table) {
    const std::vector<CellValue> params = {
        CellValue::from_text(schema), CellValue::from_text(table), CellValue::from_text(schema),
        CellValue::from_text(table)};
    auto found = query_rows(
        connection,
        "SELECT (SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? AND "
        "TABLE_NAME = ?) = 'InnoDB' AND NOT EXISTS (SELECT 1 FROM information_schema.TRIGGERS "
        "WHERE EVENT_OBJECT_SCHEMA = ? AND EVENT_OBJECT_TABLE = ?)",
        &params);
    if (!found) return std::unexpected(std::move(found.error()));
    const driver::ResultSet& rows = first_rows_or_empty(*found);
    if (rows.empty()) return false;
    // For an unknown table the engine is NULL and so the comparison is not true; a cell without an
    // integer counts as no.
    return sql::mysql_cell_integer(rows.cell(0, 0)).value_or(0) == 1;
}

}  // namespace velmo::db::mysql

#include "transfer/backup/restore_runner.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>

#include "db/duckdb/backup_folder.h"
#include "db/duckdb/duckdb_driver.h"
#include "db/sql/quoting.h"
#include "db/sql_split/keyword_match.h"
#include "db/sql_split/lexer.h"
#include "db/sql_split/splitter.h"
#include "db/sql_split/white_space_trim.h"
#include "lib/ascii_case.h"
#include "lib/file_io.h"
#include "lib/i18n.h"
#include "transfer/backup/script_writer.h"
#include "transfer/backup/source_readers.h"
#include "transfer/end_mark.h"
#include "transfer/read_ahead.h"

namespace velmo::transfer::backup {

namespace {

using db::driver::DbError;
using db::driver::RunOptions;

constexpr std::size_t kSnippetCharacters = 200;
constexpr std::size_t kStatementLimit = 64ull * 1024 * 1024;
constexpr const char* kTidbSetUp = "SET @@allow_auto_random_explicit_insert = 1";

// The first 200 characters (not bytes); "…" when there was more.
std::string snippet_of(const std::string& statement) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < statement.size(); ++i) {
        if ((static_cast<unsigned char>(statement[i]) & 0xC0) == 0x80) continue;
        if (characters == kSnippetCharacters) return statement.substr(0, i) + "\u2026";
        ++characters;
    }
    return statement;
}

RunOptions no_rows() {
    RunOptions options;
    options.max_rows = 0;
    return options;
}

std::string decimal(std::uint64_t value) {
    return std::to_string(value);
}

// Whether the script's first line, a backup's announcement, ends with a carriage return alone
// where the dialect's line comment goes on to a line feed: the script would run as one comment.
bool runs_as_one_comment(std::uint8_t dialect, std::string_view head) {
    if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
    if (!promised_end_line(head)) return false;
    const std::size_t end = head.find_first_of("\r\n");
    if (end == std::string_view::npos || head[end] != '\r' ||
        head.substr(end + 1).starts_with('\n'))
        return false;
    return db::sql_split::next_token(dialect, head, 0, 0).end > end + 1;
}

// The refusal of a ClickHouse backup of `source` restored into `target` whose definitions `names`
// (and `more` besides) would go on reading the source.
std::string definitions_read_source(const std::vector<std::string>& names, std::size_t more,
                                    const std::string& source, const std::string& target) {
    std::string list;
    for (const auto& name : names) list += (list.empty() ? "" : ", ") + name;
    if (more > 0)
        list += lib::i18n::translate("admin.restore_dialog.more_names", {{"count", decimal(more)}});
    const std::string quoted_source = db::sql::quote_ident(db::driver::kDialectClickHouse, source);
    return lib::i18n::translate(
        "admin.restore_dialog.definitions_read_source",
        {{"names", list},
         {"source", quoted_source},
         {"target", db::sql::quote_ident(db::driver::kDialectClickHouse, target)}});
}

struct ScriptChecked {
    std::uint64_t statements = 0;
    bool stopped = false;
    bool read_failed = false;  // a failure the run then reports, after the statements before it
};

// Whether the file at `fd`, read by position in large blocks, holds no carriage return and is
// still `size` bytes long: the check's split would then have nothing to find past the first
// statement. False too on a failed read or a Stop, which the split then meets itself.
bool holds_no_return(int fd, std::uint64_t size, RestoreProgress& progress) {
    constexpr std::size_t kBlock = 4u << 20;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kBlock);
    std::uint64_t offset = 0;
    for (;;) {
        const auto got = lib::read_some(fd, buffer.get(), kBlock, offset);
        if (!got) return false;
        if (*got == 0) return offset == size;
        if (std::memchr(buffer.get(), '\r', *got) != nullptr) return false;
        offset += *got;
        progress.bytes_read.store(offset);
        if (progress.stop_requested.load()) return false;
    }
}

// The script at `fd` read through before anything runs, by the reader that then runs it, without
// moving the descriptor's offset. A carriage return hiding a statement end refuses it whole, and
// so does, for a ClickHouse backup of `source` restored elsewhere, a definition that would go on
// reading the source (views and engines follow the rows, so every statement is looked at); a
// file that is no longer the size checked is refused too. Where neither reading applies, the
// first statement is enough, as it is in a file without a carriage return. Its bytes show as
// progress, and a Stop ends it.
std::expected<ScriptChecked, std::string> check_script(int fd, std::uint8_t dialect,
                                                       std::uint64_t size,
                                                       const std::optional<std::string>& source,
                                                       const std::optional<std::string>& target,
                                                       RestoreProgress& progress) {
    const bool whole =
        source || (dialect != db::driver::kDialectPostgres &&
                   dialect != db::driver::kDialectDuckDb && !holds_no_return(fd, size, progress));
    db::sql_split::StatementReader reader(db::sql_split::positioned_source(fd), dialect, ";",
                                          kStatementLimit);
    constexpr std::size_t kNamed = 10;
    std::vector<std::string> names;
    std::size_t more = 0;
    ScriptChecked checked;
    for (;;) {
        auto next = reader.next();
        if (!next) {
            if (reader.return_hid_end())
                return std::unexpected(lib::i18n::translate("admin.restore_dialog.file_refused",
                                                            {{"message", next.error()}}));
            checked.read_failed = true;
            break;
        }
        const std::optional<std::string>& statement = *next;
        if (!statement) break;
        ++checked.statements;
        if (source) {
            if (auto name = definition_reading(*statement, *source)) {
                if (names.size() < kNamed)
                    names.push_back(std::move(*name));
                else
                    ++more;
            }
        }
        progress.bytes_read.store(reader.bytes_read());
        if (progress.stop_requested.load()) {
            checked.stopped = true;
            return checked;
        }
        if (!whole) return checked;
    }
    if (!checked.read_failed && reader.bytes_read() != size)
        return std::unexpected(lib::i18n::translate("admin.restore_dialog.file_changed"));
    if (!names.empty())
        return std::unexpected(
            definitions_read_source(names, more, source.value_or(""), target.value_or("")));
    return checked;
}

// The statements of a DuckDB script that begin with `words` ("COPY", "CREATE TABLE").
std::size_t statements_beginning(std::string_view script, std::string_view words) {
    std::size_t count = 0;
    for (std::string_view statement :
         db::sql_split::split_statement_texts(db::driver::kDialectDuckDb, script)) {
        statement = db::sql_split::trim_statement(db::driver::kDialectDuckDb, statement);
        // Past the comments before it: the backup's first line is one.
        while (!statement.empty() &&
               db::sql_split::next_token(db::driver::kDialectDuckDb, statement, 0, 0).kind ==
                   db::sql_split::TokenKind::Comment) {
            const std::size_t end =
                db::sql_split::next_token(db::driver::kDialectDuckDb, statement, 0, 0).end;
            statement =
                db::sql_split::trim_statement(db::driver::kDialectDuckDb, statement.substr(end));
        }
        // Its first words in upper case, one blank between them.
        std::string head;
        for (const char c : statement) {
            if (head.size() > words.size()) break;
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                if (!head.ends_with(' ')) head += ' ';
            } else {
                head += lib::ascii_upper(c);
            }
        }
        if (head.size() > words.size() && head.starts_with(words) && head[words.size()] == ' ')
            ++count;
    }
    return count;
}

std::optional<std::string> folder_script_lacking_end_line(const std::filesystem::path& folder,
                                                          const char* name) {
    // A file missing or of another kind is refused by the import's own checks.
    const auto fd = lib::open_regular_file(folder / name);
    if (!fd) return std::nullopt;
    const auto ends = file_ends(*fd);
    ::close(*fd);
    const FileEnds read = ends.value_or(FileEnds{});
    if (!lacks_end_line(read.head, read.tail)) return std::nullopt;
    const std::string& head = read.head;
    return lib::i18n::translate(
        "admin.restore_dialog.folder_script_lacks_end_line",
        {{"file", name},
         {"line", snippet_of(promised_end_line(head).value_or(std::string(kCompleteLine)))}});
}

// A folder whose scripts were cut at a line end: comments.sql and schema.sql, which we write
// again, promise their last lines; DuckDB's load.sql, which must stay as DuckDB wrote it, holds
// one COPY for each table schema.sql creates, so a count that differs means one lost its end.
// The tables come first in schema.sql, so a cut after them shows only by its end line.
std::optional<std::string> cut_folder_script(const std::filesystem::path& folder) {
    if (auto refused = folder_script_lacking_end_line(folder, "comments.sql")) return refused;
    auto schema = lib::read_existing_file(folder / "schema.sql");
    auto load = lib::read_existing_file(folder / "load.sql");
    // A folder without them is refused by the import's own checks.
    if (!schema || !load) return std::nullopt;
    const std::size_t tables = statements_beginning(*schema, "CREATE TABLE");
    const std::size_t loaded = statements_beginning(*load, "COPY");
    if (tables != loaded)
        return lib::i18n::translate("admin.restore_dialog.folder_scripts_disagree",
                                    {{"tables", decimal(tables)}, {"loaded", decimal(loaded)}});
    return folder_script_lacking_end_line(folder, "schema.sql");
}

}  // namespace

const db::duckdb::DuckDbDriver* duckdb_driver_of(const db::driver::Driver& driver) {
    return driver.extension<db::duckdb::DuckDbDriver>();
}

void SkippedStatements::add(StatementError error) {
    if (kept_.size() < kKept)
        kept_.push_back(std::move(error));
    else
        ++not_kept_;
}

void RestoreProgress::store_cancel(std::shared_ptr<db::driver::CancelHandle> handle) {
    slot.store(std::move(handle));
}

void RestoreProgress::clear_cancel() {
    slot.store(nullptr);
}

std::shared_ptr<db::driver::CancelHandle> RestoreProgress::cancel_copy() const {
    return slot.copy();
}

bool RestoreProgress::name_statement(db::driver::StatementTicket ticket) {
    slot.name(ticket);
    return stop_requested.load();
}

namespace {

// Whether `statement` holds `upper` in any letter case, wherever it stands.
bool holds_letters(std::string_view statement, std::string_view upper) {
    // A plain loop: find_first_of with two letters calls memchr for every byte, and this runs
    // over every statement of a restore.
    const char first = upper.front();
    const char lower = lib::ascii_lower(first);
    if (statement.size() < upper.size()) return false;
    const std::size_t last = statement.size() - upper.size();
    for (std::size_t at = 0; at <= last; ++at) {
        const char c = statement[at];
        if ((c == first || c == lower) &&
            lib::ascii_iequal(statement.substr(at, upper.size()), upper))
            return true;
    }
    return false;
}

// A COPY FROM STDIN takes the lines after it as its rows: the statements read after it would be
// those rows, run as SQL. A line without ";" before it (a psql command) joins it, so it is looked
// for wherever it stands: a top-level COPY whose FROM, at its depth, is followed by STDIN.
bool copies_from_client(std::uint8_t dialect, std::string_view statement) {
    using db::sql_split::is_keyword;
    // Most statements hold no such word: they are not read word by word.
    if (!holds_letters(statement, "COPY")) return false;
    const auto words = db::sql_split::statement_words(dialect, statement);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i].depth != 0 || !is_keyword(words[i].text, "COPY")) continue;
        for (std::size_t j = i + 1; j < words.size(); ++j) {
            if (words[j].depth != 0) continue;
            if (is_keyword(words[j].text, "TO") || is_keyword(words[j].text, "COPY")) break;
            if (!is_keyword(words[j].text, "FROM")) continue;
            std::size_t source = j + 1;
            while (source < words.size() && words[source].depth != 0) ++source;
            if (source < words.size() && is_keyword(words[source].text, "STDIN")) return true;
            break;
        }
    }
    return false;
}

// The line holding a backslash outside strings and comments: a psql command, which the server
// cannot run, and after which the file holds what psql alone reads (the rows of a \copy, a
// \connect to another database).
std::optional<std::string_view> psql_command_line(std::uint8_t dialect,
                                                  std::string_view statement) {
    if (dialect != db::driver::kDialectPostgres) return std::nullopt;
    if (statement.find('\\') == std::string_view::npos) return std::nullopt;
    for (std::size_t pos = 0; pos < statement.size();) {
        const auto token = db::sql_split::next_token(dialect, statement, pos, 0);
        if (token.kind != db::sql_split::TokenKind::Other) {
            pos = std::max(token.end, pos + 1);
            continue;
        }
        if (statement[pos] == '\\') {
            const std::size_t start = statement.rfind('\n', pos) + 1;  // npos + 1 is 0
            const std::size_t end = db::sql_split::line_end(statement, pos);
            return db::sql_split::trim_statement(dialect, statement.substr(start, end - start));
        }
        ++pos;
    }
    return std::nullopt;
}

// Why the statement must not run, whatever the policy: what follows it cannot be read as SQL.
std::optional<std::string> unreadable_after(std::uint8_t dialect, std::string_view statement) {
    if (const auto line = psql_command_line(dialect, statement))
        return lib::i18n::translate("admin.restore_dialog.psql_command_line",
                                    {{"line", snippet_of(std::string(*line))}});
    if (copies_from_client(dialect, statement))
        return lib::i18n::translate("admin.restore_dialog.copy_from_stdin");
    return std::nullopt;
}

}  // namespace

namespace {

// A batch of joined statements at most: a round trip for many rows' statements instead of one
// each, far below the server's packet limit.
constexpr std::size_t kJoinedBytes = 1u << 20;
constexpr std::size_t kJoinedStatements = 1000;

// Turning multi-statements on or off resets ROW_COUNT(): a statement that may read it goes in a
// text of its own, after the one before it alone.
bool reads_row_count(std::string_view statement) {
    return holds_letters(statement, "ROW_COUNT");
}

// Whether the statement may go joined with others: an INSERT or REPLACE after blanks and plain
// comments, which gives one answer and leaves how the statements after it read as it was, and
// holds no ";" the server could end a statement at. What the split cannot read as the server does
// goes alone, where multi-statements are off: an executable comment, whose inside is code there
// (and an optimizer hint, which MySQL reads with quoting of its own), and a "--" before a byte
// past 0x7E, which some client character sets read as a blank (macroman 0xE5, hp8 0xF3, both
// UTF-8 lead bytes) and so as a comment's start.
bool joinable(std::uint8_t dialect, std::string_view statement, db::driver::QuoteReading quotes) {
    if (reads_row_count(statement)) return false;
    for (const std::string_view code : {"/*!", "/*M!", "/*+"})
        if (statement.find(code) != std::string_view::npos) return false;
    for (std::size_t at = statement.find("--"); at != std::string_view::npos;
         at = statement.find("--", at + 1))
        if (at + 2 < statement.size() && static_cast<unsigned char>(statement[at + 2]) >= 0x7F)
            return false;
    std::size_t pos = 0;
    while (pos < statement.size()) {
        if (db::sql_split::is_ascii_blank(statement[pos])) {
            ++pos;
            continue;
        }
        const auto token = db::sql_split::next_token(dialect, statement, pos, 0, quotes);
        if (token.kind != db::sql_split::TokenKind::Comment) break;
        pos = token.end;
    }
    const std::string_view rest = statement.substr(pos);
    const auto starts_with_word = [&](std::string_view word) {
        return rest.size() > word.size() && lib::ascii_iequal(rest.substr(0, word.size()), word) &&
               !db::sql_split::is_word_byte(static_cast<unsigned char>(rest[word.size()]));
    };
    if (!starts_with_word("INSERT") && !starts_with_word("REPLACE")) return false;
    if (statement.find(';') == std::string_view::npos) return true;
    for (std::size_t at = pos; at < statement.size();) {
        const auto token = db::sql_split::next_token(dialect, statement, at, 0, quotes);
        if (token.kind != db::sql_split::TokenKind::Other) {
            at = std::max(token.end, at + 1);
            continue;
        }
        if (statement[at] == ';') return false;
        ++at;
    }
    return true;
}

struct ReadStatement {
    std::string text;
    std::uint64_t index = 0;
    bool joins = false;  // may go joined with others
};

// The script's statements in order. With `ahead`, read and split on a thread of its own, so the
// server runs the statements sent while the next ones are read; only for a session whose
// statements cannot change how the next ones split (a change of the lexing settings ends the
// restore before anything read after it runs). A run's worth waits read at most.
class StatementFeed {
  public:
    StatementFeed(db::sql_split::StatementReader& reader, bool ahead) : reader_(reader) {
        if (ahead) ahead_ = std::make_unique<ReadAhead<Chunk>>([this] { return read_chunk(); }, 1);
    }

    std::expected<std::optional<std::string>, std::string> next() {
        if (!ahead_) {
            auto read = reader_.next();
            bytes_ = reader_.bytes_read();
            return read;
        }
        if (at_ == taken_.size()) {
            auto chunk = ahead_->take();
            if (!chunk) return std::optional<std::string>();
            taken_ = std::move(*chunk);
            at_ = 0;
        }
        Read& read = taken_[at_++];
        bytes_ = read.bytes;
        return std::move(read.statement);
    }

    // The bytes read up to the end of the statement handed out last.
    std::uint64_t bytes_read() const { return bytes_; }

  private:
    struct Read {
        std::expected<std::optional<std::string>, std::string> statement;
        std::uint64_t bytes = 0;
    };
    using Chunk = std::vector<Read>;

    // On the reading thread only; the end of the script or a failure ends the last chunk.
    std::optional<Chunk> read_chunk() {
        if (ended_) return std::nullopt;
        Chunk chunk;
        std::size_t bytes = 0;
        while (bytes < kJoinedBytes && chunk.size() < kJoinedStatements) {
            auto read = reader_.next();
            ended_ = true;
            if (read) {
                const std::optional<std::string>& text = *read;
                if (text) {
                    bytes += text->size();
                    ended_ = false;
                }
            }
            chunk.push_back({std::move(read), reader_.bytes_read()});
            if (ended_) break;
        }
        return chunk;
    }

    db::sql_split::StatementReader& reader_;
    bool ended_ = false;
    Chunk taken_;
    std::size_t at_ = 0;
    std::uint64_t bytes_ = 0;
    std::unique_ptr<ReadAhead<Chunk>> ahead_;  // last: its thread stops before the rest goes
};

}  // namespace

RestoreRunResult run_statements(db::driver::QuerySession& session,
                                const db::driver::DriverCapabilities& capabilities,
                                db::sql_split::StatementReader& reader, RestoreErrorPolicy policy,
                                const RestoreProgressCallback& progress,
                                const StatementNaming& naming) {
    RestoreRunResult result{run_end::Finished{}, {}, 0, {}};
    if (capabilities.auto_random_insert()) {
        if (auto set = session.execute(kTidbSetUp, no_rows()); !set) {
            result.end = run_end::Failed{.error = {0, set.error().display(), kTidbSetUp},
                                         .whatever_the_policy = true};
            return result;
        }
    }
    // A session whose script may change how its server reads quotes: each statement is read
    // under the reading the one before it left.
    db::driver::QuoteReading quotes;
    if (const auto reading = session.quote_reading()) {
        reader.read_one_at_a_time();
        reader.follow_quotes(*reading);
        quotes = *reading;
    }
    const bool joins = session.runs_joined_statements();
    StatementFeed feed(reader, joins && !session.quote_reading());
    // Read and not yet run, in order: the batch being gathered, or what a failure in it left.
    std::deque<ReadStatement> waiting;
    std::size_t waiting_bytes = 0;
    // Where the reading ended, met while statements still waited to run: told once they have.
    std::optional<RunEnd> read_end;
    std::uint64_t index = 0;
    std::vector<std::string_view> joined;
    for (;;) {
        // Gathered while the statements read may go together; one that may not goes alone, and
        // nothing after it is read before it has run.
        while (!read_end &&
               (waiting.empty() || (waiting.back().joins && waiting.size() <= kJoinedStatements &&
                                    waiting_bytes <= kJoinedBytes))) {
            auto next = feed.next();
            if (!next) {
                read_end = run_end::ReadError{std::move(next.error())};
                break;
            }
            if (!*next) {
                read_end = run_end::Finished{};
                break;
            }
            ++index;
            std::string& text = **next;
            if (auto refused = unreadable_after(reader.dialect(), text)) {
                read_end = run_end::Failed{.error = {index, std::move(*refused), snippet_of(text)},
                                           .whatever_the_policy = true};
                break;
            }
            // Asked of each: a PostgreSQL session joins them outside a transaction only, and the
            // statements still to run are inserts, which leave the transaction as it is.
            const bool joined_ok = joins && joinable(reader.dialect(), text, quotes) &&
                                   session.runs_joined_statements();
            waiting_bytes += text.size();
            waiting.push_back({std::move(text), index, joined_ok});
        }
        if (waiting.empty()) {
            if (read_end) result.end = std::move(*read_end);
            return result;
        }
        // The statements that go now: the joinable ones at the front, or the first alone.
        std::size_t count = 1;
        if (waiting.front().joins) {
            std::size_t bytes = waiting.front().text.size();
            while (count < waiting.size() && count < kJoinedStatements && waiting[count].joins &&
                   bytes + waiting[count].text.size() <= kJoinedBytes)
                bytes += waiting[count++].text.size();
            // The statement read after them is known (one more is read than a text holds).
            if (count > 1 && count < waiting.size() && reads_row_count(waiting[count].text))
                --count;
        }
        auto options = no_rows();
        if (naming) {
            const auto ticket = session.take_ticket();
            if (naming(ticket)) {
                result.end = run_end::Stopped{};
                return result;
            }
            if (ticket != 0) options.ticket = ticket;
        }
        std::size_t completed = 0;
        std::expected<db::driver::QueryResult, db::driver::DbError> done;
        if (count == 1) {
            done = session.execute(waiting.front().text, options);
            completed = done ? 1 : 0;
        } else {
            joined.clear();
            for (std::size_t i = 0; i < count; ++i) joined.emplace_back(waiting[i].text);
            done = session.execute_joined(joined, options, completed);
        }
        // The server read the text otherwise than the split (more answers, or fewer without a
        // failure): stop before reading on by it.
        if (done ? completed != count : completed >= count) {
            result.executed += std::min(completed, count);
            result.end = run_end::Failed{
                .error = {waiting.front().index,
                          lib::i18n::translate(
                              "admin.restore_dialog.joined_read_otherwise",
                              {{"read", decimal(completed)}, {"sent", decimal(count)}}),
                          snippet_of(waiting.front().text)},
                .whatever_the_policy = true};
            return result;
        }
        // What ran stays; the one its failure tells of is the first that did not end.
        completed = std::min(completed, count - (done ? 0 : 1));
        result.executed += completed;
        const ReadStatement& last = waiting[done ? count - 1 : completed];
        // A session that closed its connection after the statement (a Stop's cancel still on
        // its way) runs nothing more: the note says why, and how strings read is of no matter.
        const bool closed = !(done ? done->note : done.error().note).empty();
        // The reader goes on reading strings as the session opened: after a statement that
        // changed how the server reads them, it could split as statements what is text there.
        if (!closed && (done || !(done.error().is_cancelled() || done.error().is_session_lost()))) {
            if (auto changed = session.lexing_changed()) {
                result.end = run_end::Failed{
                    .error = {last.index,
                              lib::i18n::translate("admin.restore_dialog.lexing_changed",
                                                   {{"why", *changed}}),
                              snippet_of(last.text)},
                    .whatever_the_policy = true};
                return result;
            }
            if (const auto reading = session.quote_reading()) {
                reader.follow_quotes(*reading);
                quotes = *reading;
            }
        }
        if (done) {
            if (!done->note.empty()) result.session_note = std::move(done->note);
        } else if (done.error().is_cancelled()) {
            result.end = run_end::Stopped{};
            result.session_note = std::move(done.error().note);
            return result;
        } else {
            StatementError failed{last.index, done.error().display(), snippet_of(last.text)};
            const bool lost = done.error().is_session_lost();
            if (policy == RestoreErrorPolicy::Stop || lost) {
                // The failure's text carries the note.
                result.end =
                    run_end::Failed{.error = std::move(failed), .whatever_the_policy = lost};
                return result;
            }
            // The skipped entry tells it too, but the run's end would not.
            if (!done.error().note.empty()) result.session_note = std::move(done.error().note);
            result.skipped.add(std::move(failed));
        }
        // Those after a failing one did not run: they go next.
        const std::size_t gone = done ? count : completed + 1;
        for (std::size_t i = 0; i < gone; ++i) {
            waiting_bytes -= waiting.front().text.size();
            waiting.pop_front();
        }
        if (progress && progress(feed.bytes_read(), result.executed)) {
            result.end = run_end::Stopped{};
            return result;
        }
    }
}

std::expected<RestoreRunResult, std::string> open_restore_file(
    const DriverGetter& get_driver, const std::filesystem::path& file,
    const std::optional<std::string>& target, RestoreErrorPolicy policy,
    RestoreProgress& progress) {
    auto driver = get_driver();
    if (!driver) return std::unexpected(std::move(driver.error()));
    const auto capabilities = (*driver)->capabilities();
    // Opened before any session, so a FIFO or device in the file's place must not wait. The
    // checks read the descriptor the statements are then read from: the file checked is the
    // file restored, whatever becomes of its path.
    const auto fd = lib::open_regular_file(file);
    if (!fd)
        return std::unexpected(lib::i18n::translate("admin.restore_dialog.failed_open_restore_file",
                                                    {{"e", fd.error().reason(file)}}));
    auto source = db::sql_split::descriptor_source(*fd);
    // Ends that cannot be read (the file shrank under the read) leave nothing checked.
    const auto ends = file_ends(*fd);
    if (!ends) return std::unexpected(lib::i18n::translate("admin.restore_dialog.file_changed"));
    const std::string& head = ends->head;
    // The line quoted is the file's own: one edited may hold anything up to its first line end.
    if (lacks_end_line(head, ends->tail))
        return std::unexpected(lib::i18n::translate(
            "admin.restore_dialog.backup_lacks_end_line",
            {{"line", snippet_of(promised_end_line(head).value_or(std::string(kCompleteLine)))}}));
    if (runs_as_one_comment((*driver)->dialect(), head))
        return std::unexpected(lib::i18n::translate("admin.restore_dialog.backup_lines_end_in_cr"));
    std::optional<std::string> source_database;
    if ((*driver)->dialect() == db::driver::kDialectClickHouse && target && !target->empty())
        source_database = clickhouse_backup_source(head);
    if (source_database == target) source_database.reset();
    progress.checking.store(true);
    const auto checked =
        check_script(*fd, (*driver)->dialect(), ends->size, source_database, target, progress);
    progress.checking.store(false);
    progress.bytes_read.store(0);
    if (!checked) return std::unexpected(checked.error());
    if (checked->stopped) return RestoreRunResult{run_end::Stopped{}, {}, 0, {}};
    if (checked->statements == 0 && !checked->read_failed) {
        // A backup whose first and last lines are there and holds no statement is one of an
        // empty database: restoring it runs nothing, as it should. Any other such file is empty,
        // or comments and blanks alone.
        if (promised_end_line(head)) return RestoreRunResult{run_end::Finished{}, {}, 0, {}};
        return std::unexpected(lib::i18n::translate("admin.restore_dialog.nothing_to_run"));
    }
    db::driver::SessionOptions options;
    options.database = target;
    options.pinned_lexing = true;
    auto session = (*driver)->open_session(options);
    if (!session) return std::unexpected(session.error().display());
    const std::uint8_t dialect = (*driver)->dialect();
    if (dialect == db::driver::kDialectNone)
        return std::unexpected(
            lib::i18n::translate("admin.restore_dialog.sql_restore_unsupported"));
    // The session puts public after the target; a script's unqualified DROP must not reach
    // public.t when the target has no t, so the target stands alone while the script runs.
    if (dialect == db::driver::kDialectPostgres && target && !target->empty()) {
        const std::string path = "SET search_path TO " + db::sql::quote_ident(dialect, *target);
        if (auto set = (*session)->execute(path, no_rows()); !set)
            return std::unexpected(set.error().display());
    }
    progress.store_cancel((*session)->cancel_handle());
    db::sql_split::StatementReader reader(std::move(source), dialect, ";", kStatementLimit);
    RestoreRunResult result = run_statements(
        **session, capabilities, reader, policy,
        [&](std::uint64_t bytes, std::uint64_t executed) {
            progress.bytes_read.store(bytes);
            progress.executed.store(executed);
            return progress.stop_requested.load();
        },
        [&progress](db::driver::StatementTicket ticket) {
            return progress.name_statement(ticket);
        });
    progress.clear_cancel();
    return result;
}

std::expected<DuckDbRestored, DuckDbRestoreFailure> restore_duckdb_job(
    const DriverGetter& get_driver, const std::filesystem::path& folder,
    RestoreProgress& progress) {
    auto driver = get_driver();
    if (!driver) return std::unexpected(std::move(driver.error()));
    const auto started = std::chrono::steady_clock::now();
    const auto* duckdb = duckdb_driver_of(**driver);
    if (!duckdb)
        return std::unexpected(
            lib::i18n::translate("admin.restore_dialog.sql_restore_unsupported"));
    if (auto refused = cut_folder_script(folder)) return std::unexpected(std::move(*refused));
    auto tables = db::duckdb::restore_duckdb_folder(
        *duckdb, folder, progress.stop_requested,
        [&progress](std::shared_ptr<db::driver::CancelHandle> handle) {
            progress.store_cancel(std::move(handle));
        });
    if (!tables) {
        if (tables.error().is_cancelled()) return std::unexpected(RestoreStopped{});
        return std::unexpected(tables.error().display());
    }
    return DuckDbRestored{*tables, std::chrono::steady_clock::now() - started};
}

std::string statement_error_text(const StatementError& error) {
    return lib::i18n::translate(
        "admin.restore_dialog.statement_error",
        {{"index", decimal(error.index)}, {"message", error.message}, {"snippet", error.snippet}});
}

std::string skipped_shown_text(const SkippedStatements& skipped, std::size_t count) {
    std::string text;
    const auto& kept = skipped.kept();
    for (std::size_t i = 0; i < kept.size() && i < count; ++i) {
        if (i > 0) text += "\n\n";
        text += statement_error_text(kept[i]);
    }
    return text;
}

std::string skipped_copy_text(const SkippedStatements& skipped) {
    std::string text = skipped_shown_text(skipped, skipped.kept().size());
    if (skipped.not_kept() > 0)
        text += "\n\n" + lib::i18n::translate("admin.restore_dialog.skipped_not_kept",
                                              {{"count", decimal(skipped.not_kept())}});
    return text;
}

namespace {

std::string end_text(const RestoreRunResult& result) {
    const std::string executed = decimal(result.executed);
    if (std::holds_alternative<run_end::Stopped>(result.end))
        return lib::i18n::translate("admin.restore_dialog.restore_stopped",
                                    {{"executed", executed}});
    if (const auto* read = std::get_if<run_end::ReadError>(&result.end))
        return lib::i18n::translate("admin.restore_dialog.restore_read_error",
                                    {{"message", read->message}, {"executed", executed}});
    // Skipping is offered only where it would pass the statement.
    if (const auto* failed = std::get_if<run_end::Failed>(&result.end))
        return lib::i18n::translate(
            !failed->whatever_the_policy ? "admin.restore_dialog.restore_failed_not_rolled_back"
            : result.executed > 0        ? "admin.restore_dialog.restore_failed_whatever_policy"
                                         : "admin.restore_dialog.restore_failed_before_any",
            {{"failed", statement_error_text(failed->error)}, {"executed", executed}});
    return {};
}

// The session's note on a line of its own after `text`.
std::string with_session_note(std::string text, const RestoreRunResult& result) {
    if (result.session_note.empty()) return text;
    if (!text.empty()) text += "\n";
    return text + result.session_note;
}

}  // namespace

std::string run_end_text(const RestoreRunResult& result) {
    return with_session_note(end_text(result), result);
}

RestoreNotice finished_notice(const RestoreRunResult& result) {
    const std::string executed = decimal(result.executed);
    std::string text = result.skipped.empty()
                           ? lib::i18n::translate("admin.restore_dialog.restore_finished_count",
                                                  {{"executed", executed}})
                           : lib::i18n::translate(
                                 "admin.restore_dialog.restore_finished_with_skipped",
                                 {{"executed", executed},
                                  {"skipped", decimal(result.skipped.size())},
                                  {"first", statement_error_text(result.skipped.kept().front())}});
    return {!result.skipped.empty() || !result.session_note.empty(),
            with_session_note(std::move(text), result)};
}

std::string seconds_text(std::chrono::nanoseconds elapsed) {
    return fmt::format("{:.1f}", std::chrono::duration<double>(elapsed).count());
}

RestoreNotice duckdb_finished_notice(const DuckDbRestored& restored) {
    return {false, lib::i18n::translate("admin.restore_dialog.duckdb_finished",
                                        {{"tables", decimal(restored.tables)},
                                         {"seconds", seconds_text(restored.elapsed)}})};
}

std::string duckdb_stopped_text() {
    return lib::i18n::translate("admin.restore_dialog.duckdb_stopped");
}

}  // namespace velmo::transfer::backup

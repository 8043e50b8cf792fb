/*
 * Assembles what is needed to create a database again: the DROP and CREATE texts of its tables,
 * dictionaries and views, and which tables' rows are left out. database_definition lists the
 * tables, sorts them by engine, asks for their CREATE texts and puts the views in order;
 * definition_script writes the result as text and to_database_ddl converts it to the shared form.
 * What the CREATE texts say about views is read with a small tokenizer. The listing is kept whole,
 * inner tables included, because Buffers and materialized views are judged by the rows of other
 * tables.
 */
#include "db/clickhouse/database_definition.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "db/clickhouse/cells.h"
#include "db/clickhouse/clickhouse_driver.h"
#include "db/clickhouse/column_info.h"
#include "db/driver/sql_dialect.h"
#include "db/sql/dependency_order.h"
#include "db/sql/quoting.h"
#include "lib/ascii_case.h"

namespace velmo::db::clickhouse {

namespace {

using driver::DbError;
using driver::RunOptions;

// Bytes from 0x80 up count as word bytes, so a name in UTF-8 letters stays one word.
bool word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// A Buffer's destination database and table as its engine_full names them, unquoted; nothing
// where the arguments do not read as two names.
std::optional<std::pair<std::string, std::string>> buffer_destination(
    std::string_view engine_full) {
    // The loop steps past the opening bracket before it reads. Buffer('shop', 'orders', 16, 10)
    // gives shop and orders, and the loop ends at the second comma.
    std::size_t at = engine_full.find('(');
    if (at == std::string_view::npos) return std::nullopt;
    std::string names[2];
    std::size_t argument = 0;
    bool quoted = false;
    for (char quote = 0, closed = 0; ++at < engine_full.size() && argument < 2;) {
        const char c = engine_full[at];
        if (quote) {
            // An escaped character is taken as it stands, so \' adds a quote to the name instead
            // of ending it.
            if (c == '\\' && at + 1 < engine_full.size())
                names[argument] += engine_full[++at];
            else if (c == quote)
                quote = 0, closed = 1;
            else
                names[argument] += c;
        } else if (c == ',' || c == ')') {
            ++argument, quoted = false, closed = 0;
        } else if ((c == '\'' || c == '"' || c == '`') && !quoted && names[argument].empty()) {
            // A quote opens a name just once and at its start; a doubled quote such as 'a''b'
            // therefore gives no destination.
            quote = c, quoted = true;
        } else if (c != ' ') {
            // A call such as currentDatabase(), or text after a closing quote.
            if (closed || !word_byte(c)) return std::nullopt;
            names[argument] += c;
        }
    }
    if (argument != 2) return std::nullopt;
    return std::pair{std::move(names[0]), std::move(names[1])};
}

}  // namespace

// True when flushing the Buffer puts its rows into a table whose own rows this backup carries. The
// destination has to be in the same database, be listed and hold readable rows: a MergeTree table
// passes, another Buffer does not, since rows_left_out gives a reason for it.
bool buffer_flushes_into_this_backup(std::string_view engine_full, std::string_view database,
                                     const std::vector<ListedTable>& listed) {
    const auto destination = buffer_destination(engine_full);
    if (!destination || destination->first != database) return false;
    const auto row = std::ranges::find(listed, destination->second, &ListedTable::name);
    return row != listed.end() && !rows_left_out(row->engine, row->engine_full, row->own_data);
}

std::vector<std::string> backup_notes() {
    return {
        "Users, roles, privileges and SQL functions (UDFs, global objects) are not included in the "
        "database backup",
        "Tables whose rows live elsewhere (Buffer, Merge, Distributed, Null, dictionaries, tables "
        "over outside data) back up only their definitions; a materialized view with a table of "
        "its own gets its rows back through the view",
        "Database names referenced in view, materialized view and dictionary definitions are kept "
        "as-is; check them when restoring to another database",
    };
}

// Nothing returned means the rows can be read from this table and written back; otherwise it gives
// the reason and the engine's name. The server's flag has a say just for File and for engines not
// named here.
std::optional<driver::RowsLeftOut> rows_left_out(std::string_view engine,
                                                 std::string_view engine_full,
                                                 std::optional<bool> has_own_data) {
    using driver::RowsReason;
    const auto left = [&](RowsReason reason) {
        return std::optional<driver::RowsLeftOut>{{reason, std::string(engine)}};
    };
    const auto among = [&](std::initializer_list<std::string_view> names) {
        return std::ranges::find(names, engine) != names.end();
    };
    if (engine.ends_with("MergeTree") ||
        among({"Log", "TinyLog", "StripeLog", "Memory", "Join", "EmbeddedRocksDB"}))
        return std::nullopt;
    // A File table keeps its rows in the table's own folder unless it names a file elsewhere.
    if (engine == "File") {
        // Without the flag the arguments decide: File(CSV) has no comma and keeps its own rows,
        // File(CSV, 'out.csv') names a file and is outside.
        const bool own = has_own_data.value_or(engine_full.find(',') == std::string_view::npos);
        return own ? std::nullopt : left(RowsReason::Outside);
    }
    // A Set table serves the right side of IN and cannot be read with SELECT.
    if (engine == "Set") return left(RowsReason::Unreadable);
    if (engine == "Buffer") {
        // An empty destination table means the rows have nowhere to flush to and stay in the
        // Buffer. Other Buffers fall through to OtherTables, which database_definition may still
        // turn into Waiting.
        if (const auto destination = buffer_destination(engine_full);
            destination && destination->second.empty())
            return left(RowsReason::Waiting);
    }
    if (among({"Buffer", "Merge", "Distributed", "Dictionary", "View", "MaterializedView",
               "LiveView", "WindowView", "Alias", "Loop", "ExternalDistributed", "TimeSeries"}))
        return left(RowsReason::OtherTables);
    if (among({"Null", "GenerateRandom", "FuzzJSON", "FuzzQuery"})) return left(RowsReason::None);
    if (among({"URL",
               "S3",
               "S3Queue",
               "AzureBlobStorage",
               "AzureQueue",
               "GCS",
               "OSS",
               "COSN",
               "HDFS",
               "Hive",
               "MySQL",
               "PostgreSQL",
               "MaterializedPostgreSQL",
               "MongoDB",
               "Redis",
               "SQLite",
               "Kafka",
               "RabbitMQ",
               "NATS",
               "JDBC",
               "ODBC",
               "Executable",
               "ExecutablePool",
               "FileLog",
               "KeeperMap",
               "ArrowFlight",
               "YTsaurus"}) ||
        engine.starts_with("Iceberg") || engine.starts_with("DeltaLake") ||
        engine.starts_with("Hudi") || engine.starts_with("Paimon"))
        return left(RowsReason::Outside);
    // An engine this list does not know: the server's own flag where it has one. It is not
    // set for a table kept in memory, which the list above already took.
    if (has_own_data.value_or(false)) return std::nullopt;
    // An absent flag and a false one end alike: the rows are left out.
    return left(RowsReason::Unknown);
}

namespace {

// One piece of a CREATE text. Its start offset is kept so that a place found among the tokens can
// be used to insert into the text itself.
struct Token {
    enum class Kind : std::uint8_t { Word, Quoted, Dot, Other } kind;
    std::string text;  // "(" and ")" for parentheses; empty for other Other tokens
    std::size_t at;    // where it starts in the text
};

// Words, backtick names and dots; string literals and everything else as Other.
std::vector<Token> tokens_of(std::string_view text) {
    std::vector<Token> out;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const std::size_t start = i;
        if (c == '\'' || c == '"') {
            // Brackets and keywords inside a literal vanish with it, so they cannot upset the
            // depth count or look like clauses. An unclosed literal runs to the end of the text.
            for (++i; i < text.size() && text[i] != c; ++i)
                if (text[i] == '\\') ++i;
            ++i;
            out.push_back({Token::Kind::Other, {}, start});
        } else if (c == '`') {
            std::string quoted;
            for (++i; i < text.size() && text[i] != '`'; ++i) {
                // Unescaped here so that the token compares equal to the plain name in a
                // ListedTable.
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                quoted += text[i];
            }
            ++i;
            out.push_back({Token::Kind::Quoted, std::move(quoted), start});
        } else if (word_byte(c)) {
            while (i < text.size() && word_byte(text[i])) ++i;
            out.push_back({Token::Kind::Word, std::string(text.substr(start, i - start)), start});
        } else {
            if (c == '.')
                out.push_back({Token::Kind::Dot, ".", start});
            else if (c == '(' || c == ')')
                out.push_back({Token::Kind::Other, std::string(1, c), start});
            else if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                out.push_back({Token::Kind::Other, {}, start});
            ++i;
        }
    }
    return out;
}

// A backtick name never matches, so a column called `to` is not read as TO. The keyword must be
// given in capitals.
bool is_keyword(const Token& token, std::string_view keyword) {
    return token.kind == Token::Kind::Word && lib::ascii_upper(token.text) == keyword;
}

bool is_name(const Token& token) {
    return token.kind == Token::Kind::Word || token.kind == Token::Kind::Quoted;
}

// The clauses of a materialized view's CREATE outside parentheses, before its query.
struct ViewClauses {
    bool refresh = false;  // computed by the server on a schedule, and once when created
    bool to = false;       // writes into another table
    std::string engine;    // its own table's
    // Where EMPTY goes: before DEFINER = name SQL SECURITY, SQL SECURITY, else the query's AS;
    // unset where the text shows neither.
    std::optional<std::size_t> query_at;
};

// An empty text asks for a token that is no bracket, such as = or a string literal; an index past
// the end gives false.
bool is_other(const std::vector<Token>& tokens, std::size_t i, std::string_view text) {
    return i < tokens.size() && tokens[i].kind == Token::Kind::Other && tokens[i].text == text;
}

// Walks the tokens once, first past the view's own name, then through the clauses at bracket depth
// zero up to the query. In CREATE MATERIALIZED VIEW db.mv REFRESH EVERY 1 DAY ENGINE = Memory AS
// SELECT 1 it skips db.mv as three tokens, sets refresh, takes Memory as the engine and sets
// query_at to the AS.
ViewClauses view_clauses(std::string_view create) {
    const std::vector<Token> tokens = tokens_of(create);
    ViewClauses out;
    // CREATE MATERIALIZED VIEW [IF NOT EXISTS] name[.name] [UUID '…'] [ON CLUSTER name]: a name
    // may be any word, and names in the clauses after it come unquoted, keywords too.
    std::size_t i = 3;
    if (i + 2 < tokens.size() && is_keyword(tokens[i], "IF")) i += 3;
    // A qualified name takes three tokens, a plain one a single token; skipping it whole keeps a
    // view named refresh or engine from being read as a clause.
    i += (i + 1 < tokens.size() && tokens[i + 1].kind == Token::Kind::Dot) ? 3 : 1;
    if (i + 1 < tokens.size() && is_keyword(tokens[i], "UUID")) i += 2;
    if (i + 2 < tokens.size() && is_keyword(tokens[i], "ON") &&
        is_keyword(tokens[i + 1], "CLUSTER"))
        i += 3;
    // The server prints REFRESH right there and nowhere else.
    out.refresh = i < tokens.size() && is_keyword(tokens[i], "REFRESH");
    int depth = 0;
    for (; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        if (token.text == "(" || token.text == ")") {
            depth += token.text == "(" ? 1 : -1;
            continue;
        }
        if (depth != 0) continue;
        // A name in ORDER BY or DEPENDS ON is followed by none of these.
        const bool definer = is_keyword(token, "DEFINER") && is_other(tokens, i + 1, "") &&
                             create.substr(tokens[i + 1].at, 1) == "=" && i + 4 < tokens.size() &&
                             is_name(tokens[i + 2]) && is_keyword(tokens[i + 3], "SQL") &&
                             is_keyword(tokens[i + 4], "SECURITY");
        // A column list follows a name too; a query in parentheses starts with its SELECT.
        const auto starts_query = [&](std::size_t at) {
            return at < tokens.size() &&
                   (is_keyword(tokens[at], "SELECT") || is_keyword(tokens[at], "WITH"));
        };
        // AS by itself may alias an expression, so the word after it has to start a query, with or
        // without an opening bracket.
        const bool query =
            is_keyword(token, "AS") &&
            (starts_query(i + 1) || (is_other(tokens, i + 1, "(") && starts_query(i + 2)));
        const bool security = is_keyword(token, "SQL") && i + 1 < tokens.size() &&
                              is_keyword(tokens[i + 1], "SECURITY");
        if (definer || security || query) {
            // Whichever of the three comes first is where EMPTY goes, and stopping here keeps
            // words of the query from being read as clauses.
            out.query_at = token.at;
            break;
        }
        if (is_keyword(token, "TO")) {
            out.to = true;
            // Steps over the target's name too, qualified or not, so that a table named engine is
            // not taken for the clause.
            i += (i + 2 < tokens.size() && tokens[i + 2].kind == Token::Kind::Dot) ? 3 : 1;
        }
        // The = is an Other token without text. The index moves on to the engine's name, so that
        // name is not examined as a keyword in turn.
        if (is_keyword(token, "ENGINE") && is_other(tokens, i + 1, "") && i + 2 < tokens.size() &&
            is_name(tokens[i + 2]))
            out.engine = tokens[i += 2].text;
    }
    return out;
}

}  // namespace

// Whether a materialized view keeps rows in a table of its own that the backup can carry. Four
// sources are tried in turn: the target the server reports, the view's engine_full, an inner table
// found by name, then the clauses of the CREATE text. The first that has an answer decides.
bool view_holds_rows(const ListedTable& view, const std::vector<ListedTable>& listed,
                     bool target_known, std::string_view create) {
    const auto inner_keeps_rows = [&](std::string_view name) -> std::optional<bool> {
        for (const ListedTable& row : listed)
            if (row.name == name) return !rows_left_out(row.engine, row.engine_full, row.own_data);
        // Unlisted is kept apart from listed without rows: the first lets the search go on to the
        // clauses, the second settles it.
        return std::nullopt;
    };
    // A target such as .inner.mv is the view's own. Rows in a table the user named are dealt with
    // under that table's own entry, so they do not count here.
    if (target_known && !view.target.empty())
        return view.target.starts_with(".inner") && inner_keeps_rows(view.target).value_or(false);
    // The engine name ends at the first blank or bracket: MergeTree ORDER BY id gives MergeTree,
    // and a text with neither is taken whole.
    const std::string_view full = view.engine_full;
    if (!full.empty())
        return !rows_left_out(full.substr(0, full.find_first_of(" (")), full, std::nullopt);
    // Servers that report neither: the inner table by its name in an Ordinary database, else the
    // view's own clauses.
    if (auto keeps = inner_keeps_rows(".inner." + view.name)) return *keeps;
    // Reached when no such inner table is listed; the engine is then judged by its name alone.
    const ViewClauses clauses = view_clauses(create);
    return !clauses.to && !clauses.engine.empty() &&
           !rows_left_out(clauses.engine, {}, std::nullopt);
}

// Makes a refreshable view start without rows, so that the saved ones can be written without
// doubling. A view without REFRESH is returned unchanged; a refreshable one whose query cannot be
// located gives nothing.
std::optional<std::string> created_empty(std::string create) {
    const ViewClauses clauses = view_clauses(create);
    if (!clauses.refresh) return create;
    if (!clauses.query_at) return std::nullopt;
    // The offset was measured in this same text, so it holds only while the text is unchanged.
    // ORDER BY id AS SELECT 1 becomes ORDER BY id EMPTY AS SELECT 1.
    create.insert(*clauses.query_at, "EMPTY ");
    return create;
}

// True when a name right after FROM or JOIN is this relation. With database shop and name orders,
// FROM shop.orders and FROM orders match, FROM other.orders does not. A subquery's bracket is no
// name and is passed over; its own FROM is met later in the same walk.
bool reads_relation(std::string_view text, std::string_view database, std::string_view name) {
    const std::vector<Token> tokens = tokens_of(text);
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (!is_keyword(tokens[i], "FROM") && !is_keyword(tokens[i], "JOIN")) continue;
        const Token& first = tokens[i + 1];
        if (!is_name(first)) continue;
        if (i + 3 < tokens.size() && tokens[i + 2].kind == Token::Kind::Dot &&
            is_name(tokens[i + 3])) {
            if (first.text == database && tokens[i + 3].text == name) return true;
        } else if (first.text == name) {
            return true;
        }
    }
    return false;
}

// A view can be created only after the views it reads, so each pair gives the reader first and
// then the one it reads: with daily at index 0 selecting from base at index 1, the pair is (0, 1).
// A view is not matched against its own name, so it never waits on itself.
std::vector<DefinitionEntry> views_in_creation_order(std::vector<DefinitionEntry> views,
                                                     std::string_view database) {
    std::vector<dependency::DependencyPair> pairs;
    for (std::size_t reader = 0; reader < views.size(); ++reader) {
        // The text after the view's own name: what it reads.
        const std::string& create = views[reader].create_statement;
        for (std::size_t read = 0; read < views.size(); ++read)
            if (read != reader && reads_relation(create, database, views[read].name))
                pairs.emplace_back(reader, read);
    }
    std::vector<DefinitionEntry> ordered;
    for (std::size_t i : dependency::order_objects(views.size(), pairs))
        ordered.push_back(std::move(views[i]));
    return ordered;
}

// Tables come first, as dictionaries and views may read them, and views last. Within an entry the
// setting has to precede the CREATE that depends on it, and the DROP clears the name. Flush
// statements are not part of the script.
std::string definition_script(const DatabaseDefinition& definition) {
    std::string out;
    for (const std::string& note : definition.notes) out += "-- " + note + "\n";
    for (const auto* list : {&definition.tables, &definition.dictionaries, &definition.views}) {
        for (const DefinitionEntry& entry : *list) {
            if (!entry.setting_statement.empty()) out += entry.setting_statement + ";\n";
            out += entry.drop_statement + ";\n";
            out += entry.create_statement + ";\n";
        }
    }
    return out;
}

driver::DatabaseDdl to_database_ddl(DatabaseDefinition definition) {
    const auto object = [](DefinitionEntry& from) {
        driver::DdlObject made{std::move(from.name),
                               std::move(from.drop_statement),
                               {std::move(from.create_statement)}};
        if (!from.setting_statement.empty())
            made.settings.push_back(std::move(from.setting_statement));
        return made;
    };
    driver::DatabaseDdl out;
    out.notes = std::move(definition.notes);
    for (DefinitionEntry& table : definition.tables) {
        driver::TableDdl entry;
        entry.non_insertable_columns = std::move(table.computed_columns);
        entry.rows_left_out = std::move(table.rows_left_out);
        entry.flush_before_rows = std::move(table.flush_statement);
        entry.object = object(table);
        out.tables.push_back(std::move(entry));
    }
    for (DefinitionEntry& dictionary : definition.dictionaries)
        out.dictionaries.push_back(object(dictionary));
    for (DefinitionEntry& view : definition.views) {
        // The name is copied because object(view) moves it right after; the computed columns are
        // not part of that object and can be moved.
        if (view.holds_rows) out.view_rows.push_back({view.name, std::move(view.computed_columns)});
        out.views.push_back(object(view));
    }
    return out;
}

DbResult<std::string> ClickHouseDriver::object_create_statement(const std::string& database,
                                                                std::string_view kind,
                                                                const std::string& name) const {
    auto create = show_create(kind, database, name);
    if (!create) return create;
    return without_own_database(*create, database);
}

// Gives the SET statement or empty text. A caller that passes the same optional for many relations
// pays for one query at most when it succeeds; a failed query leaves it unset, so the next call
// asks again.
DbResult<std::string> ClickHouseDriver::create_setting(const std::vector<SystemColumn>& columns,
                                                       std::optional<bool>& needs_setting) const {
    // An old server creates a LowCardinality column only with this setting on, which the
    // session running the script must turn on first.
    const bool low_cardinality = std::ranges::any_of(columns, [](const SystemColumn& c) {
        return c.type.find("LowCardinality(") != std::string::npos;
    });
    if (!low_cardinality) return std::string();
    if (!needs_setting) {
        auto found = catalogue_query(Statement{std::string(kLowCardinalityOffStatement), {}});
        if (!found) return std::unexpected(std::move(found.error()));
        auto rows = rows_of(*found);
        if (!rows) return std::unexpected(std::move(rows.error()));
        needs_setting = (*rows)->row_count() > 0;
    }
    return std::string(*needs_setting ? kLowCardinalityOnStatement : "");
}

// A single table is asked about, so the server's answer lives just for this call. An empty setting
// becomes an empty list, not a list with an empty statement.
DbResult<std::vector<std::string>> ClickHouseDriver::settings_before_create(
    const std::string& schema, const std::string& table) const {
    auto columns = fetch_columns(schema, table);
    if (!columns) return std::unexpected(std::move(columns.error()));
    std::optional<bool> needs_setting;
    auto setting = create_setting(*columns, needs_setting);
    if (!setting) return std::unexpected(std::move(setting.error()));
    if (setting->empty()) return std::vector<std::string>{};
    return std::vector<std::string>{std::move(*setting)};
}

// A failed read ends the whole definition with its error, so the caller never receives part of a
// database as if it were complete.
DbResult<DatabaseDefinition> ClickHouseDriver::database_definition(
    const std::string& database) const {
    // Not every server has has_own_data and target_table in system.tables, so it asks first. The
    // two flags shape the listing statement and decide how its cells are used below.
    auto known = catalogue_query(Statement{std::string(kRowsColumnsStatement), {}});
    if (!known) return std::unexpected(std::move(known.error()));
    auto known_rows = rows_of(*known);
    if (!known_rows) return std::unexpected(std::move(known_rows.error()));
    bool own_data = false;
    bool target = false;
    for (std::size_t r = 0; r < (*known_rows)->row_count(); ++r) {
        const std::string column = cell_text(**known_rows, r, 0);
        own_data = own_data || column == "has_own_data";
        target = target || column == "target_table";
    }
    auto listed = catalogue_query(backup_tables_statement(database, own_data, target));
    if (!listed) return std::unexpected(std::move(listed.error()));
    auto rows = rows_of(*listed);
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<ListedTable> all;
    for (std::size_t r = 0; r < (*rows)->row_count(); ++r) {
        ListedTable row{cell_text(**rows, r, 0), cell_text(**rows, r, 1), cell_text(**rows, r, 2),
                        std::nullopt, cell_text(**rows, r, 4)};
        // A null flag stays unset, as does a missing column: rows_left_out then judges by the
        // engine, where a false would say that a File table keeps no rows of its own.
        if (own_data && !(*rows)->row(r)[3].is_null()) row.own_data = cell_flag(**rows, r, 3);
        all.push_back(std::move(row));
    }
    // These point into all, which must not grow or be reordered from here on.
    std::vector<const ListedTable*> tables, views, materialized;
    for (const ListedTable& row : all) {
        // Inner tables of materialized views come back with their views.
        if (row.name.starts_with(".inner")) continue;
        // Inner tables stay in all, where view_holds_rows looks them up. Dictionary rows go into
        // none of the three lists, as dictionaries have a listing of their own below.
        if (row.engine == "View" || row.engine == "LiveView" || row.engine == "WindowView")
            views.push_back(&row);
        else if (row.engine == "MaterializedView")
            materialized.push_back(&row);
        else if (row.engine != "Dictionary")
            tables.push_back(&row);
    }

    // One answer of the server for every relation of the backup.
    std::optional<bool> low_cardinality_needs_setting;
    DatabaseDefinition out;
    out.notes = backup_notes();
    for (const ListedTable* table : tables) {
        auto columns = fetch_columns(database, table->name);
        if (!columns) return std::unexpected(std::move(columns.error()));
        auto setting = create_setting(*columns, low_cardinality_needs_setting);
        if (!setting) return std::unexpected(std::move(setting.error()));
        auto create = object_create_statement(database, "TABLE", table->name);
        if (!create) return std::unexpected(std::move(create.error()));
        auto left_out = rows_left_out(table->engine, table->engine_full, table->own_data);
        // Rows waiting in a Buffer are in no table until it flushes; the flush writes them into
        // the destination before that is read. The server drops them when the destination is
        // missing or keeps no rows, and into another Buffer or a Distributed table they would
        // still be waiting: those stay where they are.
        std::string flush;
        if (table->engine == "Buffer" && left_out &&
            left_out->reason == driver::RowsReason::OtherTables) {
            // A Buffer without a destination table was already marked Waiting by rows_left_out and
            // does not get here.
            if (buffer_flushes_into_this_backup(table->engine_full, database, all))
                flush = "OPTIMIZE TABLE " + quote_name(database) + "." + quote_name(table->name);
            else
                left_out->reason = driver::RowsReason::Waiting;
        }
        // The DROP leaves the database off, like the CREATE text, while the flush names it: the
        // flush acts on the database being backed up, the other two on the one restored into.
        out.tables.push_back({table->name, "DROP TABLE IF EXISTS " + quote_name(table->name),
                              std::move(*create), computed_column_names(*columns),
                              std::move(left_out), false, std::move(flush), std::move(*setting)});
    }
    // Servers before 20.1 keep dictionaries in their configuration, outside any database.
    if (!legacy_) {
        // Read without a row limit, as a cut list would leave dictionaries out unnoticed.
        auto listed_dictionaries = query(dictionaries_statement(database), std::nullopt,
                                         RunOptions::kNoRowLimit, "velmo-query");
        if (!listed_dictionaries) return std::unexpected(std::move(listed_dictionaries.error()));
        auto dictionaries = rows_of(*listed_dictionaries);
        if (!dictionaries) return std::unexpected(std::move(dictionaries.error()));
        for (std::size_t r = 0; r < (*dictionaries)->row_count(); ++r) {
            const std::string name = cell_text(**dictionaries, r, 0);
            auto create = object_create_statement(database, "DICTIONARY", name);
            if (!create) return std::unexpected(std::move(create.error()));
            out.dictionaries.push_back({name,
                                        "DROP DICTIONARY IF EXISTS " + quote_name(name),
                                        std::move(*create),
                                        {},
                                        std::nullopt,
                                        false});
        }
    }
    std::vector<DefinitionEntry> all_views;
    for (const auto* list : {&views, &materialized}) {
        for (const ListedTable* view : *list) {
            auto create = object_create_statement(database, "TABLE", view->name);
            if (!create) return std::unexpected(std::move(create.error()));
            // Judged on the text before EMPTY is put in and before it is moved into its entry.
            bool holds_rows = list == &materialized && view_holds_rows(*view, all, target, *create);
            if (list == &materialized) {
                // Where EMPTY cannot be placed the view refreshes when made: its rows are not
                // written, or they would be there twice.
                if (auto empty = created_empty(*create)) {
                    *create = std::move(*empty);
                } else {
                    holds_rows = false;
                    out.notes.push_back("Materialized view " + view->name +
                                        " is refreshed when restored; its rows are not in this "
                                        "backup");
                }
            }
            // A view's columns are made as a table's are, LowCardinality ones included.
            auto columns = fetch_columns(database, view->name);
            if (!columns) return std::unexpected(std::move(columns.error()));
            auto setting = create_setting(*columns, low_cardinality_needs_setting);
            if (!setting) return std::unexpected(std::move(setting.error()));
            DefinitionEntry entry{view->name,
                                  // Servers before 20.1 know no DROP VIEW; their DROP TABLE
                                  // drops views too.
                                  std::string(legacy_ ? "DROP TABLE" : "DROP VIEW") +
                                      " IF EXISTS " + quote_name(view->name),
                                  std::move(*create),
                                  {},
                                  std::nullopt,
                                  holds_rows,
                                  {},
                                  std::move(*setting)};
            // Needed just for writing rows back, so other views leave the list empty.
            if (entry.holds_rows) entry.computed_columns = computed_column_names(*columns);
            all_views.push_back(std::move(entry));
        }
    }
    // Plain and materialized views are ordered together, since either kind may read the other.
    out.views = views_in_creation_order(std::move(all_views), database);
    return out;
}

DbResult<driver::DatabaseDdl> ClickHouseDriver::database_ddl(const std::string& schema) const {
    auto definition = database_definition(schema);
    if (!definition) return std::unexpected(std::move(definition.error()));
    return to_database_ddl(std::move(*definition));
}

}  // namespace velmo::db::clickhouse

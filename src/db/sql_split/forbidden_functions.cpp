#include <algorithm>
#include <array>

#include "db/sql_split/keyword_match.h"
#include "db/sql_split/read_only_check.h"
#include "lib/ascii_case.h"

namespace velmo::db::sql_split {

namespace {

using guard::GuardToken;
using guard::GuardTokenKind;

struct DenyList {
    std::span<const std::string_view> exact;
    std::span<const std::string_view> prefixes;
};

// Every dialect's: they hold a session for as long as they are asked to.
constexpr std::string_view kEveryDialect[] = {"benchmark", "sleep"};

constexpr std::string_view kMySqlExact[] = {"nextval",
                                            "setval",
                                            "get_lock",
                                            "release_lock",
                                            "release_all_locks",
                                            "load_file",
                                            "sys_exec",
                                            "sys_eval",
                                            "master_pos_wait",
                                            "source_pos_wait",
                                            "wait_for_executed_gtid_set",
                                            "wait_until_sql_thread_after_gtids",
                                            "master_gtid_wait"};

// Contrib calls count too: some run a query given as text (crosstab, connectby, xpath_table), some
// change a table's files where no rollback reaches (heap_force_kill deletes rows). The XML writers
// and raw page reads take their table as a value (database_to_xml every table and view there is),
// past the look for credential catalogues; the WAL's readers hand out the rows and messages it
// logged for any table. The input checkers take a type by name in a string, and array_in and the
// other input functions that take theirs as an oid (a value, '...'::regtype, to_regtype) run its
// input and a domain's checks unseen. The random seed outlives the rollback, for the session's
// next reads; the session's memory names the relations its earlier reads opened.
constexpr std::string_view kPostgresExact[] = {"pg_sleep",
                                               "pg_sleep_for",
                                               "pg_sleep_until",
                                               "pg_terminate_backend",
                                               "pg_cancel_backend",
                                               "pg_reload_conf",
                                               "pg_nextoid",
                                               "pg_stat_file",
                                               "pg_switch_wal",
                                               "pg_promote",
                                               "pg_logical_emit_message",
                                               "pg_notify",
                                               "pg_import_system_collations",
                                               "pg_stat_statements_reset",
                                               "set_config",
                                               "nextval",
                                               "setval",
                                               "query_to_xml",
                                               "query_to_xml_and_xmlschema",
                                               "query_to_xmlschema",
                                               "cursor_to_xml",
                                               "cursor_to_xmlschema",
                                               "gin_clean_pending_list",
                                               "ts_stat",
                                               "ts_rewrite",
                                               "connectby",
                                               "xpath_table",
                                               "pg_truncate_visibility_map",
                                               "autoprewarm_dump_now",
                                               "autoprewarm_start_worker",
                                               "pg_logdir_ls",
                                               "get_raw_page",
                                               "pg_get_wal_block_info",
                                               "pg_get_wal_record_info",
                                               "pg_get_wal_records_info",
                                               "pg_get_wal_records_info_till_end_of_wal",
                                               "pg_input_is_valid",
                                               "pg_input_error_info",
                                               "setseed",
                                               "pg_get_backend_memory_contexts",
                                               "array_in",
                                               "record_in",
                                               "range_in",
                                               "multirange_in",
                                               "domain_in"};
// A transaction id, once handed out, outlives a read's rollback and moves every session's
// snapshot; a change takes one anyway.
constexpr std::string_view kPostgresReadExact[] = {"txid_current", "pg_current_xact_id"};
constexpr std::string_view kPostgresPrefixes[] = {
    "pg_read_",    "pg_ls_",       "pg_advisory",       "pg_try_advisory",
    "pg_create_",  "pg_drop_",     "pg_replication_",   "pg_copy_",
    "lo_",         "pg_logical_",  "pg_backup_",        "dblink",
    "pg_write_",   "pg_file_",     "pg_stat_reset",     "pg_wal_replay_",
    "pg_log_",     "brin_",        "pg_rotate_logfile", "crosstab",
    "heap_force_", "table_to_xml", "schema_to_xml",     "database_to_xml"};

constexpr std::string_view kSqliteExact[] = {
    "load_extension", "readfile", "writefile", "edit",
    "fts3_tokenizer", "fsdir",    "zipfile",   "pragma_wal_checkpoint"};

// setseed: the seed is the connection's, past the read.
constexpr std::string_view kDuckDbExact[] = {"glob",
                                             "sniff_csv",
                                             "query",
                                             "query_table",
                                             "getenv",
                                             "set_variable",
                                             "iceberg_scan",
                                             "delta_scan",
                                             "load_extension",
                                             "st_read",
                                             "duckdb_secrets",
                                             "nextval",
                                             "setval",
                                             "json_execute_serialized_sql",
                                             "json_serialize_plan",
                                             "checkpoint",
                                             "force_checkpoint",
                                             "truncate_duckdb_logs",
                                             "write_log",
                                             "add_parquet_key",
                                             "copy_database",
                                             "import_database",
                                             "setseed"};
// enable_ and disable_ name the pragmas DuckDB also takes as table functions: they change the
// instance (logging to a file of any path, profiling).
constexpr std::string_view kDuckDbPrefixes[] = {"read_",     "parquet_", "sqlite_",
                                                "postgres_", "mysql_",   "iceberg_",
                                                "delta_",    "enable_",  "disable_"};

constexpr std::string_view kClickHouseExact[] = {"file",
                                                 "url",
                                                 "urlcluster",
                                                 "s3",
                                                 "s3cluster",
                                                 "gcs",
                                                 "azureblobstorage",
                                                 "azureblobstoragecluster",
                                                 "hdfs",
                                                 "hdfscluster",
                                                 "remote",
                                                 "remotesecure",
                                                 "cluster",
                                                 "clusterallreplicas",
                                                 "mysql",
                                                 "postgresql",
                                                 "mongodb",
                                                 "redis",
                                                 "jdbc",
                                                 "odbc",
                                                 "sqlite",
                                                 "executable",
                                                 "executablepool",
                                                 "input",
                                                 "oss",
                                                 "osscluster",
                                                 "cosn",
                                                 "hive",
                                                 "sleepeachrow",
                                                 "filesystem"};
// Newer engines read files and remote stores through fileCluster, the paimon family and ytsaurus.
constexpr std::string_view kClickHousePrefixes[] = {
    "iceberg", "deltalake", "hudi", "s3", "azureblob", "hdfs", "filecluster", "paimon", "ytsaurus"};

// Besides the remote sources: the functions that read files or list folders of the server, and
// the log's readers, whose records hold the rows of any table.
constexpr std::string_view kSqlServerExact[] = {"openrowset",        "opendatasource",
                                                "openquery",         "fn_xe_file_target_read_file",
                                                "fn_trace_gettable", "dm_os_enumerate_filesystem",
                                                "dm_os_file_exists", "fn_dump_dblog",
                                                "fn_dblog",          "fn_full_dblog",
                                                "fn_dblog_xtp",      "fn_dump_dblog_xtp"};
constexpr std::string_view kSqlServerPrefixes[] = {"xp_", "fn_get_audit_file"};

DenyList deny_list(std::uint8_t dialect) {
    switch (dialect) {
        case 0:
            return {kMySqlExact, {}};
        case 1:
            return {kPostgresExact, kPostgresPrefixes};
        case 2:
            return {kSqliteExact, {}};
        case 3:
            return {kDuckDbExact, kDuckDbPrefixes};
        case 4:
            return {kClickHouseExact, kClickHousePrefixes};
        case 5:
            return {kSqlServerExact, kSqlServerPrefixes};
        default:
            return {};
    }
}

// Refused in reads only: a change does as much anyway.
std::span<const std::string_view> read_only_names(std::uint8_t dialect, Reach reach) {
    if (dialect == 1 && reach == Reach::Read) return kPostgresReadExact;
    return {};
}

bool is_forbidden(const DenyList& list, std::span<const std::string_view> read_only,
                  std::string_view name) {
    if (std::ranges::find(kEveryDialect, name) != std::end(kEveryDialect)) return true;
    for (const auto exacts : {list.exact, read_only}) {
        if (std::ranges::find(exacts, name) != exacts.end()) return true;
    }
    for (const std::string_view prefix : list.prefixes) {
        if (name.starts_with(prefix)) return true;
    }
    return false;
}

}  // namespace

ForbiddenFunctionNames forbidden_function_names(std::uint8_t dialect, Reach reach) {
    const DenyList list = deny_list(dialect);
    const auto read_only = read_only_names(dialect, reach);
    ForbiddenFunctionNames names{{std::begin(kEveryDialect), std::end(kEveryDialect)},
                                 list.prefixes};
    names.exact.insert(names.exact.end(), list.exact.begin(), list.exact.end());
    names.exact.insert(names.exact.end(), read_only.begin(), read_only.end());
    return names;
}

std::optional<std::string> find_forbidden_function(std::uint8_t dialect,
                                                   std::span<const GuardToken> tokens,
                                                   Reach reach) {
    const DenyList list = deny_list(dialect);
    const auto read_only = read_only_names(dialect, reach);
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        const GuardToken& token = tokens[i];
        if (tokens[i + 1].kind != GuardTokenKind::OpenParen) continue;
        std::string_view name;
        if (token.kind == GuardTokenKind::Word) {
            const std::size_t dot = token.text.rfind('.');
            name = dot == std::string_view::npos ? token.text : token.text.substr(dot + 1);
        } else if (token.kind == GuardTokenKind::QuotedIdent) {
            name = token.name;
            // SQL Server pads names with blanks when it compares them, so [fn_dblog ] is fn_dblog.
            if (dialect == 5) {
                while (name.ends_with(' ')) name.remove_suffix(1);
            }
        } else {
            continue;
        }
        std::string lower = lib::ascii_lower(name);
        if (is_forbidden(list, read_only, lower)) return lower;
    }
    return std::nullopt;
}

}  // namespace velmo::db::sql_split

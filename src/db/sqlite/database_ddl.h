#pragma once

// The whole definition of one SQLite database ("main" or an attached one) as drop and create
// statements per object, taken verbatim from sqlite_master, for backups.

#include <string>
#include <string_view>
#include <vector>

#include "db/driver/database_ddl.h"
#include "db/sqlite/connection.h"

namespace velmo::db::sqlite {

struct DdlObject {
    std::string name;
    std::string drop_statement;
    std::vector<std::string> create_statements;

    friend bool operator==(const DdlObject&, const DdlObject&) = default;
};

struct TableDdl {
    std::string name;
    std::string drop_statement;
    std::vector<std::string> create_statements;  // the table, then its indexes
    std::vector<std::string> trigger_statements;
    std::vector<std::string> generated_columns;  // values SQLite computes itself
    std::vector<std::string> after_rows_statements;

    friend bool operator==(const TableDdl&, const TableDdl&) = default;
};

// Statement texts carry no trailing semicolon.
struct SchemaDdl {
    std::vector<std::string> run_first;
    std::vector<std::string> notes;  // one per object left out
    std::vector<TableDdl> tables;
    std::vector<DdlObject> views;

    friend bool operator==(const SchemaDdl&, const SchemaDdl&) = default;
};

enum class Fts5Kind { NotFts5, OwnContent, ExternalContent, Contentless };

Fts5Kind classify_fts5(std::string_view create_table);

DbResult<SchemaDdl> read_schema_ddl(sqlite3* db, const std::string& schema);

// The definition in the driver interface's record: views keep their triggers among their
// statements, and counters are restored after the rows as serial values.
driver::DatabaseDdl to_database_ddl(SchemaDdl ddl);

// The definition as one script: each statement on its lines, ended by ";", notes as comments.
std::string schema_ddl_script(const SchemaDdl& ddl);

}  // namespace velmo::db::sqlite

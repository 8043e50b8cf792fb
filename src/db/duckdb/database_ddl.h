#pragma once

// The definition of one schema as DROP and CREATE statements: sequences, tables ordered so that
// each follows the tables its foreign keys reference, and views ordered by what they read.

#include <duckdb.h>

#include <string>
#include <vector>

#include "db/driver/database_ddl.h"
#include "db/duckdb/connection.h"

namespace velmo::db::duckdb {

struct DdlObject {
    std::string name;
    std::string drop_statement;
    std::vector<std::string> create_statements;  // without ";"
};

struct SchemaDefinition {
    std::vector<DdlObject> sequences;
    std::vector<DdlObject> tables;
    std::vector<DdlObject> views;
};

DbResult<SchemaDefinition> read_schema_definition(duckdb_connection connection,
                                                  const std::string& schema);

// Table names in creation order: byte order, each after the tables it references; a cycle is
// entered at its smallest name.
std::vector<std::string> order_tables(std::vector<std::string> names,
                                      const std::vector<std::vector<std::string>>& references);

// The definition in the driver interface's record, each list in creation order.
driver::DatabaseDdl to_database_ddl(SchemaDefinition definition);

// The definition as one script: the DROP statements (views, tables in reverse, sequences), then
// the CREATE statements (sequences, tables, views), each ended by ";" and a line feed.
std::string schema_script(const SchemaDefinition& definition);

}  // namespace velmo::db::duckdb

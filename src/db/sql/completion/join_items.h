#pragma once

// Items that need more than a catalogue name: whole join clauses and join conditions built from
// the foreign keys of the tables a statement names, and the columns of derived tables and CTEs.

#include <string>
#include <utility>
#include <vector>

#include "db/sql/completion/engine.h"

namespace velmo::db::sql::completion {

// The quoted table, schema-qualified when the schema is set and is not the default one.
std::string qualified_table_name(SqlDialect dialect, const std::string& schema,
                                 const std::string& table, const std::string& default_schema);

using ColumnPair = std::pair<std::string, std::string>;  // (column, referenced column)

// A's foreign-key column pairs towards table T of schema S, one group per constraint.
std::vector<std::vector<ColumnPair>> foreign_key_column_pairs(const ColumnList& columns,
                                                              const std::string& schema,
                                                              const std::string& table);

// "qa.a = qb.b AND ..."; the column names are quoted for the dialect like table names.
std::string join_condition(SqlDialect dialect, const std::string& qa, const std::string& qb,
                           const std::vector<ColumnPair>& pairs);

CompletionItem foreign_key_item(std::string join_text, const std::string& table);

std::vector<CompletionItem> join_clause_items(CompletionEngine& engine, const SharedTarget& target,
                                              SqlDialect dialect,
                                              const std::vector<TableRef>& tables);
std::vector<CompletionItem> join_condition_items(CompletionEngine& engine,
                                                 const SharedTarget& target, SqlDialect dialect,
                                                 const std::vector<TableRef>& tables,
                                                 const TableRef& joined);
std::vector<CompletionItem> subquery_items(CompletionEngine& engine, const SharedTarget& target,
                                           const TableRef& derived);

}  // namespace velmo::db::sql::completion

#pragma once

// A parsed shell statement in the form the statement rules judge (reads, writes, schema changes).

#include "db/mongo/shell/statement.h"
#include "db/sql_split/mongo_command_rules.h"

namespace velmo::db::mongo::session {

sql_split::ShellStatement rules_statement(const shell::ShellStatement& statement);

}  // namespace velmo::db::mongo::session

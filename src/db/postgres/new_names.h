#pragma once

// The names the user typed for objects about to be created or renamed, judged by the server: it
// cuts a longer name to its NAMEDATALEN - 1 bytes, counted in the database's encoding, with no
// more than a notice, and a statement would then act under another name than typed.

#include <span>

#include "db/driver/new_name_check.h"
#include "db/postgres/catalogue_query.h"

namespace velmo::db::postgres::catalog {

// Refuses, naming its field and the limit, the first name the server would cut; a NUL, at which
// the statement's text would end, is refused without asking. CockroachDB keeps every length and
// is not asked.
Result<void> refuse_cut_names(pg_conn* connection, std::span<const driver::NewName> names,
                              bool cockroach);

}  // namespace velmo::db::postgres::catalog

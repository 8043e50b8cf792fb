#pragma once

// The names the user typed for objects about to be created or renamed, judged by the server: it
// cuts a longer name to its NAMEDATALEN - 1 bytes, counted in the database's encoding, with no
// more than a notice, and a statement would then act under another name than typed. The names
// the system makes up for such objects are fitted by the same cut.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/new_name_check.h"
#include "db/postgres/catalogue_query.h"

namespace velmo::db::postgres::catalog {

// Refuses, naming its field, the name (shortened when long) and the limit, the first name the
// server would cut; a NUL, at which the statement's text would end, is refused without asking.
// CockroachDB keeps every length and is not asked.
Result<void> refuse_cut_names(pg_conn* connection, std::span<const driver::NewName> names,
                              bool cockroach);

// The name as a refusal shows it: in double quotes, the middle of a name of more than 48
// characters left out for "…" (a form may hold many names of one field that differ at one end
// only), a NUL as "␀".
std::string shown_name(std::string_view name);

// A name made from others (a copied table's sequence, from the table's and a column's).
struct MadeName {
    std::string stem;
    std::string suffix;  // ASCII
};

// Each name as stem + suffix where the server keeps that whole; else the stem as the server cuts
// it, at a character, to leave room for a hash of the whole stem and the suffix, so that names of
// different stems stay apart. Asks the server once, in the database's encoding.
Result<std::vector<std::string>> fit_made_names(pg_conn* connection,
                                                std::span<const MadeName> names);

}  // namespace velmo::db::postgres::catalog

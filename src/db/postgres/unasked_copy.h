#pragma once

// A COPY FROM STDIN or TO STDOUT in the user's own text puts the connection in a copy exchange
// that only the import and export feed or read. Ending it here leaves the connection ready for the
// next statement, and the user is told where such data goes instead.

#include "db/driver/query_result.h"
#include "db/postgres/query.h"

struct pg_conn;
struct pg_result;

namespace velmo::db::postgres {

// Whether a result opened a copy exchange (COPY IN, OUT or BOTH).
bool opens_copy(const pg_result* result);

// Ends the copy exchange `result` opened and reads every result left of the query, so the
// connection waits for the next one. COPY IN is ended with an error, so the server writes
// nothing, and refused with an Unsupported error. COPY OUT rows are read and dropped: the COPY
// has run, and its answer is the server's row count with a message that the rows are not shown.
// A failure of the statement itself is the server's.
PgResult<driver::QueryResult> end_unasked_copy(pg_conn* connection, const pg_result* result);

}  // namespace velmo::db::postgres

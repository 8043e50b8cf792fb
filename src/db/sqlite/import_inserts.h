#pragma once

// The INSERTs of an import: each batch size's statement is prepared once and run again for every
// batch of that size, the rows' values bound where they lie (parsing a 500-row INSERT cost more
// than running it).

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "db/driver/import_request.h"
#include "db/import/import_loop.h"
#include "db/sqlite/connection.h"

namespace velmo::db::sqlite {

class ImportInserts {
  public:
    // The names and the policy are read whenever a new batch size is prepared: they must outlive
    // this.
    ImportInserts(sqlite3* db, const std::string& schema, const std::string& table,
                  const std::vector<std::string>& columns, const driver::ConflictPolicy& policy);

    // Writes the batch as one statement; no value of it is held once this returns.
    DbResult<void> write(std::span<const import::Row> batch);

  private:
    struct Kept {
        std::size_t rows = 0;
        PreparedStatement statement;
    };

    DbResult<sqlite3_stmt*> statement_for(std::span<const import::Row> batch);

    sqlite3* db_;
    const std::string& schema_;
    const std::string& table_;
    const std::vector<std::string>& columns_;
    const driver::ConflictPolicy& policy_;
    std::vector<Kept> kept_;  // the last two batch sizes'
};

}  // namespace velmo::db::sqlite

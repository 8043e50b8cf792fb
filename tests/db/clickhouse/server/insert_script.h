#pragma once

// The rows as the SQL export and the backup write them into another table for the driver's
// server, each statement of the script run in turn.

#include <functional>
#include <string>

#include "db/driver/driver.h"
#include "db/sql/clickhouse_float_literal.h"
#include "transfer/export_file.h"
#include "transfer/insert_batch.h"

namespace velmo::db::clickhouse {

inline void run_insert_script(const driver::ResultSet& rows, const std::string& table,
                              const driver::Driver& driver,
                              const std::function<void(const std::string&)>& run) {
    transfer::InsertBatch batch(driver::kDialectClickHouse, table, transfer::column_names(rows), {},
                                1000);
    batch.set_column_types(transfer::column_types(rows));
    batch.set_floats_as_bytes(sql::clickhouse_floats_as_bytes(driver));
    std::string script;
    for (std::size_t r = 0; r < rows.row_count(); ++r)
        if (batch.add(rows.row(r))) batch.flush_to(script);
    batch.flush_to(script);
    for (std::size_t at = 0; at < script.size();) {
        const std::size_t end = script.find(";\n", at);
        run(script.substr(at, end - at));
        at = end + 2;
    }
}

}  // namespace velmo::db::clickhouse

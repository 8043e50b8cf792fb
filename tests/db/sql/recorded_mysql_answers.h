#pragma once

// Answers recorded from MySQL-family servers, for the flavours no test server can run here (MySQL,
// TiDB) and for server refusals. A statement without a recorded answer fails the test.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/sql/mysql_connection.h"

namespace velmo::db::sql::testing {

struct RecordedAnswer {
    std::vector<std::string> columns;
    // nullptr entries are NULL cells.
    std::vector<std::vector<const char*>> rows;
    std::uint16_t server_error = 0;  // answer with this server error instead
};

struct RecordedServer {
    std::map<std::string, RecordedAnswer> answers;
    std::vector<std::string> asked;

    MySqlConnection connection() {
        return [this](std::string_view sql) -> std::expected<driver::QueryResult, driver::DbError> {
            asked.emplace_back(sql);
            auto it = answers.find(std::string(sql));
            if (it == answers.end()) {
                ADD_FAILURE() << "no recorded answer for: " << sql;
                return std::unexpected(driver::DbError::query("unexpected statement"));
            }
            const RecordedAnswer& answer = it->second;
            if (answer.server_error != 0)
                return std::unexpected(driver::DbError::mysql(
                    driver::MySqlError::server(answer.server_error, "42000", "refused")));
            std::vector<driver::ResultColumn> columns;
            for (const auto& name : answer.columns) columns.push_back({name, std::nullopt});
            driver::ResultSet rows(std::move(columns));
            for (const auto& row : answer.rows) {
                std::vector<driver::CellValue> cells;
                for (const char* value : row)
                    cells.push_back(value ? driver::CellValue::from_text(value)
                                          : driver::CellValue::null());
                rows.append_row(std::move(cells));
            }
            return driver::QueryResult::of_rows(std::move(rows));
        };
    }
};

}  // namespace velmo::db::sql::testing

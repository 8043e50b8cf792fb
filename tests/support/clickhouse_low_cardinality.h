#pragma once

// Tables with LowCardinality columns on any ClickHouse test server: an old one creates them only
// with a setting on in the session that creates them.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/driver.h"

namespace velmo::test {

// Whether the server creates LowCardinality columns only with that setting on.
inline bool needs_low_cardinality_setting(const db::driver::Driver& driver) {
    auto answer = driver.execute(std::nullopt,
                                 "SELECT count() FROM system.settings WHERE name = "
                                 "'allow_experimental_low_cardinality_type' AND value = '0'",
                                 1);
    EXPECT_TRUE(answer) << answer.error().display();
    const auto* rows = answer ? answer->first_rows() : nullptr;
    return rows && rows->row_count() == 1 && db::driver::cell_display_text(rows->cell(0, 0)) == "1";
}

// Runs the statements on one session, the setting on first where the server needs it; false after
// a test failure naming the first that fails.
inline bool run_with_low_cardinality(const db::driver::Driver& driver,
                                     std::vector<std::string> statements) {
    auto session = driver.open_session({});
    if (!session) {
        ADD_FAILURE() << session.error().display();
        return false;
    }
    if (needs_low_cardinality_setting(driver))
        statements.insert(statements.begin(), "SET allow_experimental_low_cardinality_type = 1");
    for (const std::string& statement : statements) {
        auto done = (*session)->execute(statement, {});
        if (!done) {
            ADD_FAILURE() << statement << ": " << done.error().display();
            return false;
        }
    }
    return true;
}

}  // namespace velmo::test

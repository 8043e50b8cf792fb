/*
 * Pairs a table description read from a driver with a draft of edits, so a test can change cells,
 * plan the change and run it. described() reads the table once and starts with an empty draft,
 * which edit and add then work on. plan compares draft and description, and apply makes a new plan
 * and executes it. Nothing here reads the table again after apply, so call described() anew to see
 * the result.
 */
#pragma once

// Drafts edited cell by cell against a described table, planned and run on a real driver.

#include <gtest/gtest.h>

#include <expected>
#include <string>

#include "db/driver/driver.h"
#include "db/structure/apply.h"
#include "db/structure/change_list.h"
#include "db/structure/draft.h"

namespace velmo::db::structure::testing {

struct DraftRun {
    // Held by reference, so the driver must outlive the run.
    const driver::Driver& driver;
    std::string schema;
    std::string table;
    driver::TableDescription description;
    StructureDraft draft;

    std::size_t column(const std::string& name) const {
        const auto& columns = description.columns.columns;
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i].name == name) return i;
        // gtest's fatal assertions need a void function, so this records a failure and goes on.
        // The index returned lies past the end: with 3 columns it is 103, which names no described
        // column.
        ADD_FAILURE() << "no column " << name;
        return columns.size() + 100;
    }
    std::size_t index(const std::string& name) const {
        for (std::size_t i = 0; i < description.indexes.size(); ++i)
            if (description.indexes[i].name == name) return i;
        ADD_FAILURE() << "no index " << name;
        return description.indexes.size() + 100;
    }
    void edit(StructureSection section, std::size_t row, std::size_t column,
              const std::string& text) {
        auto done = edit_cell(draft, section, description, schema, driver.dialect(),
                              driver.capabilities(), row, column, text);
        // A fatal failure leaves only this function; the calling test runs on.
        ASSERT_TRUE(done) << done.error();
    }
    std::size_t add(StructureSection section) {
        return add_row(draft, section, description, schema).value_or(0);
    }
    std::expected<TableChangePlan, std::string> plan() const {
        auto planned =
            plan_changes(driver, schema, table, description, build_change_list(draft, description));
        if (!planned) return std::unexpected(planned.error().display());
        return *planned;
    }
    std::expected<ApplyOutcome, std::string> apply() const {
        auto planned = plan();
        if (!planned) return std::unexpected(planned.error());
        return execute_plan(driver, schema, *planned);
    }
};

inline std::expected<DraftRun, std::string> described(const driver::Driver& driver,
                                                      const std::string& schema,
                                                      const std::string& table) {
    auto description = driver.describe_table(schema, table);
    if (!description) return std::unexpected(description.error().display());
    return DraftRun{driver, schema, table, std::move(*description), {}};
}

}  // namespace velmo::db::structure::testing

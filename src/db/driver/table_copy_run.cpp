#include "db/driver/table_copy_run.h"

#include "db/driver/query_session.h"

namespace velmo::db::driver {

namespace {

// The drivers build the copy under the new name without blanks around it.
std::string trimmed(const std::string& name) {
    const char* blanks = " \t\r\n\f\v";
    const auto first = name.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return name.substr(first, name.find_last_not_of(blanks) - first + 1);
}

}  // namespace

DbResult<void> run_table_copy(const Driver& driver, const std::string& schema,
                              const std::string& new_table,
                              const std::vector<SqlWithParams>& statements) {
    SessionOptions options;
    options.database = schema;
    auto session = driver.open_session(options);
    if (!session) return std::unexpected(std::move(session.error()));
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const SqlWithParams& statement = statements[i];
        auto ran = statement.params.empty()
                       ? (*session)->execute(statement.sql, {})
                       : (*session)->execute_with_params(statement.sql, statement.params, {});
        if (ran) continue;
        // The first statement creates the table: when it fails there is nothing of ours to drop
        // (the name may even be another table's).
        if (i > 0) (void)driver.drop_table(schema, trimmed(new_table));
        return std::unexpected(std::move(ran.error()));
    }
    return {};
}

}  // namespace velmo::db::driver

#include "db/clickhouse/clickhouse_driver.h"
#include "db/clickhouse/value_check.h"

namespace velmo::db::clickhouse {

const void* ClickHouseDriver::find_extension(const std::type_info& type) const {
    if (type == typeid(driver::RowEditLogTexts))
        return static_cast<const driver::RowEditLogTexts*>(this);
    if (type == typeid(driver::CreateSettings))
        return static_cast<const driver::CreateSettings*>(this);
    if (type == typeid(driver::VersionAtConnect) && !version_text_.empty())
        return static_cast<const driver::VersionAtConnect*>(this);
    return nullptr;
}

std::optional<std::vector<std::string>> ClickHouseDriver::row_edit_log_texts(
    const std::string& schema, const std::string& table,
    const std::vector<driver::RowEdit>& edits) const {
    // A table the server does not list has no columns to write statements from.
    auto metadata = edit_metadata(schema, table);
    if (!metadata || metadata->columns.empty()) return std::nullopt;
    // The engine decides which edits run at all: a refused one shows why, not a statement.
    // The checks of the commit itself, so the log shows the refusals it would meet.
    const auto& columns = metadata->columns;
    NearEndAnswers answers;
    const EditTarget target{metadata->engine, legacy_, edit_date_limits(columns, edits, answers),
                            omitted_fields_defaults_};
    std::vector<std::string> texts;
    texts.reserve(edits.size());
    for (const driver::RowEdit& edit : edits) {
        auto statements = row_edit_statements(schema, table, columns, {edit}, target);
        if (!statements)
            texts.push_back(driver::refused_edit_log_text(statements.error()));
        else if (!statements->empty())
            texts.push_back(shown_statement_text(statements->front(), legacy_));
    }
    return texts;
}

}  // namespace velmo::db::clickhouse

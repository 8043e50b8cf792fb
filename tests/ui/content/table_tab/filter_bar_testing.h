#pragma once

// Drives a table tab's filter bar as a user does: a row's column and operator picked, its value
// typed, its keys pressed.

#include <QLineEdit>
#include <QTest>
#include <optional>
#include <string>

#include "ui/content/table_tab/filter_bar.h"

namespace velmo::ui::content::table_tab::testing {

inline QLineEdit* value_input(FilterBar* bar, std::size_t row) {
    return bar->findChild<QLineEdit*>(
        QStringLiteral("filter-value-%1").arg(bar->rows().at(row).id));
}

// Row `row` (rows added at the end up to it) set to the column (none: a raw row) and the
// operator, its value typed in place of what it held.
inline QLineEdit* fill_row(FilterBar* bar, std::size_t row, std::optional<std::string> column,
                           db::driver::FilterOperator op, const QString& text) {
    while (bar->condition_count() <= row) bar->insert_row(bar->condition_count());
    const auto id = bar->rows()[row].id;
    const bool raw = !column;
    bar->set_row_column(id, std::move(column));
    if (!raw) bar->set_row_op(id, op);
    QLineEdit* input = value_input(bar, row);
    input->clear();
    QTest::keyClicks(input, text);
    return input;
}

}  // namespace velmo::ui::content::table_tab::testing

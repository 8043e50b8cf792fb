#pragma once

// The statement-log texts of row edits for an engine whose edits are not the shared builder's
// statements, offered as a driver extension (Driver::extension).

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/row_edit.h"

namespace velmo::db::driver {

class RowEditLogTexts {
  public:
    virtual ~RowEditLogTexts() = default;
    // One text per edit, in their order: the statement the edit runs, its values written in,
    // or "-- " and the reason it cannot be built. None when the table's columns cannot be
    // read; the log then falls back to the shared builder's texts.
    virtual std::optional<std::vector<std::string>> row_edit_log_texts(
        const std::string& schema, const std::string& table,
        const std::vector<RowEdit>& edits) const = 0;
};

// The log text of an edit that cannot run: "-- " and the reason, on one line (a line break in the
// reason would end the comment).
inline std::string refused_edit_log_text(const DbError& error) {
    std::string reason = error.display();
    std::ranges::replace_if(
        reason, [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return "-- " + reason;
}

}  // namespace velmo::db::driver

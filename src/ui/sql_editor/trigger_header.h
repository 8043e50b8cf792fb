#pragma once

// A trigger whose body is BEGIN ... END (SQLite, the MySQL family): the grammar knows only the
// EXECUTE FUNCTION form, and its error recovery swallowed such a trigger whole, body and all, so
// the statements inside lost their colours. The session parses the header alone, completed to the
// form the grammar knows, and the body as the block it is.

#include <cstddef>
#include <string_view>
#include <vector>

namespace velmo::ui::sql_editor {

struct HeaderSpan {
    std::size_t start = 0;
    std::size_t end = 0;  // where its BEGIN starts
};

// What the parser of a header is given after it, so the header is a whole statement.
inline constexpr std::string_view kHeaderCompletion = " EXECUTE FUNCTION f()";

// The headers of triggers with a BEGIN body in `masked`: text whose strings, quoted names and
// comments are already the plain forms the grammar reads ('...', "...", -- and /* */). Only a
// statement that starts CREATE [TEMP|TEMPORARY] TRIGGER (SQLite) or CREATE [OR REPLACE]
// [DEFINER = ...] TRIGGER (the MySQL family) has one, ending at the BEGIN after its ON table.
std::vector<HeaderSpan> trigger_headers(std::string_view masked, bool mysql_family);

}  // namespace velmo::ui::sql_editor

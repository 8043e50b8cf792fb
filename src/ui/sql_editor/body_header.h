#pragma once

// A trigger, procedure, function or event whose body is BEGIN ... END (SQLite's triggers, the
// MySQL family's): the grammar knows only PostgreSQL's forms, and its error recovery swallowed
// such a statement whole, body and all, or coloured the body's words by chance. The session
// parses the header alone, completed to a form the grammar knows, and the body as the block it is.

#include <cstddef>
#include <string_view>
#include <vector>

namespace velmo::ui::sql_editor {

struct HeaderSpan {
    std::size_t start = 0;
    std::size_t end = 0;   // where its body's label, or its BEGIN, starts
    std::size_t body = 0;  // where its BEGIN starts: [end, body) is the label and its colon
    // The label after the body's END, empty where none: the block the body is parses without it.
    std::size_t end_label = 0;
    std::size_t end_label_end = 0;
    // What the parser of the header is given after it, so the header is a whole statement.
    std::string_view completion;
};

// The headers of statements with a BEGIN body in `masked`: text whose strings, quoted names and
// comments are already the plain forms the grammar reads ('...', "...", -- and /* */). A statement
// that starts CREATE [TEMP|TEMPORARY] TRIGGER (SQLite) has one, ending at the BEGIN after its ON
// table; in the MySQL family one that starts CREATE [OR REPLACE] [DEFINER = ...] and makes a
// TRIGGER (the header ends at the body after FOR EACH ROW [FOLLOWS|PRECEDES other]), a PROCEDURE
// or FUNCTION (at a BEGIN after its parameters, before any word that starts a single statement
// body) or an EVENT (at a BEGIN right after its DO), the body's `label:` before its BEGIN.
std::vector<HeaderSpan> body_headers(std::string_view masked, bool mysql_family);

}  // namespace velmo::ui::sql_editor

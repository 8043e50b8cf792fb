#pragma once

// What code of the database's own a statement reaches, asked of the server's catalogue: the
// queries behind the AI change guard and the AI read guard, and the name reading they share.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql_split/guard_tokenizer.h"
#include "db/sql_split/reach.h"

namespace velmo::db::sql_split {

// `name` between single quotes, read alike whatever the server's backslash setting; none for a
// name such a literal could not hold plainly.
std::optional<std::string> plain_literal(std::string_view name);

bool is_name(const guard::GuardToken& token);

// The parts of the dotted name of tokens [first, end) (guard::dotted_name_end); none for two dots
// in a row.
std::optional<std::vector<std::string>> dotted_parts(std::span<const guard::GuardToken> tokens,
                                                     std::size_t first, std::size_t end);

// A word the server reads as a number, which names nothing.
bool is_number(std::span<const guard::GuardToken> tokens, std::size_t i);

// How a name goes into a check's query as a literal; none where it cannot with certainty.
using NameLiteral = std::optional<std::string> (*)(std::string_view name);

// The parts of the dotted name of tokens [first, end), each made a literal by `literal`; none
// when a part cannot be.
std::optional<std::vector<std::string>> name_literals(std::span<const guard::GuardToken> tokens,
                                                      std::size_t first, std::size_t end,
                                                      NameLiteral literal = plain_literal);

// Calls `each` with the parts, as literals, of every name in `tokens` and whether a bracket
// follows it; false when a part cannot be put in a literal with certainty. A name that begins
// with a dot after something else goes part by part, each as followed by a bracket: (t).f.g is
// g(f(t)) in PostgreSQL. A number names nothing (an unquoted name is never one), and a long row
// list would fill a query with them.
template <typename Each>
bool each_name(std::span<const guard::GuardToken> tokens, Each&& each,
               NameLiteral literal = plain_literal) {
    for (std::size_t i = 0; i < tokens.size();) {
        if (!is_name(tokens[i])) {
            ++i;
            continue;
        }
        const auto end = guard::dotted_name_end(tokens, i);
        if (end == i + 1 && is_number(tokens, i)) {
            i = end;
            continue;
        }
        const auto literals = name_literals(tokens, i, end, literal);
        if (!literals) return false;
        if (tokens[i].kind == guard::GuardTokenKind::Word && tokens[i].text.starts_with('.')) {
            for (const auto& part : *literals) each(std::vector<std::string>{part}, true);
        } else {
            each(*literals,
                 end < tokens.size() && tokens[end].kind == guard::GuardTokenKind::OpenParen);
        }
        i = end;
    }
    return true;
}

// The rows joined with ", ".
std::string sql_list(const std::set<std::string>& rows);

// The query that gives 0 when nothing a PostgreSQL statement reaches runs code of the database's
// own or a function refused by name; none when a name cannot be put in the query with certainty.
std::optional<std::string> postgres_unvouched_query(std::string_view statement, Reach reach);

// The read's check in one text for every statement, which a session prepares once: it fails where
// the statement's read reaches what postgres_unvouched_query counts, its names given as five
// text[] parameters, with an invalid input syntax error (22P02) whose text names the first find.
// Its first cell is the mark it ran under: the snapshot (pg_current_snapshot), the role and the
// schemas of the path; under the same mark the same names get the same answer.
const std::string& postgres_read_check_query();

// The query that fails with an invalid input syntax error (22P02) unless the mark given as $1,
// the first cell of a pass of postgres_read_check_query, still stands.
const std::string& postgres_read_check_standing();

// The query that fails as a find does (22P02, "name `s`") where the session's path puts schema s
// before pg_catalog: there the check's own functions and operators, and its comparison of marks,
// would resolve to that schema's code. Every name in it is qualified, so it runs as written.
const std::string& postgres_read_check_path();

// Where the error `message` (its primary text) of a failed check is a find: what it names, as
// "function `s.f(text)`", or empty where it does not show it with certainty or plainly (at most
// 80 bytes of printable ASCII without a backtick). None where the message is not a find.
std::optional<std::string> postgres_read_check_found(std::string_view message);

// Those parameters for `statement`, in the arrays' text form; none when a name cannot be put in
// the query with certainty.
std::optional<std::vector<std::string>> postgres_read_check_params(std::string_view statement);

// How the MySQL-family read's check walks the views: with a recursive common table expression,
// or in derived tables only, for a server that has no common table expressions (MySQL before 8),
// cut at kMysqlCheckViewDepth levels of views under those the statement names. A view the cut
// walk still finds below that last level refuses the read, as one it could not read.
enum class MysqlCheckForm : std::uint8_t { Recursive, DerivedTables };
inline constexpr int kMysqlCheckViewDepth = 10;

// The MySQL-family read's check, run first on the read's session: one row, naming the first stored
// or package function the statement calls, or the first view it reads, through views in turn,
// that calls one or a built-in the read refuses by name; their effects (a global setting, a lock,
// a file) the read-only transaction does not stop. No row when it reaches none. None when a name
// cannot be put in the query with certainty.
std::optional<std::string> mysql_read_check_query(std::string_view statement,
                                                  MysqlCheckForm form = MysqlCheckForm::Recursive);

}  // namespace velmo::db::sql_split

/*
 * Fetches the statement that creates a function or procedure. Most routines are looked up in
 * pg_proc by schema, name and argument text. CockroachDB procedures go through SHOW CREATE
 * PROCEDURE instead, whose rows pick_overload narrows to one by comparing the parameter types on
 * each statement's first line with the arguments wanted.
 */
#include "db/postgres/routines.h"

#include "db/driver/sql_dialect.h"
#include "db/sql/quoting.h"
#include "lib/ascii_case.h"

namespace velmo::db::postgres::catalog {

namespace {

// Overloads share schema and name, so the argument text tells them apart. It is compared as a
// string and must be spelled exactly as the server prints it.
constexpr const char* kFunctionDefinition =
    "SELECT pg_catalog.pg_get_functiondef(p.oid) FROM pg_catalog.pg_proc p JOIN "
    "pg_catalog.pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname = $1 AND p.proname = $2 "
    "AND pg_catalog.pg_get_function_identity_arguments(p.oid) = $3";

Result<std::string> cockroach_procedure(pg_conn* connection, const std::string& schema,
                                        const driver::RoutineInfo& routine,
                                        const std::string& arguments) {
    // The names stand in the statement as identifiers, where parameters cannot be used, so they
    // are quoted instead.
    std::string statement = "SHOW CREATE PROCEDURE " +
                            sql::quote_ident(driver::kDialectPostgres, schema) + "." +
                            sql::quote_ident(driver::kDialectPostgres, routine.name);
    auto rows = query(connection, statement);
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<cockroach::OverloadRow> overloads;
    overloads.reserve(static_cast<std::size_t>(rows->size()));
    for (int row = 0; row < rows->size(); ++row) {
        overloads.push_back({rows->text(row, 0), rows->text(row, 1)});
    }
    return cockroach::pick_overload(overloads, routine.name, arguments);
}

}  // namespace

Result<std::string> routine_definition(pg_conn* connection, const std::string& schema,
                                       const driver::RoutineInfo& routine, bool cockroach) {
    // A routine without a recorded argument list is looked up as one that takes none.
    std::string arguments = routine.arguments.value_or("");
    // CockroachDB functions still take the pg_proc path below; only procedures leave it.
    if (cockroach && routine.kind == driver::RoutineKind::Procedure) {
        return cockroach_procedure(connection, schema, routine, arguments);
    }
    auto rows = query(connection, kFunctionDefinition, {schema, routine.name, arguments});
    if (!rows) return std::unexpected(std::move(rows.error()));
    if (rows->size() == 0) {
        return std::unexpected(
            driver::DbError::query(routine.name + "(" + arguments + ") does not exist"));
    }
    return rows->text(0, 0);
}

}  // namespace velmo::db::postgres::catalog

namespace velmo::db::postgres::cockroach {

namespace {

// Cuts from the start of the first word to the end of the last, relying on the words being views
// into the text. Spacing between words is kept.
std::string trimmed(std::string_view text) {
    auto words_from = catalog::split_words(text);
    if (words_from.empty()) return {};
    const char* begin = words_from.front().data();
    const char* end = words_from.back().data() + words_from.back().size();
    return std::string(begin, end);
}

// Reduces one parameter to a bare type name. A single word is the type itself; with more, the
// first is taken as the parameter's name and dropped. So "amount DECIMAL(10,2)" becomes
// "decimal(10,2)", loses its precision, and ends as "numeric".
std::string parameter_type(std::string_view piece) {
    auto words = catalog::split_words(piece);
    std::string type;
    if (words.size() == 1) {
        type = lib::ascii_lower(words[0]);
    } else {
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (i > 1) type += ' ';
            type += lib::ascii_lower(words[i]);
        }
    }
    type = trimmed(type.substr(0, type.find('(')));
    // These two are renamed to PostgreSQL's spelling, the one expected in the wanted arguments,
    // which get no such renaming.
    if (type == "decimal") return "numeric";
    if (type == "string") return "text";
    return type;
}

}  // namespace

std::vector<std::string> split_arguments(std::string_view text) {
    std::vector<std::string> out;
    // Blank text gives no pieces rather than one empty piece, so an empty parameter list matches
    // an empty argument list by count.
    if (trimmed(text).empty()) return out;
    // Only commas outside parentheses separate: "a INT8, b DECIMAL(10,2)" gives two pieces, not
    // three.
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // A stray closing parenthesis must not take the depth below 0, or later commas would
            // no longer split.
            if (depth > 0) --depth;
        } else if (c == ',' && depth == 0) {
            out.push_back(trimmed(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    // No comma follows the last piece, so it is added here.
    out.push_back(trimmed(text.substr(start)));
    return out;
}

bool matches_overload(const OverloadRow& row, const std::vector<std::string>& wanted) {
    std::string_view statement = row.create_statement;
    if (statement.empty()) return false;
    // Only the first line is searched, which keeps parentheses in the body out of the match.
    std::string_view line = statement.substr(0, statement.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::size_t open = line.find('(');
    // Searched from the right, so that the parenthesis closing DECIMAL(10,2) is not taken for the
    // end of the list.
    std::size_t close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return false;
    }
    std::vector<std::string> pieces = split_arguments(line.substr(open + 1, close - open - 1));
    if (pieces.size() != wanted.size()) return false;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Types are compared position by position. The wanted side is only trimmed and lowercased,
        // so it must hold bare types without parameter names or precision.
        if (parameter_type(pieces[i]) != lib::ascii_lower(trimmed(wanted[i]))) return false;
    }
    return true;
}

Result<std::string> pick_overload(const std::vector<OverloadRow>& rows, std::string_view name,
                                  std::string_view arguments) {
    // With a single overload there is nothing to choose, so it is returned without comparing
    // arguments, and a difference in spelling does no harm.
    if (rows.size() == 1) return rows.front().create_statement;
    std::vector<std::string> wanted = split_arguments(arguments);
    const OverloadRow* found = nullptr;
    for (const OverloadRow& row : rows) {
        if (!matches_overload(row, wanted)) continue;
        // A second match makes the choice ambiguous. Clearing the pointer sends it to the same
        // error as no match, rather than showing whichever came first.
        if (found != nullptr) {
            found = nullptr;
            break;
        }
        found = &row;
    }
    if (found == nullptr) {
        return std::unexpected(driver::DbError::query("cannot tell which overload of " +
                                                      std::string(name) + "(" +
                                                      std::string(arguments) + ") to show"));
    }
    return found->create_statement;
}

}  // namespace velmo::db::postgres::cockroach

/*
 * Turns a list of structure changes into ALTER TABLE text for the MySQL family. Each change passes
 * through clauses_of, which leaves column, index and key definitions to the create-table form
 * helpers; the resulting clauses are joined into statements in change_rank order. The plan
 * function decides how the changes are spread over statements. Nothing is executed here, and the
 * first refusal ends the run, so the caller gets either the whole list or an error.
 */
#include "db/structure/mysql_changes.h"

#include <algorithm>

#include "db/driver/sql_dialect.h"
#include "db/sql/create_table/mysql_clauses.h"
#include "db/sql/quoting.h"
#include "db/sql/required_text.h"
#include "db/sql/structure_text.h"
#include "lib/ascii_case.h"

namespace velmo::db::structure {

namespace {

using driver::DbError;
using sql::MySqlEscapes;

std::string quote(std::string_view name) {
    return sql::quote_ident(driver::kDialectMySql, name);
}

// MySQL matches column names without regard to case, so Price in an expression has to count as the
// column price.
bool same_name(std::string_view a, std::string_view b) {
    return lib::ascii_iequal(a, b);
}

// Bytes from 0x80 up are pieces of UTF-8 characters and count as word characters, so a non-ASCII
// name is read whole. The parameter is unsigned because a signed char would never reach 0x80.
bool word_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c >= 0x80;
}

// Tests the alternatives of the change one after another. The last step takes SetTableOptions for
// granted: a new kind of change needs its own branch above it, or std::get throws.
std::expected<std::vector<std::string>, DbError> clauses_of(const sql::StructureChange& change,
                                                            MySqlEscapes escapes) {
    using Clauses = std::vector<std::string>;
    namespace form = sql::create_table_form;
    if (const auto* add = std::get_if<sql::AddColumn>(&change)) {
        auto definition = form::mysql_column_definition(add->column, escapes);
        if (!definition) return std::unexpected(definition.error());
        return Clauses{"ADD COLUMN " + *definition + mysql_column_position(add->position)};
    }
    if (const auto* modify = std::get_if<sql::ModifyColumn>(&change)) {
        driver::ColumnDef column = modify->column;
        // The comparison is exact, so a change of case alone, price to Price, takes the CHANGE
        // COLUMN path, the form that carries both names.
        if (modify->old_name == column.name) {
            auto definition = form::mysql_column_definition(column, escapes);
            if (!definition) return std::unexpected(definition.error());
            return Clauses{"MODIFY COLUMN " + *definition +
                           mysql_column_position(modify->position)};
        }
        auto old_name = sql::required_text("Original column name", modify->old_name);
        if (!old_name) return std::unexpected(old_name.error());
        // CHANGE COLUMN repeats the whole definition, so a check that still named the old column
        // would refer to one that no longer exists. The edit is made on the local copy; the
        // caller's change stays as it was.
        if (column.check)
            column.check = mysql_rename_identifier(*column.check, modify->old_name, column.name);
        auto definition = form::mysql_column_definition(column, escapes);
        if (!definition) return std::unexpected(definition.error());
        return Clauses{"CHANGE COLUMN " + quote(*old_name) + " " + *definition +
                       mysql_column_position(modify->position)};
    }
    if (const auto* drop = std::get_if<sql::DropColumn>(&change))
        return Clauses{"DROP COLUMN " + quote(drop->name)};
    if (const auto* add = std::get_if<sql::AddIndex>(&change)) {
        auto clause = form::mysql_index_clause(add->index, escapes);
        if (!clause) return std::unexpected(clause.error());
        return Clauses{"ADD " + *clause};
    }
    // MySQL gives every primary key the name PRIMARY and has a separate clause to drop it.
    if (const auto* drop = std::get_if<sql::DropIndex>(&change))
        return Clauses{drop->name == "PRIMARY" ? std::string("DROP PRIMARY KEY")
                                               : "DROP INDEX " + quote(drop->name)};
    if (const auto* add = std::get_if<sql::AddForeignKey>(&change)) {
        auto clause = form::mysql_foreign_key_clause(add->key);
        if (!clause) return std::unexpected(clause.error());
        return Clauses{"ADD " + *clause};
    }
    if (const auto* drop = std::get_if<sql::DropForeignKey>(&change))
        return Clauses{"DROP FOREIGN KEY " + quote(drop->name)};
    const auto& options = std::get<sql::SetTableOptions>(change).options;
    return form::mysql_table_options_clause(options, escapes);
}

// The sort must be stable: of two added columns, the second may be placed AFTER the first, which
// works only if they keep the caller's order.
std::vector<sql::StructureChange> ranked(std::vector<sql::StructureChange> changes) {
    std::stable_sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) {
        return sql::change_rank(a) < sql::change_rank(b);
    });
    return changes;
}

}  // namespace

std::string mysql_column_position(const sql::ColumnPosition& position) {
    switch (position.kind) {
        case sql::ColumnPosition::Kind::First:
            return " FIRST";
        case sql::ColumnPosition::Kind::After:
            return " AFTER " + quote(position.after);
        // With no position given, MySQL puts an added column last and leaves a modified one where
        // it is.
        default:
            return {};
    }
}

// One pass from left to right: each branch consumes one token, copies or replaces it, and moves i
// past it. With price renamed to cost, price > 0 AND note <> 'price' changes only in its first
// word, which comes out quoted.
std::string mysql_rename_identifier(std::string_view text, std::string_view old_name,
                                    std::string_view new_name) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\'' || c == '"') {
            // A string: backslash escapes and doubled quotes stay inside it.
            std::size_t end = i + 1;
            while (end < text.size()) {
                if (text[end] == '\\') {
                    // A backslash at the very end of the text carries end past the size; the
                    // std::min after the loop brings it back.
                    end += 2;
                    continue;
                }
                if (text[end] == c) {
                    if (end + 1 < text.size() && text[end + 1] == c) {
                        end += 2;
                        continue;
                    }
                    break;
                }
                ++end;
            }
            end = std::min(end + 1, text.size());
            out.append(text.substr(i, end - i));
            i = end;
        } else if (c == '`') {
            // Collects the name with doubled backquotes undone, so that it compares with old_name
            // in its plain form.
            std::string name;
            std::size_t end = i + 1;
            while (end < text.size()) {
                if (text[end] == '`') {
                    if (end + 1 < text.size() && text[end + 1] == '`') {
                        name += '`';
                        end += 2;
                        continue;
                    }
                    break;
                }
                name += text[end++];
            }
            end = std::min(end + 1, text.size());
            // A name that does not match is copied from the source slice, not from the decoded
            // name, which keeps its quoting intact.
            out +=
                same_name(name, old_name) ? quote(new_name) : std::string(text.substr(i, end - i));
            i = end;
        } else if ((c == '-' && i + 2 < text.size() && text[i + 1] == '-' &&
                    (text[i + 2] == ' ' || text[i + 2] == '\t')) ||
                   c == '#') {
            // Without a newline, find gives npos, the largest value, and std::min turns it into
            // the text's size. A newline found is left for the next round.
            const std::size_t end = std::min(text.find('\n', i), text.size());
            out.append(text.substr(i, end - i));
            i = end;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t close = text.find("*/", i + 2);
            const std::size_t end = close == std::string_view::npos ? text.size() : close + 2;
            out.append(text.substr(i, end - i));
            i = end;
        } else if (word_char(static_cast<unsigned char>(c))) {
            // Takes the longest run of word characters, so price is not found inside price_net.
            std::size_t end = i;
            while (end < text.size() && word_char(static_cast<unsigned char>(text[end]))) ++end;
            const std::string_view word = text.substr(i, end - i);
            std::size_t next = end;
            while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
            // A word before an opening parenthesis is read as a function: for a column named left,
            // left(code, 2) stays while left > 0 is renamed. A bare word right after a dot is left
            // alone too.
            const bool call = next < text.size() && text[next] == '(';
            const bool qualified = i > 0 && text[i - 1] == '.';
            out += same_name(word, old_name) && !call && !qualified ? quote(new_name)
                                                                    : std::string(word);
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::expected<std::string, DbError> mysql_alter_table_statement(
    std::string_view database, std::string_view table,
    const std::vector<sql::StructureChange>& changes, MySqlEscapes escapes) {
    std::vector<std::string> clauses;
    for (const auto& change : ranked(changes)) {
        auto texts = clauses_of(change, escapes);
        if (!texts) return std::unexpected(texts.error());
        clauses.insert(clauses.end(), texts->begin(), texts->end());
    }
    // Tests the clauses rather than the changes, so changes that yield no clause are refused as
    // well.
    if (clauses.empty()) return sql::refuse_invalid("No structure changes to apply");
    return sql::alter_table_statement(sql::qualified_name(driver::kDialectMySql, database, table),
                                      std::move(clauses));
}

std::expected<std::vector<std::string>, DbError> mysql_plan_table_changes(
    bool one_change_per_alter, std::string_view database, std::string_view table,
    const std::vector<sql::StructureChange>& changes, MySqlEscapes escapes) {
    std::vector<std::string> statements;
    if (one_change_per_alter) {
        // Ranked here because each call below sees a single change and cannot order it against the
        // others.
        for (const auto& change : ranked(changes)) {
            auto statement = mysql_alter_table_statement(database, table, {change}, escapes);
            if (!statement) return std::unexpected(statement.error());
            statements.push_back(std::move(*statement));
        }
        if (statements.empty()) return sql::refuse_invalid("No structure changes to apply");
        return statements;
    }
    // Names of the foreign keys this list adds. Unnamed ones are skipped, as no drop can refer to
    // them by name.
    std::vector<std::string> readded;
    for (const auto& change : changes)
        if (const auto* add = std::get_if<sql::AddForeignKey>(&change);
            add && !add->key.name.empty())
            readded.push_back(add->key.name);
    std::vector<sql::StructureChange> first;
    std::vector<sql::StructureChange> rest;
    // Dropping fk_a and fk_b and adding fk_a puts the drop of fk_a into first, and the other two
    // changes into rest, giving two statements.
    for (const auto& change : changes) {
        const auto* drop = std::get_if<sql::DropForeignKey>(&change);
        const bool split =
            drop && std::find(readded.begin(), readded.end(), drop->name) != readded.end();
        (split ? first : rest).push_back(change);
    }
    if (!first.empty()) {
        auto statement = mysql_alter_table_statement(database, table, first, escapes);
        if (!statement) return std::unexpected(statement.error());
        statements.push_back(std::move(*statement));
    }
    // Whenever first holds something, rest holds at least the matching AddForeignKey, so this call
    // is not refused for lack of changes. An empty change list is refused here.
    auto statement = mysql_alter_table_statement(database, table, rest, escapes);
    if (!statement) return std::unexpected(statement.error());
    statements.push_back(std::move(*statement));
    return statements;
}

}  // namespace velmo::db::structure

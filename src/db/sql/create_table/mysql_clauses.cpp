/*
 * Builds the text pieces of MySQL DDL from column, index, option and foreign-key drafts. Each
 * builder checks its input as it goes and returns the first error in place of text, so a caller
 * never receives half a clause. Names are quoted, comments and literal defaults become string
 * literals in the session's escape mode, and words that stand unquoted must pass check_bare_word.
 * Types and expressions are SQL already: they must not be blank, but are otherwise written as
 * given.
 */
#include "db/sql/create_table/mysql_clauses.h"

#include <fmt/format.h>

#include "db/driver/sql_dialect.h"
#include "db/sql/quoting.h"
#include "db/sql/required_text.h"
#include "db/sql/row_edit_statements.h"
#include "db/sql_split/white_space_trim.h"

namespace velmo::db::sql::create_table_form {
namespace {

using driver::DbError;

std::string quote(std::string_view name) {
    return quote_ident(driver::kDialectMySql, name);
}

// The spelled-out ranges keep the test to ASCII whatever the locale, and avoid std::isalnum, which
// is undefined for negative char values.
bool is_bare_word_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// Guards words written without quotes, such as an engine or a collation. Nothing is trimmed or
// repaired: utf8mb4 passes, while an empty value or one with a blank in it is refused.
std::expected<std::string, DbError> check_bare_word(std::string_view label,
                                                    std::string_view value) {
    bool valid = !value.empty();
    for (char c : value) valid = valid && is_bare_word_char(c);
    if (!valid) return refuse_invalid(fmt::format("{} '{}' is invalid", label, value));
    return std::string(value);
}

// The label names the list in both errors, for an empty list and for a blank entry. Repeated names
// are not looked for.
std::expected<std::string, DbError> mysql_column_list(std::string_view label,
                                                      const std::vector<std::string>& names) {
    if (names.empty()) return refuse_invalid(fmt::format("{} cannot be empty", label));
    std::string out;
    for (const auto& name : names) {
        auto clean = required_text(label, name);
        if (!clean) return clean;
        if (!out.empty()) out += ", ";
        out += quote(*clean);
    }
    return out;
}

// A column name wins when both it and an expression are set. Column email with prefix length 10
// and descending order gives the quoted name followed by (10) DESC.
std::expected<std::string, DbError> mysql_index_part(const driver::IndexColumnDef& part) {
    std::string text;
    if (part.column) {
        auto column = required_text("Index column name", *part.column);
        if (!column) return column;
        text = quote(*column);
    } else {
        if (!part.expression) return refuse_invalid("Index column cannot be empty");
        auto expression = required_text("Index expression", *part.expression);
        if (!expression) return expression;
        // MySQL wants an expression key part in its own parentheses, so with those of the index
        // clause lower(name) ends up as ((lower(name))).
        text = "(" + *expression + ")";
    }
    if (part.prefix_length) text += fmt::format("({})", *part.prefix_length);
    if (part.descending) text += " DESC";
    return text;
}

std::expected<std::string, DbError> mysql_index_clause(const driver::IndexDef& index,
                                                       MySqlEscapes escapes) {
    if (index.columns.empty())
        return refuse_invalid(fmt::format("Index '{}' requires at least one column", index.name));
    std::string parts;
    for (const auto& part : index.columns) {
        auto text = mysql_index_part(part);
        if (!text) return text;
        if (!parts.empty()) parts += ", ";
        parts += *text;
    }
    std::string head;
    // A primary key is written without its name, so a blank name is accepted for this kind and
    // refused for the others.
    if (index.kind == driver::IndexKind::Primary) {
        head = "PRIMARY KEY";
    } else {
        auto name = required_text("Index name", index.name);
        if (!name) return name;
        // Kinds other than the three tested below keep the plain keyword.
        std::string_view keyword = "INDEX";
        if (index.kind == driver::IndexKind::Unique) keyword = "UNIQUE INDEX";
        if (index.kind == driver::IndexKind::Fulltext) keyword = "FULLTEXT INDEX";
        if (index.kind == driver::IndexKind::Spatial) keyword = "SPATIAL INDEX";
        head = fmt::format("{} {}", keyword, quote(*name));
    }
    std::string clause = fmt::format("{} ({})", head, parts);
    if (!index.comment.empty())
        clause += " COMMENT " + mysql_string_literal(index.comment, escapes);
    return clause;
}

// Character set and collation belong to the type in MySQL's grammar, so they must directly follow
// it, before the other attributes. A NOT NULL int column qty with the literal default 0 gives the
// quoted name, then int NOT NULL DEFAULT '0'.
std::expected<std::string, DbError> mysql_column_definition(const driver::ColumnDef& column,
                                                            MySqlEscapes escapes) {
    const std::string name(sql_split::trim_white_space(column.name));
    if (name.empty()) return refuse_invalid("Column name cannot be empty");
    auto type = required_text(fmt::format("Type of column '{}'", column.name), column.data_type);
    if (!type) return type;
    std::string text = *type;
    if (column.charset) {
        auto charset = check_bare_word("Character set", *column.charset);
        if (!charset) return charset;
        text += " CHARACTER SET " + *charset;
    }
    if (column.collation) {
        auto collation = check_bare_word("Collation", *column.collation);
        if (!collation) return collation;
        text += " COLLATE " + *collation;
    }
    // Written out even when NULL is allowed, because MySQL can treat a TIMESTAMP column without
    // the word as NOT NULL, depending on a server setting.
    text += column.nullable ? " NULL" : " NOT NULL";
    using Kind = driver::DefaultValue::Kind;
    switch (column.default_value.kind) {
        case Kind::None:
            break;
        case Kind::Null:
            // MySQL rejects this pair as an invalid default; refusing it here gives an error that
            // names the column.
            if (!column.nullable)
                return refuse_invalid(fmt::format(
                    "Column '{}' does not allow NULL; default value cannot be NULL", column.name));
            text += " DEFAULT NULL";
            break;
        case Kind::Literal:
            // Quoted whatever the column's type. Empty text gives an empty string as default,
            // which differs from Kind::None, where no DEFAULT is written.
            text += " DEFAULT " + mysql_string_literal(column.default_value.text, escapes);
            break;
        case Kind::Expression: {
            auto expression = required_text("Default value expression", column.default_value.text);
            if (!expression) return expression;
            // No quotes or parentheses are added, so CURRENT_TIMESTAMP keeps its meaning as a
            // function.
            text += " DEFAULT " + *expression;
            break;
        }
    }
    // An expression that is set but blank is an error, not the same as one left unset.
    if (column.on_update) {
        auto on_update = required_text("ON UPDATE expression", *column.on_update);
        if (!on_update) return on_update;
        text += " ON UPDATE " + *on_update;
    }
    if (column.auto_increment) text += " AUTO_INCREMENT";
    if (column.invisible) text += " INVISIBLE";
    if (!column.comment.empty())
        text += " COMMENT " + mysql_string_literal(column.comment, escapes);
    if (column.check) {
        auto check = required_text("CHECK expression", *column.check);
        if (!check) return check;
        text += " CHECK (" + *check + ")";
    }
    return quote(name) + " " + text;
}

// Returns separate texts, so the caller picks the separator; CREATE TABLE puts a blank before
// each. With no option set the list is empty, which is not an error.
std::expected<std::vector<std::string>, DbError> mysql_table_options_clause(
    const driver::TableOptions& options, MySqlEscapes escapes) {
    std::vector<std::string> texts;
    if (options.engine) {
        auto engine = check_bare_word("Engine", *options.engine);
        if (!engine) return std::unexpected(engine.error());
        texts.push_back("ENGINE=" + *engine);
    }
    if (options.auto_increment)
        texts.push_back(fmt::format("AUTO_INCREMENT={}", *options.auto_increment));
    if (options.charset) {
        auto charset = check_bare_word("Character set", *options.charset);
        if (!charset) return std::unexpected(charset.error());
        texts.push_back("DEFAULT CHARSET=" + *charset);
    }
    if (options.collation) {
        auto collation = check_bare_word("Collation", *options.collation);
        if (!collation) return std::unexpected(collation.error());
        texts.push_back("COLLATE=" + *collation);
    }
    // Tests for presence, not for text: an empty comment is still written as COMMENT='', whereas
    // an empty column or index comment is left out.
    if (options.comment)
        texts.push_back("COMMENT=" + mysql_string_literal(*options.comment, escapes));
    return texts;
}

std::expected<std::string, DbError> mysql_foreign_key_clause(const driver::ForeignKeyDef& key) {
    // Columns pair up by position, so the counts must agree. Two empty lists pass this test and
    // are refused by mysql_column_list below.
    if (key.columns.size() != key.referenced_columns.size())
        return refuse_invalid(fmt::format(
            "Foreign key '{}' has a different number of columns than its referenced columns",
            key.name));
    // Without a CONSTRAINT name MySQL makes one up, so an empty name is allowed.
    const std::string prefix =
        key.name.empty() ? std::string() : "CONSTRAINT " + quote(key.name) + " ";
    auto columns = mysql_column_list("Foreign key columns", key.columns);
    if (!columns) return columns;
    // The referenced table is always written with its database, so a blank database is refused
    // rather than left to the session's current one.
    auto database = required_text("Referenced database", key.referenced_schema);
    if (!database) return database;
    auto table = required_text("Referenced table", key.referenced_table);
    if (!table) return table;
    auto referenced = mysql_column_list("Referenced columns", key.referenced_columns);
    if (!referenced) return referenced;
    auto on_delete = fk_action(key.on_delete);
    if (!on_delete) return on_delete;
    auto on_update = fk_action(key.on_update);
    if (!on_update) return on_update;
    return fmt::format("{}FOREIGN KEY ({}) REFERENCES {}.{} ({}) ON DELETE {} ON UPDATE {}", prefix,
                       *columns, quote(*database), quote(*table), *referenced, *on_delete,
                       *on_update);
}

}  // namespace velmo::db::sql::create_table_form

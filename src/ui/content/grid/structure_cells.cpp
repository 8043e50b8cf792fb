/*
 * Supplies the suggestion lists for editing a column's type, default and extra attributes, and
 * narrows them. A dialect picks a fixed list. For defaults, the column's type is first reduced to
 * a family, and the texts that cannot suit that family are dropped. The typed text then filters
 * and reorders what is left. Nothing here keeps state between calls apart from the constant lists,
 * which are built on first use.
 */
#include "ui/content/grid/structure_cells.h"

#include <algorithm>
#include <array>

#include "lib/fuzzy/search_fold.h"
#include "transfer/display.h"

namespace velmo::ui::content::grid::structure_cells {

namespace {

using List = std::vector<std::string>;

// Keeps the dialect within the lists' indexes: a value above the SQL Server one, such as 255,
// becomes MySQL. The lookups below index a fixed array without a bounds check of their own, so
// they must pass through here.
db::driver::SqlDialect known(db::driver::SqlDialect dialect) {
    return dialect <= db::driver::kDialectSqlServer ? dialect : db::driver::kDialectMySql;
}

const List& type_names(db::driver::SqlDialect dialect) {
    // The dialect's numeric value is the index, so the order of the inner lists must follow the
    // enum, here and in default_values. A new dialect needs an entry in both arrays, an array size
    // to match and a higher limit in known(). The order within a list is the order in which
    // suggestions appear. The array is static, so the returned reference stays valid after the
    // call.
    static const std::array<List, 6> lists = {
        List{"int",
             "int unsigned",
             "bigint",
             "bigint unsigned",
             "varchar(255)",
             "char(36)",
             "text",
             "decimal(10,2)",
             "double",
             "tinyint(1)",
             "datetime",
             "timestamp",
             "date",
             "json",
             "smallint",
             "mediumint",
             "float",
             "mediumtext",
             "longtext",
             "time",
             "year",
             "blob",
             "longblob",
             "binary(16)",
             "varbinary(255)",
             "bit(1)",
             "enum('a','b')",
             "set('a','b')"},
        List{"integer",
             "bigint",
             "smallint",
             "numeric(10,2)",
             "varchar(255)",
             "text",
             "boolean",
             "timestamp",
             "timestamptz",
             "date",
             "uuid",
             "jsonb",
             "json",
             "serial",
             "bigserial",
             "real",
             "double precision",
             "char(36)",
             "time",
             "interval",
             "bytea",
             "inet",
             "text[]",
             "integer[]"},
        List{"INTEGER", "REAL", "TEXT", "BLOB", "NUMERIC"},
        List{"INTEGER",   "BIGINT",    "VARCHAR",     "DOUBLE",  "BOOLEAN",  "DATE",
             "TIMESTAMP", "UUID",      "JSON",        "TINYINT", "SMALLINT", "HUGEINT",
             "UTINYINT",  "USMALLINT", "UINTEGER",    "UBIGINT", "FLOAT",    "DECIMAL(18,3)",
             "BLOB",      "TIME",      "TIMESTAMPTZ", "INTERVAL"},
        List{"UInt64", "Int64", "String", "Float64", "Bool", "Date", "DateTime", "UUID", "Int32",
             "UInt32", "Decimal(18, 2)", "DateTime64(3)", "LowCardinality(String)",
             "Nullable(String)", "Array(String)", "Map(String, String)"},
        List{"int",
             "bigint",
             "nvarchar(255)",
             "varchar(255)",
             "decimal(10,2)",
             "bit",
             "datetime2",
             "date",
             "uniqueidentifier",
             "smallint",
             "tinyint",
             "decimal(18,2)",
             "numeric(18,2)",
             "money",
             "float",
             "real",
             "nvarchar(max)",
             "varchar(max)",
             "nchar(10)",
             "char(10)",
             "time",
             "datetimeoffset",
             "datetime",
             "varbinary(max)",
             "xml"},
    };
    return lists[known(dialect)];
}

const List& default_values(db::driver::SqlDialect dialect) {
    // default_fits_type_family compares these texts exactly, case and parentheses included. A text
    // added here without a matching entry there is offered for every family. The list with
    // generateUUIDv4() holds no NULL, which matters when the type is unknown.
    static const std::array<List, 6> lists = {
        List{"NULL", "CURRENT_TIMESTAMP", "CURRENT_TIMESTAMP(3)", "(UUID())", "0", "1", "''"},
        List{"NULL", "CURRENT_TIMESTAMP", "now()", "(gen_random_uuid())", "0", "true", "false",
             "''"},
        List{"NULL", "CURRENT_TIMESTAMP", "0", "1", "''"},
        List{"NULL", "CURRENT_TIMESTAMP", "CURRENT_DATE", "gen_random_uuid()", "true", "false", "0",
             "''"},
        List{"now()", "today()", "generateUUIDv4()", "0", "''"},
        List{"NULL", "(getdate())", "(sysdatetime())", "(newid())", "(0)", "(1)", "('')"},
    };
    return lists[known(dialect)];
}

// Returned by value, as the lists are short and built per call. Dialects outside the three cases
// get an empty list, so their Extra cell opens with no suggestions.
List extra_attributes(db::driver::SqlDialect dialect) {
    switch (known(dialect)) {
        case db::driver::kDialectMySql:
            return {"auto_increment", "on update CURRENT_TIMESTAMP", "INVISIBLE"};
        case db::driver::kDialectPostgres:
        case db::driver::kDialectSqlite:
            return {"auto_increment"};
        default:
            return {};
    }
}

bool one_of(std::string_view word, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// "int", "uint", "float" or "decimal" followed by digits only (int8, uint32, decimal128).
bool sized_number(std::string_view word) {
    // A bare stem is skipped, as the digits would be empty and all_of is true for an empty range.
    // "int8" passes with "8", while "interval" fails because "erval" is not digits.
    for (const std::string_view stem : {"uint", "int", "float", "decimal"}) {
        if (!word.starts_with(stem) || word.size() == stem.size()) continue;
        const std::string_view digits = word.substr(stem.size());
        if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return true;
    }
    return false;
}

}  // namespace

List suggestions(SuggestionKind kind, db::driver::SqlDialect dialect) {
    switch (kind) {
        case SuggestionKind::TypeNames:
            return type_names(dialect);
        case SuggestionKind::DefaultValues:
            return default_values(dialect);
        case SuggestionKind::ExtraAttributes:
            return extra_attributes(dialect);
    }
    // Reached only for a value that is none of the three enumerators.
    return {};
}

// Reduces a written type to its family, or to nothing when the leading word is not known. The text
// is folded first, so the words compared below are in lower case. Callers treat an empty result as
// "unknown type", not as an error.
std::optional<TypeFamily> type_family(std::string_view type) {
    std::string text = lib::search_fold(transfer::display::trim(type));
    // Peels wrappers from the outside in, as they can be nested:
    // "LowCardinality(Nullable(String))" becomes "nullable(string)", then "string". The prefixes 9
    // and 15 are the lengths of the wrapper names with their opening parenthesis.
    for (;;) {
        std::size_t prefix = 0;
        if (text.starts_with("nullable("))
            prefix = 9;
        else if (text.starts_with("lowcardinality("))
            prefix = 15;
        if (prefix == 0) break;
        // A wrapper with nothing inside or without its closing parenthesis has no usable type.
        // "nullable()" has 10 characters, which is not more than 9 + 1. The check also keeps the
        // length passed to substr from wrapping below zero.
        if (text.size() <= prefix + 1 || text.back() != ')') return std::nullopt;
        text = text.substr(prefix, text.size() - prefix - 1);
    }
    const std::string_view word = transfer::display::base_type_word(text);
    // The shortest words known below, such as "int" and "bit", have three letters.
    if (word.size() < 3) return std::nullopt;
    if (one_of(word, {"int",       "real",      "float",     "money",      "bigint",   "serial",
                      "float4",    "float8",    "double",    "integer",    "tinyint",  "decimal",
                      "numeric",   "hugeint",   "ubigint",   "smallint",   "utinyint", "uinteger",
                      "mediumint", "bigserial", "usmallint", "smallserial"}))
        return TypeFamily::Numeric;
    if (one_of(word, {"bit", "bool", "boolean"})) return TypeFamily::Boolean;
    if (one_of(word, {"date", "time", "date32", "datetime", "datetime2", "timestamp", "datetime64",
                      "timestamptz", "smalldatetime", "datetimeoffset"}))
        return TypeFamily::DateTime;
    if (one_of(word, {"uuid", "uniqueidentifier"})) return TypeFamily::Uuid;
    if (one_of(word, {"char", "text", "nchar", "ntext", "string", "varchar", "nvarchar", "tinytext",
                      "longtext", "character", "mediumtext", "fixedstring"}))
        return TypeFamily::Text;
    // Comes after the exact words, so it handles just the sized names they lack, such as "int8" or
    // "uint32".
    if (sized_number(word)) return TypeFamily::Numeric;
    return std::nullopt;
}

// Tells whether a default from default_values makes sense for a type family. Matching is exact, so
// a text spelled differently falls through to the end and is accepted.
bool default_fits_type_family(TypeFamily family, std::string_view text) {
    // Booleans take 0 and 1 as well as true and false, since some dialects' lists offer only the
    // digits.
    if (one_of(text, {"0", "1", "(0)", "(1)"}))
        return family == TypeFamily::Numeric || family == TypeFamily::Boolean;
    if (one_of(text, {"true", "false"})) return family == TypeFamily::Boolean;
    if (one_of(text, {"''", "('')"})) return family == TypeFamily::Text;
    if (one_of(text, {"now()", "today()", "CURRENT_DATE", "CURRENT_TIMESTAMP",
                      "CURRENT_TIMESTAMP(3)", "(getdate())", "(sysdatetime())"}))
        return family == TypeFamily::DateTime;
    // A generated UUID also suits a text column, as in a char(36) key.
    if (one_of(text, {"(UUID())", "(newid())", "gen_random_uuid()", "(gen_random_uuid())",
                      "generateUUIDv4()"}))
        return family == TypeFamily::Uuid || family == TypeFamily::Text;
    // NULL ends here, so it is kept for every family, as is a text not listed above.
    return true;
}

List keep_null_defaults(const List& texts) {
    List out;
    for (const auto& text : texts)
        if (text == "NULL") out.push_back(text);
    return out;
}

// For MySQL and "varchar(255)" the family is Text, which leaves NULL, (UUID()) and ''. An unknown
// type keeps at most NULL, and nothing for a dialect whose list has no NULL.
List default_suggestions_for_type(db::driver::SqlDialect dialect, std::string_view type) {
    const List& all = default_values(dialect);
    const auto family = type_family(type);
    if (!family) return keep_null_defaults(all);
    List out;
    for (const auto& text : all)
        if (default_fits_type_family(*family, text)) out.push_back(text);
    return out;
}

// Orders the matches: an exact match first, then options that start with the typed text, then
// those that hold it elsewhere. Within a group the list's order stays. For MySQL types, "INT"
// gives int and int unsigned, then bigint, bigint unsigned, tinyint(1), smallint and mediumint. An
// empty text matches as a prefix of every option, so the full list returns in its own order.
List filter_suggestions(const List& options, std::string_view typed) {
    const std::string needle = lib::search_fold(transfer::display::trim(typed));
    List starting;
    List containing;
    for (const auto& option : options) {
        const std::string low = lib::search_fold(option);
        if (low.starts_with(needle))
            starting.push_back(option);
        else if (low.find(needle) != std::string::npos)
            containing.push_back(option);
    }
    // Moves an exact match to the front without disturbing the rest. Typing "date" with MySQL
    // types finds datetime before date, and this step turns them round. The caller highlights the
    // first entry, so the order decides what is highlighted.
    std::stable_partition(starting.begin(), starting.end(), [&](const std::string& option) {
        return lib::search_fold(option) == needle;
    });
    List out = std::move(starting);
    out.insert(out.end(), containing.begin(), containing.end());
    // When the one remaining option is what was typed, there is nothing left to suggest. "json"
    // with MySQL types therefore gives an empty list.
    if (out.size() == 1 && lib::search_fold(out.front()) == needle) out.clear();
    return out;
}

std::string toggled_yes_no(std::string_view text) {
    return text == "YES" ? "NO" : "YES";
}

}  // namespace velmo::ui::content::grid::structure_cells

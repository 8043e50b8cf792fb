/*
 * Holds the rules for editing a table's structure as a draft: cell text is parsed into column,
 * index and foreign key definitions, and definitions are turned back into text for the cell
 * editor. A row number counts the loaded rows first and the drafted new rows after them, and the
 * row readers lay the draft's changes over the loaded description. edit_cell reads a row that way,
 * changes one field and stores the result among the new rows or the changed ones; a loaded row
 * that again equals its loaded form leaves the changed map. Deleted rows are kept as marks that
 * can be taken off, while table options are staged apart, as differences from the loaded values.
 * The draft and the loaded description must belong together, because the maps and sets in the
 * draft hold positions in that description.
 */
#include "db/structure/draft.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>

#include "db/sql/ascii_text.h"
#include "db/sql/column_definition.h"
#include "lib/ascii_case.h"
#include "lib/i18n.h"
#include "lib/white_space.h"

namespace velmo::db::structure {

namespace {

using driver::ColumnDef;
using driver::DefaultValue;
using driver::ForeignKeyDef;
using driver::IndexColumnDef;
using driver::IndexDef;
using driver::IndexKind;
namespace i18n = lib::i18n;

std::string trimmed(std::string_view text) {
    return std::string(lib::trim_white_space(text));
}

// The result converts to a std::expected of whatever value type the caller returns, as long as its
// error is a std::string, so all the parsers and editors can refuse in the same way.
std::unexpected<std::string> refuse(std::string_view key) {
    return std::unexpected(i18n::t(key));
}

// A dialect without a case of its own gets the MySQL name.
std::string dialect_name(driver::SqlDialect dialect) {
    switch (dialect) {
        case driver::kDialectPostgres:
            return "PostgreSQL";
        case driver::kDialectSqlite:
            return "SQLite";
        case driver::kDialectDuckDb:
            return "DuckDB";
        case driver::kDialectClickHouse:
            return "ClickHouse";
        case driver::kDialectSqlServer:
            return "SQL Server";
        default:
            return "MySQL";
    }
}

// The type's first word has to match whole, so that "varchar(20)" and "text binary" count while
// "settings" does not count as "set". edit_column_cell relies on this to decide whether a column
// keeps its charset and collation.
bool is_character_type(std::string_view type) {
    const std::string text = lib::ascii_lower(trimmed(type));
    for (std::string_view word :
         {"char", "varchar", "text", "tinytext", "mediumtext", "longtext", "enum", "set"}) {
        // The size test comes first in the condition below, so the character after the word is
        // read only when there is one.
        if (text == word) return true;
        if (text.size() > word.size() && text.starts_with(word) &&
            (text[word.size()] == '(' || text[word.size()] == ' '))
            return true;
    }
    return false;
}

// Backticks stripped from both ends.
std::string unticked(std::string_view name) {
    while (!name.empty() && name.front() == '`') name.remove_prefix(1);
    while (!name.empty() && name.back() == '`') name.remove_suffix(1);
    return std::string(name);
}

// Splits at commas, trims and unticks the pieces and leaves out empty ones: "`a`, b," gives a and
// b. Empty text gives an empty list, not an error.
std::vector<std::string> name_list(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The test is <= so that empty text and the piece after a final comma still get their turn;
    // the last pass sets start to size + 1, which ends the loop.
    while (start <= text.size()) {
        // Without the clamp to the text's size, a missing comma would give npos, and npos + 1
        // wraps to 0, so the loop would start over and never end.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        std::string piece = unticked(trimmed(text.substr(start, comma - start)));
        if (!piece.empty()) out.push_back(std::move(piece));
        start = comma + 1;
    }
    return out;
}

// The separator goes in only once out has text, so empty items at the front leave no stray
// separator behind.
std::string join(const std::vector<std::string>& list, std::string_view separator = ", ") {
    std::string out;
    for (const std::string& item : list) {
        if (!out.empty()) out += separator;
        out += item;
    }
    return out;
}

// Takes decimal digits with one optional plus sign in front: "+10" gives 10, while "", "+", "-1"
// and "1 0" give nothing. A number above 4294967295 gives nothing as well, because from_chars
// reports it as out of range.
std::optional<std::uint32_t> parse_prefix(std::string_view text) {
    // std::from_chars does not accept a leading plus, so it has to go before the digits are read.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Writes a part in the form parse_index_columns reads: column name, prefix 10 and descending give
// "name(10) DESC", and an expression gets its outer parentheses back. Ascending order is left
// unsaid, since it is what the parser assumes.
std::string index_part_text(const IndexColumnDef& part) {
    std::string out;
    if (part.column) {
        out = *part.column;
    } else if (part.expression) {
        out = "(" + *part.expression + ")";
    }
    if (part.prefix_length) out += fmt::format("({})", *part.prefix_length);
    if (part.descending) out += " DESC";
    return out;
}

// Primary, unique and plain indexes all read BTREE here. Uniqueness has its own cell, and
// edit_index_cell keeps a unique index unique when BTREE is typed back.
std::string index_type_text(IndexKind kind) {
    if (kind == IndexKind::Fulltext) return "FULLTEXT";
    if (kind == IndexKind::Spatial) return "SPATIAL";
    return "BTREE";
}

// The schema is written only when it differs from the one being viewed. With schema "shop", a key
// to shop.orders reads "orders" and a key to crm.people reads "crm.people"; edit_foreign_key_cell
// undoes this by filling in the current schema when there is no dot.
std::string referenced_table_text(const ForeignKeyDef& key, std::string_view schema) {
    return key.referenced_schema != schema ? key.referenced_schema + "." + key.referenced_table
                                           : key.referenced_table;
}

}  // namespace

// A row counts once however many of its cells were edited, and table options count per staged
// option: two changed columns, one new index and a staged comment and ttl make 5. Deleting an
// edited loaded row keeps the count level, as delete_row takes it out of the changed map when it
// marks it.
std::size_t change_count(const StructureDraft& draft) {
    std::size_t count = draft.changed_columns.size() + draft.deleted_columns.size() +
                        draft.new_columns.size() + draft.changed_indexes.size() +
                        draft.deleted_indexes.size() + draft.new_indexes.size() +
                        draft.changed_foreign_keys.size() + draft.deleted_foreign_keys.size() +
                        draft.new_foreign_keys.size();
    if (draft.table_options) {
        // The test is whether the option is present, not whether it has text, so a comment staged
        // as empty, which clears it, still counts as a change.
        count += draft.table_options->comment ? 1 : 0;
        count += draft.table_options->ttl ? 1 : 0;
        count += draft.table_options->settings ? 1 : 0;
    }
    return count;
}

// --- Readers.

std::expected<std::string, std::string> require_text(std::string_view label,
                                                     std::string_view text) {
    if (!text.empty()) return std::string(text);
    return std::unexpected(i18n::t("query.draft.field_cannot_be_empty", {{"what", label}}));
}

// Case does not matter, but surrounding white space does; the cell editors pass text that is
// already trimmed. Empty text is refused, not read as no.
std::expected<bool, std::string> parse_yes_no(std::string_view text) {
    const std::string caps = lib::ascii_upper(text);
    if (caps == "1" || caps == "Y" || caps == "YES" || caps == "TRUE") return true;
    if (caps == "0" || caps == "N" || caps == "NO" || caps == "FALSE") return false;
    return refuse("query.draft.enter_yes_no");
}

// The order of the tests decides the kind. Empty text means no default, NULL in either case means
// a null default, and quotes force a literal, so 'NULL' in quotes is the four-letter text. What
// matches no rule becomes a literal as typed: 5 and abc need no quotes.
DefaultValue parse_default_text(std::string_view raw) {
    const std::string text = trimmed(raw);
    if (text.empty()) return DefaultValue::none();
    const std::string caps = lib::ascii_upper(text);
    if (caps == "NULL") return DefaultValue::null();
    // A lone quote is both first and last character; the size test keeps it out of this branch,
    // where size - 2 would wrap around.
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
        std::string value;
        const std::string_view inner = std::string_view(text).substr(1, text.size() - 2);
        // Two quotes in a row stand for one: the first is copied and the second skipped, so
        // 'it''s' gives it's. default_edit_text doubles them again.
        for (std::size_t i = 0; i < inner.size(); ++i) {
            value += inner[i];
            if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
        }
        return DefaultValue::literal(std::move(value));
    }
    // The parentheses stay in the expression's text, unlike the quotes of a literal, so the cell
    // shows them again when it is next opened.
    if (text.front() == '(') return DefaultValue::expression(text);
    // These are prefix tests so that forms with a precision, such as CURRENT_TIMESTAMP(6), match
    // too. NOW needs its parenthesis, so a plain word that begins with "now" stays a literal, and
    // B' keeps a bit literal such as b'101' from being quoted as text.
    if (caps.starts_with("CURRENT_TIMESTAMP") || caps.starts_with("NOW(") ||
        caps.starts_with("LOCALTIME") || caps.starts_with("B'"))
        return DefaultValue::expression(text);
    return DefaultValue::literal(text);
}

// Parses the text in two passes: it is first cut into pieces at the outer commas, then each piece
// loses its sort order and is read as an expression, a column with a prefix length or a plain
// column. One bad piece refuses the whole text, so no partial list comes back.
std::expected<std::vector<IndexColumnDef>, std::string> parse_index_columns(
    std::string_view text, bool expression_indexes) {
    std::vector<std::string_view> pieces;
    int depth = 0;
    std::size_t start = 0;
    // A comma inside parentheses belongs to an expression. "a(10), (coalesce(b, c)) DESC"
    // therefore gives two pieces, because depth is 2 at the comma between b and c.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(') ++depth;
        if (text[i] == ')') --depth;
        if (text[i] == ',' && depth == 0) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The text after the last comma, or the whole text when there is no comma, is still to be
    // added.
    pieces.push_back(text.substr(start));
    std::vector<IndexColumnDef> parts;
    for (std::string_view raw : pieces) {
        std::string piece = trimmed(raw);
        // Skipping empty pieces lets a trailing or doubled comma pass; text made up of nothing
        // else is refused after the loop.
        if (piece.empty()) continue;
        IndexColumnDef part;
        const std::string caps = lib::ascii_upper(piece);
        // The space is part of the suffix, so a column that is itself called desc keeps its name.
        // The order has to come off before the tests for a closing parenthesis below, or "a(10)
        // DESC" would not be seen to end in one.
        if (caps.size() >= 5 && caps.ends_with(" DESC")) {
            part.descending = true;
            piece.resize(piece.size() - 5);
        } else if (caps.ends_with(" ASC")) {
            piece.resize(piece.size() - 4);
        }
        piece = trimmed(piece);
        std::string name = piece;
        // This test must come before the prefix test: "(lower(a))" also has an opening parenthesis
        // and ends in a closing one, and would be refused there because "lower(a)" is not a
        // number.
        if (piece.size() >= 2 && piece.front() == '(' && piece.back() == ')') {
            part.expression = trimmed(std::string_view(piece).substr(1, piece.size() - 2));
            parts.push_back(std::move(part));
            continue;
        }
        if (const std::size_t open = piece.find('(');
            open != std::string::npos && !piece.empty() && piece.back() == ')') {
            // For "name(10)", open is 4 and the size is 8, so the text inside starts at 5 and is 8
            // - 4 - 2 = 2 characters long.
            const std::string inside =
                trimmed(std::string_view(piece).substr(open + 1, piece.size() - open - 2));
            auto prefix = parse_prefix(inside);
            if (!prefix)
                return std::unexpected(
                    i18n::t("query.draft.invalid_prefix_length", {{"p", piece}}));
            part.prefix_length = prefix;
            name = trimmed(std::string_view(piece).substr(0, open));
        }
        name = unticked(name);
        // A piece made of backticks alone ends up here. The message quotes the piece as typed,
        // because the stripped name would show nothing.
        if (name.empty())
            return std::unexpected(i18n::t("query.draft.empty_column_name", {{"piece", raw}}));
        part.column = std::move(name);
        parts.push_back(std::move(part));
    }
    if (parts.empty()) return refuse("query.draft.columns_required");
    // Checked after all pieces are parsed, so a malformed piece is reported ahead of the missing
    // support for expressions.
    if (!expression_indexes)
        for (const auto& part : parts)
            if (part.expression) return refuse("query.draft.no_expression_index");
    return parts;
}

// The words are joined again with single spaces before the comparison, so "set   null" gives "SET
// NULL". The definition thus holds one of five fixed spellings, and empty text is refused.
std::expected<std::string, std::string> parse_foreign_key_rule(std::string_view text) {
    std::string rule = lib::ascii_upper(join(sql::white_space_words(text), " "));
    for (std::string_view known : {"CASCADE", "RESTRICT", "SET NULL", "NO ACTION", "SET DEFAULT"})
        if (rule == known) return rule;
    return refuse("query.draft.fk_rule_invalid");
}

// Gives the reason why a cell cannot be edited, or nothing when this rule does not stand in the
// way. Both edit_cell and cell_edit_text ask it, so opening the editor and storing its text are
// refused with the same message.
std::optional<std::string> clickhouse_cell_refusal(driver::SqlDialect dialect,
                                                   StructureSection section, std::size_t column) {
    if (dialect != driver::kDialectClickHouse) return std::nullopt;
    if (section == StructureSection::Indexes)
        return i18n::t("query.draft.clickhouse_skip_index_cannot_edit");
    if (section == StructureSection::Columns && column == kColumnExtra)
        return i18n::t("query.draft.clickhouse_col_no_extra");
    if (section == StructureSection::Columns && column == kColumnCollation)
        return i18n::t("query.draft.clickhouse_col_no_collation");
    return std::nullopt;
}

// An engine that is unknown, empty or not in the list counts as supporting foreign keys; just the
// listed names, in either case, do not.
bool engine_supports_foreign_keys(const std::optional<std::string>& engine) {
    if (!engine || engine->empty()) return true;
    const std::string caps = lib::ascii_upper(*engine);
    for (std::string_view no : {"CSV", "ARIA", "MYISAM", "MEMORY", "ARCHIVE", "BLACKHOLE"})
        if (caps == no) return false;
    return true;
}

// --- Rows.

std::expected<ColumnDef, driver::DbError> column_row(
    const StructureDraft& draft, driver::SqlDialect dialect,
    const std::vector<driver::ColumnDescription>& columns, std::size_t row) {
    // With 5 loaded columns, rows 0 to 4 come from the description and row 6 is new_columns[1]. A
    // changed entry wins over the loaded column, so a second edit builds on the first. A deletion
    // mark is not looked at here; is_marked_deleted answers that.
    const std::size_t loaded = columns.size();
    if (row < loaded) {
        if (auto found = draft.changed_columns.find(row); found != draft.changed_columns.end())
            return found->second;
        return sql::column_definition(columns[row], dialect);
    }
    // The subtraction cannot wrap, as rows below loaded have returned already.
    if (row - loaded < draft.new_columns.size()) return draft.new_columns[row - loaded];
    return std::unexpected(
        driver::DbError::invalid_data(fmt::format("row {} does not exist", row)));
}

// Numbers rows as column_row does, but a row past the new ones gives no value, and the caller
// words the refusal.
std::optional<IndexDef> index_row(const StructureDraft& draft,
                                  const std::vector<driver::IndexInfo>& indexes, std::size_t row) {
    if (row < indexes.size()) {
        if (auto found = draft.changed_indexes.find(row); found != draft.changed_indexes.end())
            return found->second;
        return index_draft_from_info(indexes[row]);
    }
    if (row - indexes.size() < draft.new_indexes.size())
        return draft.new_indexes[row - indexes.size()];
    return std::nullopt;
}

// The braces fill ForeignKeyDef by position, so this order has to follow its fields. The fuller
// definition is not carried over, which is why edit_foreign_key_cell looks for it on the loaded
// key itself.
ForeignKeyDef foreign_key_def(const driver::ForeignKeyInfo& key) {
    return {key.name,
            key.columns,
            key.referenced_schema,
            key.referenced_table,
            key.referenced_columns,
            key.on_update,
            key.on_delete};
}

// Uses the same numbering and the same preference for a changed entry as index_row.
std::optional<ForeignKeyDef> foreign_key_row(const StructureDraft& draft,
                                             const std::vector<driver::ForeignKeyInfo>& keys,
                                             std::size_t row) {
    if (row < keys.size()) {
        if (auto found = draft.changed_foreign_keys.find(row);
            found != draft.changed_foreign_keys.end())
            return found->second;
        return foreign_key_def(keys[row]);
    }
    if (row - keys.size() < draft.new_foreign_keys.size())
        return draft.new_foreign_keys[row - keys.size()];
    return std::nullopt;
}

// --- Section rules.

namespace {

// Extra words read by the column grammar.
struct ExtraWords {
    bool auto_increment = false;
    bool invisible = false;
    // Holds the single word that follows "on update"; absent means the text had no such clause.
    std::optional<std::string> on_update;
    // The first unknown word, in lower case. Reading stops there, so the fields above may hold
    // just what came before it.
    std::optional<std::string> unrecognized;
    // Set when the text ends right after "on update".
    bool missing_expression = false;
};

// Reads the words from left to right, keywords in either case: "auto_increment on update
// CURRENT_TIMESTAMP" sets the flag and takes CURRENT_TIMESTAMP as the expression. The caller must
// test unrecognized and missing_expression before it uses the rest.
ExtraWords read_extra(std::string_view text) {
    ExtraWords out;
    const std::vector<std::string> list = sql::white_space_words(text);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string word = lib::ascii_lower(list[i]);
        // "on" counts as a keyword only with "update" right behind it; otherwise it falls through
        // and is reported as unrecognized.
        if (word == "on" && i + 1 < list.size() && lib::ascii_lower(list[i + 1]) == "update") {
            if (i + 2 >= list.size()) {
                out.missing_expression = true;
                return out;
            }
            out.on_update = list[i + 2];
            // Together with the loop's own step this passes over "on", "update" and the
            // expression.
            i += 2;
        } else if (word == "invisible") {
            out.invisible = true;
        } else if (word == "auto_increment") {
            out.auto_increment = true;
        } else {
            out.unrecognized = word;
            return out;
        }
    }
    return out;
}

// The text replaces the whole set of extras, so a word left out is switched off and empty text
// clears them all. The refusals come before the first assignment, so a refused text leaves the row
// as it was.
EditResult apply_extra(ColumnDef& row, std::string_view text, driver::SqlDialect dialect) {
    const ExtraWords read = read_extra(text);
    if (dialect == driver::kDialectMySql) {
        if (read.unrecognized)
            return std::unexpected(
                i18n::t("query.draft.unrecognized_extra_mysql", {{"extra", *read.unrecognized}}));
        if (read.missing_expression) return refuse("query.draft.missing_on_update_expression");
        row.auto_increment = read.auto_increment;
        row.invisible = read.invisible;
        row.on_update = read.on_update;
        return {};
    }
    const std::string name = dialect_name(dialect);
    // For the other dialects one message covers both problems, since auto_increment is the one
    // extra they accept here.
    if (read.unrecognized || read.missing_expression)
        return std::unexpected(
            i18n::t("query.draft.unrecognized_extra_single", {{"dialect", name}}));
    if (read.on_update) {
        const std::string hint =
            dialect == driver::kDialectPostgres ? i18n::t("query.draft.hint_use_trigger") : "";
        return std::unexpected(
            i18n::t("query.draft.dialect_no_on_update", {{"dialect", name}, {"hint", hint}}));
    }
    if (read.invisible)
        return std::unexpected(i18n::t("query.draft.dialect_no_invisible", {{"dialect", name}}));
    row.auto_increment = read.auto_increment;
    row.on_update.reset();
    row.invisible = false;
    return {};
}

}  // namespace

// Applies one cell's text to a full copy of the row's definition and stores it in the draft.
// Refusals return before the draft is written, and an empty result means success.
EditResult edit_column_cell(StructureDraft& draft,
                            const std::vector<driver::ColumnDescription>& columns,
                            driver::SqlDialect dialect, std::size_t row, std::size_t column,
                            std::string_view raw) {
    const std::string text = trimmed(raw);
    auto current = column_row(draft, dialect, columns, row);
    if (!current) return std::unexpected(current.error().display());
    ColumnDef edited = *current;
    switch (column) {
        case kColumnName: {
            auto name = require_text(i18n::t("query.draft.col_name"), text);
            if (!name) return std::unexpected(name.error());
            edited.name = *name;
            break;
        }
        case kColumnType: {
            auto type = require_text(i18n::t("query.draft.col_type"), text);
            if (!type) return std::unexpected(type.error());
            edited.data_type = *type;
            // Charset and collation make sense for character types alone: going from varchar(20)
            // to int drops them, while going to varchar(50) keeps them.
            if (!is_character_type(edited.data_type)) {
                edited.charset.reset();
                edited.collation.reset();
            }
            break;
        }
        case kColumnNullable: {
            auto yes = parse_yes_no(text);
            if (!yes) return std::unexpected(yes.error());
            edited.nullable = *yes;
            break;
        }
        case kColumnDefault:
            edited.default_value = parse_default_text(text);
            break;
        case kColumnExtra:
            if (auto done = apply_extra(edited, text, dialect); !done) return done;
            break;
        case kColumnCollation:
            // Clearing the collation clears the charset with it. When there was no collation to
            // clear, the charset stays, so that storing an untouched empty cell does not change
            // the column.
            if (text.empty()) {
                if (edited.collation) {
                    edited.collation.reset();
                    edited.charset.reset();
                }
            } else if (edited.collation != text) {
                edited.collation = text;
                // A collation belongs to one character set, so a charset left over from the old
                // collation could contradict the new one.
                edited.charset.reset();
            }
            break;
        case kColumnComment:
            // Takes the raw text, because spaces at either end of a comment are part of it.
            edited.comment = std::string(raw);
            break;
        default:
            return refuse("query.draft.column_not_editable");
    }
    // Tested after every kind of edit because two cells can lead here: typing NULL as the default
    // of a NOT NULL column, or switching off nullable on a column whose default is NULL. In the
    // second case the default has to be changed first.
    if (edited.default_value.kind == DefaultValue::Kind::Null && !edited.nullable)
        return refuse("query.draft.not_null_default");
    // column_row has already refused rows past the new ones, so the index is in range. A new row
    // has no loaded form to compare with and is simply overwritten.
    if (row >= columns.size()) {
        draft.new_columns[row - columns.size()] = std::move(edited);
        return {};
    }
    // An edit that brings the column back to its loaded form removes the entry, so change_count no
    // longer counts it. If the loaded column cannot be converted, the edit is kept as a change.
    auto loaded = sql::column_definition(columns[row], dialect);
    if (loaded && *loaded == edited) {
        draft.changed_columns.erase(row);
    } else {
        draft.changed_columns[row] = std::move(edited);
    }
    return {};
}

// Works in three steps: refuse what the dialect or the loaded index does not allow, change one
// field of a copy, then store it. The guards look at the loaded index, so they do not apply to new
// rows, apart from the one on SQL Server comments.
EditResult edit_index_cell(StructureDraft& draft, const std::vector<driver::IndexInfo>& indexes,
                           bool fulltext_spatial, bool expression_indexes,
                           driver::SqlDialect dialect, std::size_t row, std::size_t column,
                           std::string_view raw) {
    const std::string text = trimmed(raw);
    auto current = index_row(draft, indexes, row);
    if (!current) return refuse("query.draft.draft_row_not_found");
    // A changed index is dropped and created again as a B-tree: a GIN, GiST, hash or BRIN index
    // would silently become another index.
    if (dialect == driver::kDialectPostgres && row < indexes.size() && !indexes[row].primary &&
        !indexes[row].method.empty() && lib::ascii_upper(indexes[row].method) != "BTREE")
        return std::unexpected(
            i18n::t("query.draft.index_method_not_editable", {{"method", indexes[row].method}}));
    // SQL Server keeps no index comment here: the cell shows INCLUDE and WHERE.
    if (dialect == driver::kDialectSqlServer && column == kIndexComment)
        return refuse("query.draft.sqlserver_no_index_comment");
    // SQLite names a primary key's index itself and cannot rename an index: a renamed key
    // would come back unnamed or as another index.
    if (dialect == driver::kDialectSqlite && column == kIndexName && row < indexes.size() &&
        indexes[row].primary)
        return refuse("query.draft.sqlite_primary_key_unnamed");
    // A re-made index would lose what the grid does not show. PostgreSQL renames it and
    // changes its comment in place, SQL Server renames it in place; the others re-make it.
    if (row < indexes.size() && !indexes[row].fuller_definition.empty()) {
        const std::string& name = indexes[row].name;
        const std::string& definition = indexes[row].fuller_definition;
        if (dialect != driver::kDialectPostgres && dialect != driver::kDialectSqlServer)
            return std::unexpected(i18n::t("query.draft.index_not_re_made",
                                           {{"name", name}, {"definition", definition}}));
        // On SQL Server this leaves the name alone, as its comment cell was refused further up.
        if (column != kIndexName && column != kIndexComment)
            return std::unexpected(i18n::t("query.draft.index_definition_not_editable",
                                           {{"name", name}, {"definition", definition}}));
    }
    IndexDef edited = *current;
    switch (column) {
        case kIndexName:
            edited.name = text;
            // The MySQL family's primary key is the index named PRIMARY; the other engines'
            // may have any name.
            if (lib::ascii_lower(text) == "primary") {
                // Typing "primary" in either case makes the index the primary key in all dialects.
                // In the MySQL dialect the reverse holds too: renaming PRIMARY to uq_a leaves a
                // unique index, so the rows stay distinct.
                edited.kind = IndexKind::Primary;
            } else if (edited.kind == IndexKind::Primary && dialect == driver::kDialectMySql) {
                edited.kind = IndexKind::Unique;
            }
            break;
        case kIndexColumns: {
            auto parts = parse_index_columns(text, expression_indexes);
            if (!parts) return std::unexpected(parts.error());
            edited.columns = std::move(*parts);
            break;
        }
        case kIndexUnique: {
            auto yes = parse_yes_no(text);
            if (!yes) return std::unexpected(yes.error());
            // Even YES is refused for a primary key: its uniqueness is part of its kind and cannot
            // be set on its own.
            if (edited.kind == IndexKind::Primary) return refuse("query.draft.primary_key_unique");
            if (*yes) {
                if (edited.kind == IndexKind::Fulltext || edited.kind == IndexKind::Spatial)
                    return refuse("query.draft.fulltext_no_unique");
                edited.kind = IndexKind::Unique;
            } else if (edited.kind == IndexKind::Unique) {
                // NO changes a unique index only. A plain, fulltext or spatial index already is
                // not unique and keeps its kind.
                edited.kind = IndexKind::Index;
            }
            break;
        }
        case kIndexType: {
            const std::string caps = lib::ascii_upper(text);
            IndexKind kind;
            if (caps == "HASH" || caps == "BTREE" || caps == "INDEX") {
                // The type cell reads BTREE for a unique index too, so storing that text unchanged
                // must not take its uniqueness away.
                kind = edited.kind == IndexKind::Unique ? IndexKind::Unique : IndexKind::Index;
            } else if (caps == "UNIQUE") {
                kind = IndexKind::Unique;
            } else if (caps == "FULLTEXT" || caps == "SPATIAL") {
                // Within the MySQL dialect support also depends on the server, which is what
                // fulltext_spatial tells; the other dialects refuse with a message of their own.
                switch (dialect) {
                    case driver::kDialectMySql:
                        if (!fulltext_spatial)
                            return refuse("query.draft.tidb_no_fulltext_spatial");
                        break;
                    case driver::kDialectPostgres:
                        return refuse("query.draft.postgres_no_fulltext_spatial");
                    case driver::kDialectSqlite:
                        return refuse("query.draft.sqlite_no_fulltext_spatial");
                    case driver::kDialectDuckDb:
                        return refuse("query.draft.duckdb_no_fulltext_spatial");
                    case driver::kDialectClickHouse:
                        return refuse("query.draft.clickhouse_no_fulltext_spatial");
                    default:
                        return refuse("query.draft.sqlserver_no_fulltext_spatial");
                }
                kind = caps == "FULLTEXT" ? IndexKind::Fulltext : IndexKind::Spatial;
            } else {
                return refuse(dialect == driver::kDialectMySql
                                  ? "query.draft.index_type_mysql"
                                  : "query.draft.index_type_btree_unique");
            }
            // Comes after the text is understood, so a mistyped type on a primary key is reported
            // as a bad type and not as a locked one.
            if (edited.kind == IndexKind::Primary)
                return refuse("query.draft.primary_key_type_locked");
            edited.kind = kind;
            break;
        }
        case kIndexComment:
            edited.comment = std::string(raw);
            break;
        default:
            return refuse("query.draft.column_not_editable");
    }
    if (row >= indexes.size()) {
        draft.new_indexes[row - indexes.size()] = std::move(edited);
    } else if (edited == index_draft_from_info(indexes[row])) {
        draft.changed_indexes.erase(row);
    } else {
        draft.changed_indexes[row] = std::move(edited);
    }
    return {};
}

// Follows the same course as edit_index_cell: read the row, change one field of a copy, then store
// it or drop the entry when it equals the loaded key.
EditResult edit_foreign_key_cell(StructureDraft& draft,
                                 const std::vector<driver::ForeignKeyInfo>& keys,
                                 std::string_view schema, std::size_t row, std::size_t column,
                                 std::string_view raw) {
    const std::string text = trimmed(raw);
    auto current = foreign_key_row(draft, keys, row);
    if (!current) return refuse("query.draft.draft_row_not_found");
    // A changed key is dropped and added again from these fields alone.
    if (row < keys.size() && !keys[row].fuller_definition.empty())
        return std::unexpected(
            i18n::t("query.draft.foreign_key_definition_not_editable",
                    {{"name", keys[row].name}, {"definition", keys[row].fuller_definition}}));
    ForeignKeyDef edited = *current;
    switch (column) {
        case kKeyName:
            edited.name = text;
            break;
        case kKeyColumns:
            // Replaces the whole list, and empty text empties it.
            edited.columns = name_list(text);
            break;
        case kKeyTable: {
            auto table = require_text(i18n::t("query.draft.referenced_table"), text);
            if (!table) return std::unexpected(table.error());
            // The first dot separates schema and table: "crm.people" gives crm and people. Without
            // a dot the table is taken from the schema being viewed, even if the key pointed to
            // another schema before.
            if (const std::size_t dot = text.find('.'); dot != std::string::npos) {
                edited.referenced_schema = trimmed(std::string_view(text).substr(0, dot));
                edited.referenced_table = trimmed(std::string_view(text).substr(dot + 1));
            } else {
                edited.referenced_schema = std::string(schema);
                edited.referenced_table = text;
            }
            break;
        }
        case kKeyRefColumns:
            edited.referenced_columns = name_list(text);
            break;
        case kKeyOnUpdate:
        // Both rule cells share one parser; the column number then picks the field that receives
        // the result.
        case kKeyOnDelete: {
            auto rule = parse_foreign_key_rule(text);
            if (!rule) return std::unexpected(rule.error());
            (column == kKeyOnUpdate ? edited.on_update : edited.on_delete) = *rule;
            break;
        }
        default:
            return refuse("query.draft.column_not_editable");
    }
    if (row >= keys.size()) {
        draft.new_foreign_keys[row - keys.size()] = std::move(edited);
    } else if (edited == foreign_key_def(keys[row])) {
        // Dropping the entry matters because a changed key is dropped and added again, work that
        // an unchanged key does not need.
        draft.changed_foreign_keys.erase(row);
    } else {
        draft.changed_foreign_keys[row] = std::move(edited);
    }
    return {};
}

// The way in for an edited cell: picks the editor for the section and hands it that section's
// loaded rows. The three editors number their columns separately, so a column number means
// something only together with its section.
EditResult edit_cell(StructureDraft& draft, StructureSection section,
                     const driver::TableDescription& description, std::string_view schema,
                     driver::SqlDialect dialect, const driver::DriverCapabilities& capabilities,
                     std::size_t row, std::size_t column, std::string_view text) {
    if (auto refusal = clickhouse_cell_refusal(dialect, section, column))
        return std::unexpected(std::move(*refusal));
    // Edits land on a copy, so a refusal half-way leaves the draft as it was.
    StructureDraft copy = draft;
    EditResult done;
    switch (section) {
        case StructureSection::Columns:
            done = edit_column_cell(copy, description.columns.columns, dialect, row, column, text);
            break;
        case StructureSection::Indexes:
            done =
                edit_index_cell(copy, description.indexes, capabilities.fulltext_spatial_indexes(),
                                capabilities.expression_indexes(), dialect, row, column, text);
            break;
        case StructureSection::ForeignKeys:
            done = edit_foreign_key_cell(copy, description.foreign_keys, schema, row, column, text);
            break;
        default:
            return refuse("query.draft.triggers_ddl_readonly");
    }
    // The draft is replaced in one move, and only on success.
    if (done) draft = std::move(copy);
    return done;
}

// --- Rows added, deleted and restored.

void delete_row(StructureDraft& draft, StructureSection section,
                const driver::TableDescription& description, std::size_t row) {
    // Deleting works in two ways. A loaded row stays in place, loses its pending edit and gets a
    // mark; a new row is removed outright, which moves the later new rows up. With 5 loaded rows
    // and 3 new ones, deleting row 6 turns row 7 into row 6, so row numbers held by a caller have
    // to be read again. A row past the end is ignored.
    auto remove = [row](auto& changed, auto& deleted, auto& added, std::size_t loaded) {
        if (row < loaded) {
            changed.erase(row);
            deleted.insert(row);
        } else if (row - loaded < added.size()) {
            added.erase(added.begin() + static_cast<std::ptrdiff_t>(row - loaded));
        }
    };
    switch (section) {
        case StructureSection::Columns:
            remove(draft.changed_columns, draft.deleted_columns, draft.new_columns,
                   description.columns.columns.size());
            break;
        case StructureSection::Indexes:
            remove(draft.changed_indexes, draft.deleted_indexes, draft.new_indexes,
                   description.indexes.size());
            break;
        case StructureSection::ForeignKeys:
            remove(draft.changed_foreign_keys, draft.deleted_foreign_keys, draft.new_foreign_keys,
                   description.foreign_keys.size());
            break;
        default:
            break;
    }
}

// Positions refer to loaded rows, since delete_row marks those alone; a new row that is deleted is
// gone instead of marked.
bool is_marked_deleted(const StructureDraft& draft, StructureSection section, std::size_t row) {
    switch (section) {
        case StructureSection::Columns:
            return draft.deleted_columns.contains(row);
        case StructureSection::Indexes:
            return draft.deleted_indexes.contains(row);
        case StructureSection::ForeignKeys:
            return draft.deleted_foreign_keys.contains(row);
        default:
            return false;
    }
}

// Takes the mark off and nothing more. delete_row threw away the pending edit, so the row comes
// back in its loaded form; a row without a mark is left as it is.
void restore_row(StructureDraft& draft, StructureSection section, std::size_t row) {
    switch (section) {
        case StructureSection::Columns:
            draft.deleted_columns.erase(row);
            break;
        case StructureSection::Indexes:
            draft.deleted_indexes.erase(row);
            break;
        case StructureSection::ForeignKeys:
            draft.deleted_foreign_keys.erase(row);
            break;
        default:
            break;
    }
}

// Returns the row number of the added row in the shared numbering: with 5 loaded rows and one new
// row already there, the next is 5 + 2 - 1 = 6. The number holds until a new row before it is
// deleted. A section without editable rows returns nothing.
std::optional<std::size_t> add_row(StructureDraft& draft, StructureSection section,
                                   const driver::TableDescription& description,
                                   std::string_view schema) {
    switch (section) {
        case StructureSection::Columns:
            // The row starts blank, without a name or type. Those are demanded when their own
            // cells are edited, not here.
            draft.new_columns.emplace_back();
            return description.columns.columns.size() + draft.new_columns.size() - 1;
        case StructureSection::Indexes:
            draft.new_indexes.emplace_back();
            return description.indexes.size() + draft.new_indexes.size() - 1;
        case StructureSection::ForeignKeys: {
            ForeignKeyDef key;
            // A new key starts out pointing into the viewed schema, so referenced_table_text shows
            // no schema prefix, and with rules that parse_foreign_key_rule accepts.
            key.referenced_schema = std::string(schema);
            key.on_update = "RESTRICT";
            key.on_delete = "RESTRICT";
            draft.new_foreign_keys.push_back(std::move(key));
            return description.foreign_keys.size() + draft.new_foreign_keys.size() - 1;
        }
        default:
            return std::nullopt;
    }
}

// --- Editor texts.

std::string default_edit_text(const ColumnDef& column) {
    switch (column.default_value.kind) {
        case DefaultValue::Kind::None:
            return {};
        case DefaultValue::Kind::Null:
            return "NULL";
        case DefaultValue::Kind::Expression:
            return column.default_value.text;
        case DefaultValue::Kind::Literal:
            break;
    }
    const std::string& value = column.default_value.text;
    // The parser itself decides whether quotes are needed. The value 5 reads back as the literal 5
    // and stays bare; the text NULL would read back as a null default and empty text as no
    // default, so they become 'NULL' and ''.
    if (parse_default_text(value) == DefaultValue::literal(value) && trimmed(value) == value)
        return value;
    std::string quoted = "'";
    for (char c : value) {
        // An inner quote is doubled, which parse_default_text turns back into one.
        if (c == '\'') quoted += '\'';
        quoted += c;
    }
    return quoted + "'";
}

// Builds the words that read_extra understands, for instance "auto_increment on update
// CURRENT_TIMESTAMP INVISIBLE". A column without extras gives empty text, which apply_extra reads
// as none.
std::string extra_edit_text(const ColumnDef& column) {
    std::vector<std::string> parts;
    if (column.auto_increment) parts.emplace_back("auto_increment");
    if (column.on_update) parts.push_back("on update " + *column.on_update);
    if (column.invisible) parts.emplace_back("INVISIBLE");
    return join(parts, " ");
}

// The counterpart of edit_cell: gives the text the editor opens with, taken from the draft's view
// of the row, or the reason why the cell cannot be edited. Refusals that depend on dialect and
// column come before the row is read.
std::expected<std::string, std::string> cell_edit_text(const StructureDraft& draft,
                                                       StructureSection section,
                                                       const driver::TableDescription& description,
                                                       std::string_view schema,
                                                       driver::SqlDialect dialect, std::size_t row,
                                                       std::size_t column) {
    const bool no_comments = dialect == driver::kDialectSqlite || dialect == driver::kDialectDuckDb;
    switch (section) {
        case StructureSection::Columns: {
            if (column == kColumnComment && no_comments)
                return refuse("query.draft.sqlite_no_column_comment");
            if (auto refusal = clickhouse_cell_refusal(dialect, section, column))
                return std::unexpected(std::move(*refusal));
            auto current = column_row(draft, dialect, description.columns.columns, row);
            if (!current) return std::unexpected(current.error().display());
            switch (column) {
                case kColumnName:
                    return current->name;
                case kColumnType:
                    return current->data_type;
                case kColumnNullable:
                    return std::string(current->nullable ? "YES" : "NO");
                case kColumnDefault:
                    return default_edit_text(*current);
                case kColumnExtra:
                    return extra_edit_text(*current);
                // The key cell reflects the table's indexes, so it is changed in the index section
                // and has no text of its own to edit.
                case kColumnKey:
                    return refuse("query.draft.keys_by_index");
                case kColumnCollation:
                    // No collation opens as empty text, and edit_column_cell takes empty text as
                    // no collation.
                    return current->collation.value_or("");
                case kColumnComment:
                    return current->comment;
                default:
                    return refuse("query.draft.column_not_editable");
            }
        }
        case StructureSection::Indexes: {
            if (column == kIndexComment && no_comments)
                return refuse("query.draft.sqlite_no_index_comment");
            if (column == kIndexComment && dialect == driver::kDialectSqlServer)
                return refuse("query.draft.sqlserver_no_index_comment");
            if (auto refusal = clickhouse_cell_refusal(dialect, section, column))
                return std::unexpected(std::move(*refusal));
            auto current = index_row(draft, description.indexes, row);
            if (!current) return refuse("query.draft.draft_row_not_found");
            switch (column) {
                case kIndexName:
                    return current->name;
                case kIndexColumns: {
                    std::vector<std::string> texts;
                    // Joined with commas, the parts form one text that parse_index_columns can
                    // split again.
                    for (const auto& part : current->columns)
                        texts.push_back(index_part_text(part));
                    return join(texts);
                }
                case kIndexUnique:
                    return std::string(driver::index_kind_is_unique(current->kind) ? "YES" : "NO");
                case kIndexType:
                    return index_type_text(current->kind);
                case kIndexComment:
                    return current->comment;
                default:
                    return refuse("query.draft.column_not_editable");
            }
        }
        case StructureSection::ForeignKeys: {
            auto current = foreign_key_row(draft, description.foreign_keys, row);
            if (!current) return refuse("query.draft.draft_row_not_found");
            switch (column) {
                case kKeyName:
                    return current->name;
                case kKeyColumns:
                    return join(current->columns);
                case kKeyTable:
                    return referenced_table_text(*current, schema);
                case kKeyRefColumns:
                    return join(current->referenced_columns);
                case kKeyOnUpdate:
                    return current->on_update;
                case kKeyOnDelete:
                    return current->on_delete;
                default:
                    return refuse("query.draft.column_not_editable");
            }
        }
        default:
            return refuse("query.draft.triggers_ddl_readonly");
    }
}

// --- Table options.

EditResult stage_table_options(std::optional<driver::TableOptions>& pending,
                               const driver::TableOptions& loaded, const std::string& comment,
                               const std::string& ttl, const std::string& settings) {
    // The loaded values are trimmed for the comparison and a missing one counts as empty, so white
    // space around a loaded value is not taken for an edit. The new texts are compared as they
    // come.
    const std::string loaded_ttl = trimmed(loaded.ttl.value_or(""));
    const std::string loaded_settings = trimmed(loaded.settings.value_or(""));
    const std::string loaded_comment = trimmed(loaded.comment.value_or(""));
    // Loaded settings can be changed but not emptied. The refusal comes before pending is touched,
    // so what was staged earlier stays.
    if (!loaded_settings.empty() && settings.empty())
        return refuse("query.draft.settings_no_clear");
    driver::TableOptions staged;
    if (comment != loaded_comment) staged.comment = comment;
    // An empty text is staged as a present but empty value, which means removal and is not the
    // same as absent, which means no change. With a ttl loaded, passing "" stages "", and
    // apply_option_overrides then shows no ttl.
    if (ttl != loaded_ttl) staged.ttl = ttl;
    if (settings != loaded_settings) staged.settings = settings;
    if (staged.empty()) {
        // Going back to the loaded values leaves no empty set of options behind, so pending being
        // present means that something is staged.
        pending.reset();
    } else {
        pending = std::move(staged);
    }
    return {};
}

// Gives the options as they would look with the staged changes applied, working on a copy so that
// the loaded ones stay available for comparison. An absent pending field shows its loaded value.
driver::TableOptions apply_option_overrides(const std::optional<driver::TableOptions>& pending,
                                            const driver::TableOptions& loaded) {
    driver::TableOptions shown = loaded;
    if (!pending) return shown;
    if (pending->comment) shown.comment = pending->comment;
    if (pending->ttl) {
        // A ttl staged as empty is shown as absent, like a table that has none. The comment, by
        // contrast, is passed on even when it is empty.
        if (pending->ttl->empty()) {
            shown.ttl.reset();
        } else {
            shown.ttl = pending->ttl;
        }
    }
    if (pending->settings) shown.settings = pending->settings;
    return shown;
}

}  // namespace velmo::db::structure

/*
 * Turns a DuckDB logical type into SQL type text by walking it from the outside in. An alias is
 * settled first, then the types with a fixed name, and composites are put together from the texts
 * of the children that `parts_of` lists. One child without a text leaves the whole type without
 * one. The JSON search walks the same children and only asks whether a JSON lies below the top.
 * The handles and strings that the C API gives out are held by the two owning pointers below, so
 * an early return frees them too.
 */
#include "db/duckdb/logical_type_text.h"

#include <fmt/format.h>

#include <memory>
#include <string_view>
#include <vector>

#include "db/driver/sql_dialect.h"
#include "db/sql/quoting.h"

namespace velmo::db::duckdb {

namespace {

// The C function takes the handle's address and clears it, so it gets the address of this by-value
// copy.
struct TypeRelease {
    void operator()(duckdb_logical_type type) const { duckdb_destroy_logical_type(&type); }
};
using OwnedType = std::unique_ptr<std::remove_pointer_t<duckdb_logical_type>, TypeRelease>;

// Strings from the C API are allocated by DuckDB and must go back through `duckdb_free`, not
// `delete`.
struct TextRelease {
    void operator()(char* text) const { duckdb_free(text); }
};
using OwnedText = std::unique_ptr<char, TextRelease>;

// DuckDB has no type id for JSON: it is a VARCHAR with the alias "JSON". A plain VARCHAR has no
// alias, so the null test comes before the comparison.
bool is_json(duckdb_logical_type type) {
    if (duckdb_get_type_id(type) != DUCKDB_TYPE_VARCHAR) return false;
    const OwnedText alias(duckdb_logical_type_get_alias(type));
    return alias && std::string_view(alias.get()) == "JSON";
}

// The types a composite holds, with the names of a struct's fields and a union's members.
struct Part {
    // Owned here: a raw handle taken with `get()` is good only while the vector of parts lives.
    OwnedType type;
    std::string name;
};

// Lists one level only; callers recurse for the rest. The order counts, since a map's text is
// built from part 0 as key and part 1 as value. A type without children gives an empty list, which
// is what ends the recursion.
std::vector<Part> parts_of(duckdb_logical_type type) {
    std::vector<Part> parts;
    switch (duckdb_get_type_id(type)) {
        case DUCKDB_TYPE_LIST:
            parts.push_back({OwnedType(duckdb_list_type_child_type(type)), {}});
            break;
        case DUCKDB_TYPE_ARRAY:
            parts.push_back({OwnedType(duckdb_array_type_child_type(type)), {}});
            break;
        case DUCKDB_TYPE_MAP:
            parts.push_back({OwnedType(duckdb_map_type_key_type(type)), {}});
            parts.push_back({OwnedType(duckdb_map_type_value_type(type)), {}});
            break;
        case DUCKDB_TYPE_STRUCT:
            for (idx_t i = 0; i < duckdb_struct_type_child_count(type); ++i) {
                const OwnedText name(duckdb_struct_type_child_name(type, i));
                parts.push_back({OwnedType(duckdb_struct_type_child_type(type, i)),
                                 name ? std::string(name.get()) : std::string()});
            }
            break;
        case DUCKDB_TYPE_UNION:
            for (idx_t i = 0; i < duckdb_union_type_member_count(type); ++i) {
                const OwnedText name(duckdb_union_type_member_name(type, i));
                parts.push_back({OwnedType(duckdb_union_type_member_type(type, i)),
                                 name ? std::string(name.get()) : std::string()});
            }
            break;
        default:
            break;
    }
    return parts;
}

// Covers the types whose id alone fixes the text. DECIMAL, ENUM and the composites need more than
// the id and come back as none, for the caller to build. The views point at literals, so they stay
// valid.
std::optional<std::string_view> plain_name(duckdb_type id) {
    switch (id) {
        case DUCKDB_TYPE_BOOLEAN:
            return "BOOLEAN";
        case DUCKDB_TYPE_TINYINT:
            return "TINYINT";
        case DUCKDB_TYPE_SMALLINT:
            return "SMALLINT";
        case DUCKDB_TYPE_INTEGER:
            return "INTEGER";
        case DUCKDB_TYPE_BIGINT:
            return "BIGINT";
        case DUCKDB_TYPE_UTINYINT:
            return "UTINYINT";
        case DUCKDB_TYPE_USMALLINT:
            return "USMALLINT";
        case DUCKDB_TYPE_UINTEGER:
            return "UINTEGER";
        case DUCKDB_TYPE_UBIGINT:
            return "UBIGINT";
        case DUCKDB_TYPE_HUGEINT:
            return "HUGEINT";
        case DUCKDB_TYPE_UHUGEINT:
            return "UHUGEINT";
        case DUCKDB_TYPE_FLOAT:
            return "FLOAT";
        case DUCKDB_TYPE_DOUBLE:
            return "DOUBLE";
        case DUCKDB_TYPE_TIMESTAMP:
            return "TIMESTAMP";
        case DUCKDB_TYPE_TIMESTAMP_S:
            return "TIMESTAMP_S";
        case DUCKDB_TYPE_TIMESTAMP_MS:
            return "TIMESTAMP_MS";
        case DUCKDB_TYPE_TIMESTAMP_NS:
            return "TIMESTAMP_NS";
        case DUCKDB_TYPE_TIMESTAMP_TZ:
            return "TIMESTAMP WITH TIME ZONE";
        case DUCKDB_TYPE_DATE:
            return "DATE";
        case DUCKDB_TYPE_TIME:
            return "TIME";
        case DUCKDB_TYPE_TIME_NS:
            return "TIME_NS";
        case DUCKDB_TYPE_TIME_TZ:
            return "TIME WITH TIME ZONE";
        case DUCKDB_TYPE_INTERVAL:
            return "INTERVAL";
        case DUCKDB_TYPE_VARCHAR:
            return "VARCHAR";
        case DUCKDB_TYPE_BLOB:
            return "BLOB";
        case DUCKDB_TYPE_UUID:
            return "UUID";
        case DUCKDB_TYPE_BIT:
            return "BIT";
        case DUCKDB_TYPE_BIGNUM:
            return "BIGNUM";
        default:
            return std::nullopt;
    }
}

std::string quoted_name(std::string_view name) {
    return sql::quote_ident(driver::kDialectDuckDb, name);
}

}  // namespace

// The outer type itself is not tested: a plain JSON column gives false, JSON[] gives true, and
// STRUCT(a INTEGER, b JSON[]) gives true on the second level.
bool holds_nested_json(duckdb_logical_type type) {
    for (const Part& part : parts_of(type))
        if (is_json(part.type.get()) || holds_nested_json(part.type.get())) return true;
    return false;
}

std::optional<std::string> logical_type_text(duckdb_logical_type type) {
    const duckdb_type id = duckdb_get_type_id(type);
    // This has to come before the lookup by id: a JSON has the id of VARCHAR and would be named
    // so.
    if (const OwnedText alias(duckdb_logical_type_get_alias(type)); alias) {
        // Types of the catalogue are named by what they stand for; JSON is the one alias a
        // column keeps.
        if (is_json(type)) return "JSON";
        return std::nullopt;
    }
    if (auto name = plain_name(id)) return std::string(*name);
    // Empty for DECIMAL, ENUM and unknown types; the loop then does nothing and the switch
    // decides.
    const std::vector<Part> parts = parts_of(type);
    std::vector<std::string> texts;
    for (const Part& part : parts) {
        auto text = logical_type_text(part.type.get());
        // A composite with a gap would name a different type, so the failure passes up through
        // every level.
        if (!text) return std::nullopt;
        texts.push_back(std::move(*text));
    }
    switch (id) {
        case DUCKDB_TYPE_DECIMAL:
            return fmt::format("DECIMAL({},{})", duckdb_decimal_width(type),
                               duckdb_decimal_scale(type));
        case DUCKDB_TYPE_ENUM: {
            std::string text = "ENUM(";
            for (idx_t i = 0; i < duckdb_enum_dictionary_size(type); ++i) {
                const OwnedText member(duckdb_enum_dictionary_value(type, i));
                if (!member) return std::nullopt;
                // Quoted as a literal, so a member that holds a quote still reads as one member:
                // ENUM('a', 'b').
                text += (i ? ", " : "") + sql::quote_string_literal(member.get());
            }
            return text + ")";
        }
        case DUCKDB_TYPE_LIST:
            // The suffix follows the child's text, so a list of INTEGER[] becomes INTEGER[][], and
            // an array of three becomes INTEGER[3].
            return texts.front() + "[]";
        case DUCKDB_TYPE_ARRAY:
            return fmt::format("{}[{}]", texts.front(), duckdb_array_type_array_size(type));
        case DUCKDB_TYPE_MAP:
            return fmt::format("MAP({}, {})", texts[0], texts[1]);
        case DUCKDB_TYPE_STRUCT:
        case DUCKDB_TYPE_UNION: {
            std::string text = id == DUCKDB_TYPE_STRUCT ? "STRUCT(" : "UNION(";
            // `texts` has one entry for each part in the same order, as the loop above either
            // added one or returned.
            for (std::size_t i = 0; i < parts.size(); ++i)
                text += (i ? ", " : "") + quoted_name(parts[i].name) + " " + texts[i];
            return text + ")";
        }
        default:
            return std::nullopt;
    }
}

}  // namespace velmo::db::duckdb

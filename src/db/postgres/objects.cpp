/*
 * Rebuilds the CREATE statements of enums, domains, composites, ranges, sequences and extensions
 * from PostgreSQL's catalogs. The dump half lists the definitions of a whole schema, or of one
 * name when given; the catalog half shows a single object, reusing the dump functions with that
 * name inside one transaction whose search_path is set first. The server quotes identifiers in the
 * queries, and the C++ side joins the pieces. Rows are read by column number, so a SELECT list and
 * the code reading it must change together.
 */
#include "db/postgres/objects.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <utility>

#include "db/postgres/create_table.h"
#include "db/sql/quoting.h"

namespace velmo::db::postgres::dump {

namespace {

using catalog::Params;
using catalog::query;

// Puts the condition that concerns extension members in place of the marker, whose length is the 8
// passed to replace. A query text without the marker would make replace throw std::out_of_range,
// and a second marker would be left in the SQL.
std::string with_filter(std::string_view text) {
    std::string out(text);
    std::string filter = catalog::extension_member_filter("pg_catalog.pg_type", "t.oid");
    std::size_t at = out.find("{filter}");
    out.replace(at, 8, filter);
    return out;
}

// Labels follow enumsortorder, not their OIDs, because ALTER TYPE ... ADD VALUE BEFORE can place a
// newer label among older ones and the order defines how values compare. A null $2 lists the
// schema, otherwise only the type of that name.
constexpr const char* kEnums =
    "SELECT t.oid, t.typname::text, quote_ident(t.typname), ARRAY(SELECT e.enumlabel::text FROM "
    "pg_catalog.pg_enum e WHERE e.enumtypid = t.oid ORDER BY e.enumsortorder), "
    "pg_catalog.obj_description(t.oid, 'pg_type') FROM "
    "pg_catalog.pg_type t WHERE t.typnamespace = $1 AND t.typtype = 'e' AND {filter} AND "
    "($2::text IS NULL OR t.typname = $2)";

// The collation is null unless it differs from the base type's, so an inherited one is not written
// out. Only check constraints are gathered; NOT NULL comes from typnotnull, and taking it from the
// constraints too would state it twice on servers that record it there.
constexpr const char* kDomains =
    "SELECT t.oid, t.typname::text, quote_ident(t.typname), format_type(t.typbasetype, "
    "t.typtypmod), t.typnotnull, t.typdefault, CASE WHEN t.typcollation <> bt.typcollation THEN "
    "quote_ident(co.collname) END, ARRAY(SELECT 'CONSTRAINT ' || quote_ident(c.conname) || ' ' || "
    "pg_get_constraintdef(c.oid, true) FROM pg_catalog.pg_constraint c WHERE c.contypid = t.oid "
    "AND c.contype = 'c' ORDER BY c.conname), pg_catalog.obj_description(t.oid, 'pg_type') FROM "
    "pg_catalog.pg_type t JOIN pg_catalog.pg_type bt "
    "ON bt.oid = t.typbasetype LEFT JOIN pg_catalog.pg_collation co ON co.oid = t.typcollation "
    "WHERE t.typnamespace = $1 AND t.typtype = 'd' AND {filter} AND ($2::text IS NULL OR "
    "t.typname = $2)";

// Every table also has a row type with typtype 'c'; relkind 'c' keeps just those made by CREATE
// TYPE. Attributes numbered 0 or below are system columns, and dropped ones stay in the catalog,
// so both are left out.
constexpr const char* kComposites =
    "SELECT t.oid, t.typname::text, quote_ident(t.typname), ARRAY(SELECT quote_ident(a.attname) || "
    "' ' || format_type(a.atttypid, a.atttypmod) FROM pg_catalog.pg_attribute a WHERE a.attrelid "
    "= t.typrelid AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum), "
    "pg_catalog.obj_description(t.oid, 'pg_type') FROM "
    "pg_catalog.pg_type t JOIN pg_catalog.pg_class c ON c.oid = t.typrelid WHERE t.typnamespace = "
    "$1 AND t.typtype = 'c' AND c.relkind = 'c' AND {filter} AND ($2::text IS NULL OR t.typname = "
    "$2)";

// The privilege test, true with either SELECT or USAGE, comes before the read, so a sequence the
// role may not read gives null instead of risking a failure of the whole query. Null also stands
// for a sequence not used yet.
std::string last_value_expression() {
    return "CASE WHEN pg_catalog.has_sequence_privilege(c.oid, 'SELECT,USAGE') THEN "
           "pg_catalog.pg_sequence_last_value(c.oid) END";
}

// When the whole schema is listed, sequences owned by a column ('a'), behind an identity column
// ('i') or belonging to an extension ('e') are left out, as they come with their owner. A given
// name skips that test, so the sequence of a serial column can still be shown on its own.
std::string sequences_query() {
    return "SELECT c.relname::text, quote_ident(c.relname), format_type(s.seqtypid, NULL), "
           "s.seqstart, s.seqincrement, s.seqmin, s.seqmax, s.seqcache, s.seqcycle, " +
           last_value_expression() +
           ", pg_catalog.obj_description(c.oid, 'pg_class') FROM pg_catalog.pg_class c JOIN "
           "pg_catalog.pg_sequence s ON s.seqrelid = c.oid "
           "WHERE c.relnamespace = $1 AND c.relkind = 'S' AND CASE WHEN $2::text IS NULL THEN "
           "NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d WHERE d.classid = "
           "'pg_catalog.pg_class'::regclass AND d.objid = c.oid AND d.deptype IN ('a', 'i', "
           "'e')) ELSE c.relname = $2 END ORDER BY c.oid";
}

// The type name comes quoted from the server but the labels come raw, so they are made literals
// here: mood with sad and ok gives CREATE TYPE mood AS ENUM ('sad', 'ok').
std::string enum_statement(const catalog::Rows& rows, int row) {
    std::vector<std::string> labels;
    for (const std::string& label : rows.text_array(row, 3))
        labels.push_back(sql::quote_string_literal(label));
    return fmt::format("CREATE TYPE {} AS ENUM ({})", rows.text(row, 2), fmt::join(labels, ", "));
}

// Default and checks are SQL text from the server and are appended unquoted. A full row reads like
// CREATE DOMAIN age AS integer DEFAULT 0 NOT NULL CONSTRAINT age_ok CHECK (VALUE >= 0).
std::string domain_statement(const catalog::Rows& rows, int row) {
    std::string out = "CREATE DOMAIN " + rows.text(row, 2) + " AS " + rows.text(row, 3);
    if (auto collation = rows.optional_text(row, 6)) out += " COLLATE " + *collation;
    if (auto default_expr = rows.optional_text(row, 5)) out += " DEFAULT " + *default_expr;
    if (rows.boolean(row, 4)) out += " NOT NULL";
    for (const std::string& check : rows.text_array(row, 7)) out += " " + check;
    return out;
}

// Each array element is already a quoted attribute name with its type, so the elements are only
// joined.
std::string composite_statement(const catalog::Rows& rows, int row) {
    return fmt::format("CREATE TYPE {} AS (\n  {}\n)", rows.text(row, 2),
                       fmt::join(rows.text_array(row, 3), ",\n  "));
}

}  // namespace

// Runs one query per kind and merges the rows into a single list. The first failing query ends the
// call and drops what was found before it.
Result<std::vector<ObjectDefinition>> type_definitions(pg_conn* transaction,
                                                       std::uint32_t schema_oid,
                                                       const std::optional<std::string>& name) {
    using Builder = std::string (*)(const catalog::Rows&, int);
    struct Kind {
        const char* sql;
        Builder build;
        const char* word;  // as COMMENT ON names the kind
        // Index of obj_description in that kind's SELECT list: 4 for enums and composites, 8 for
        // domains, which select more columns before it.
        int comment_column;
    };
    const Kind kinds[] = {{kEnums, enum_statement, "TYPE", 4},
                          {kDomains, domain_statement, "DOMAIN", 8},
                          {kComposites, composite_statement, "TYPE", 4}};
    Params params{catalog::oid_param(schema_oid), name};
    std::vector<std::pair<std::uint32_t, ObjectDefinition>> found;
    for (const Kind& kind : kinds) {
        auto rows = query(transaction, with_filter(kind.sql), params);
        if (!rows) return std::unexpected(std::move(rows.error()));
        for (int row = 0; row < rows->size(); ++row) {
            const std::string quoted = rows->text(row, 2);
            // DROP TYPE removes a domain as well, so all three kinds share the statement; COMMENT
            // ON below uses the kind's own word.
            ObjectDefinition type{
                rows->text(row, 1), "DROP TYPE IF EXISTS " + quoted, {kind.build(*rows, row)}};
            if (auto comment = rows->optional_text(row, kind.comment_column))
                type.create_statements.push_back(
                    catalog::comment_statement(std::string(kind.word) + " " + quoted, *comment));
            found.emplace_back(rows->oid(row, 0), std::move(type));
        }
    }
    // OIDs usually grow with creation, so this mostly puts a type after those it is built on.
    // Found as enum 16420, domain 16400, composite 16410, the list becomes domain, composite,
    // enum, and a composite using that domain can be created.
    std::ranges::stable_sort(found, {}, &std::pair<std::uint32_t, ObjectDefinition>::first);
    std::vector<ObjectDefinition> out;
    out.reserve(found.size());
    for (auto& entry : found) out.push_back(std::move(entry.second));
    return out;
}

Result<std::vector<SequenceDefinition>> sequence_definitions(
    pg_conn* transaction, std::uint32_t schema_oid, const std::optional<std::string>& name) {
    auto rows = query(transaction, sequences_query(), {catalog::oid_param(schema_oid), name});
    if (!rows) return std::unexpected(std::move(rows.error()));
    std::vector<SequenceDefinition> out;
    for (int row = 0; row < rows->size(); ++row) {
        std::string quoted = rows->text(row, 1);
        SequenceDefinition sequence;
        sequence.name = rows->text(row, 0);
        sequence.drop_statement = "DROP SEQUENCE IF EXISTS " + quoted;
        // Every option is written out, even one equal to the server's default, so the result does
        // not depend on the defaults of the server that runs it.
        sequence.create_statements.push_back(fmt::format(
            "CREATE SEQUENCE {} AS {} START WITH {} INCREMENT BY {} MINVALUE {} MAXVALUE {} CACHE "
            "{} {}",
            quoted, rows->text(row, 2), rows->int64(row, 3), rows->int64(row, 4),
            rows->int64(row, 5), rows->int64(row, 6), rows->int64(row, 7),
            rows->boolean(row, 8) ? "CYCLE" : "NO CYCLE"));
        if (auto comment = rows->optional_text(row, 10))
            sequence.create_statements.push_back(
                catalog::comment_statement("SEQUENCE " + quoted, *comment));
        // The true marks the value as already handed out: with last 41 and increment 1, the next
        // nextval gives 42. Without a last value no setval is made and the sequence begins at its
        // START. The quoted identifier goes inside the literal because setval resolves the text as
        // a name, and capitals would be folded without the quotes.
        if (auto last = rows->optional_int64(row, 9)) {
            sequence.set_value = fmt::format("SELECT pg_catalog.setval({}, {}, true)",
                                             sql::quote_string_literal(quoted), *last);
        }
        out.push_back(std::move(sequence));
    }
    return out;
}

}  // namespace velmo::db::postgres::dump

namespace velmo::db::postgres::catalog {

namespace {

using driver::SchemaObjectKind;

constexpr const char* kSchemaOid = "SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = $1";

// Ranges need their own query because type_definitions looks up only enums, domains and
// composites.
constexpr const char* kRange =
    "SELECT quote_ident(t.typname), format_type(r.rngsubtype, NULL) FROM pg_catalog.pg_range r "
    "JOIN pg_catalog.pg_type t ON t.oid = r.rngtypid WHERE t.typnamespace = $1 AND t.typname = $2";

constexpr const char* kExtension =
    "SELECT quote_ident(e.extname), quote_ident(n.nspname), e.extversion::text FROM "
    "pg_catalog.pg_extension e JOIN pg_catalog.pg_namespace n ON n.oid = e.extnamespace WHERE "
    "e.extname = $1";

driver::DbError missing(const std::string& name) {
    return driver::DbError::query(name + " does not exist");
}

// Expects the transaction and search_path that object_definition sets up. A lookup that finds no
// row becomes a "does not exist" error, so a successful answer holds at least one statement.
Result<std::vector<std::string>> statements_of(pg_conn* connection, std::uint32_t schema_oid,
                                               const driver::SchemaObject& object) {
    switch (object.kind) {
        case SchemaObjectKind::Sequence: {
            auto sequences = dump::sequence_definitions(connection, schema_oid, object.name);
            if (!sequences) return std::unexpected(std::move(sequences.error()));
            if (sequences->empty()) return std::unexpected(missing(object.name));
            std::vector<std::string> out = sequences->front().create_statements;
            // Goes last, since setval needs the sequence that the statements before it create.
            if (const auto& set_value = sequences->front().set_value) out.push_back(*set_value);
            return out;
        }
        case SchemaObjectKind::Type: {
            // An object without a detail compares unequal here and goes on to the lookup of the
            // other type kinds.
            if (object.detail == std::optional<std::string>("range")) {
                auto rows = query(connection, kRange, {oid_param(schema_oid), object.name});
                if (!rows) return std::unexpected(std::move(rows.error()));
                if (rows->size() == 0) return std::unexpected(missing(object.name));
                return std::vector<std::string>{"CREATE TYPE " + rows->text(0, 0) +
                                                " AS RANGE (SUBTYPE = " + rows->text(0, 1) + ")"};
            }
            auto types = dump::type_definitions(connection, schema_oid, object.name);
            if (!types) return std::unexpected(std::move(types.error()));
            if (types->empty()) return std::unexpected(missing(object.name));
            return types->front().create_statements;
        }
        case SchemaObjectKind::Extension: {
            auto rows = query(connection, kExtension, {object.name});
            if (!rows) return std::unexpected(std::move(rows.error()));
            if (rows->size() == 0) return std::unexpected(missing(object.name));
            // The version is quoted as a literal because one such as 1.3 is not a valid
            // identifier.
            return std::vector<std::string>{"CREATE EXTENSION IF NOT EXISTS " + rows->text(0, 0) +
                                            " SCHEMA " + rows->text(0, 1) + " VERSION " +
                                            sql::quote_string_literal(rows->text(0, 2))};
        }
        default:
            return std::unexpected(driver::DbError::unsupported("Definition of this object"));
    }
}

}  // namespace

Result<std::string> object_definition(pg_conn* connection, const std::string& schema,
                                      const driver::SchemaObject& object) {
    auto transaction = Transaction::begin(connection, true);
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    // Comes before the catalog queries because format_type and pg_get_constraintdef add a schema
    // to names that search_path does not reach; with the object's schema on the path, its own
    // types are printed bare.
    if (auto path = set_local_search_path(connection, schema); !path) {
        return std::unexpected(std::move(path.error()));
    }
    auto schema_rows = query(connection, kSchemaOid, {schema});
    if (!schema_rows) return std::unexpected(std::move(schema_rows.error()));
    if (schema_rows->size() == 0) {
        return std::unexpected(driver::DbError::query("Schema " + schema + " does not exist"));
    }
    auto statements = statements_of(connection, schema_rows->oid(0, 0), object);
    if (!statements) return std::unexpected(std::move(statements.error()));
    // The text is built only after the commit succeeds; a failed commit is returned as the error,
    // even though the statements were already read.
    if (auto done = transaction->commit(); !done) return std::unexpected(std::move(done.error()));
    std::string out;
    // The statements carry no terminator of their own, so each gets ";" and a line end here, the
    // last one included.
    for (const std::string& statement : *statements) out += statement + ";\n";
    return out;
}

}  // namespace velmo::db::postgres::catalog

/*
 * Reads the descriptions of many tables and views together, by sending a batch of statements as
 * one text and sorting the returned rows by object name. The same object statements serve a whole
 * schema or a list of names; only the scope put into them differs. read_part runs the text, builds
 * an entry per object from the first result set and hands out the rows of the others to those
 * entries. Result sets are told apart by position alone, so the order of the statements, the table
 * of entry members and the indexes used by the readers must change together.
 */
#include "db/sqlserver/catalogue_batch.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>

namespace velmo::db::sqlserver {

using driver::CellValue;
using driver::DbError;

namespace {

// A parameter per name, and at most 2,100 to a request: the rest go in further requests.
constexpr std::size_t kNamesPerRequest = 1000;

// Each statement reads the objects `so` the scope names; its first column is the object's name.
constexpr std::string_view kScope = "{scope}";

// A statement's place here is the index of its result set and of its member in kRowsOf. Each holds
// {scope} exactly once, as text_over replaces a single occurrence. Statement 0 decides which
// objects exist for read_part, so it must stay first. The row key in statement 2 comes from one
// unique index that is enabled, unfiltered and free of nullable key columns: the primary key if
// there is one, otherwise the lowest index_id that qualifies.
constexpr std::array<std::string_view, 8> kObjectStatements = {
    // 0: the object's type, a view's definition, the comment
    "SELECT so.name, RTRIM(so.type), CASE WHEN so.type = 'V' THEN OBJECT_DEFINITION(so.object_id) "
    "END, CAST(ep.value AS nvarchar(4000)) FROM sys.all_objects so LEFT JOIN "
    "sys.extended_properties ep ON ep.class = 1 AND ep.major_id = so.object_id AND ep.minor_id = "
    "0 AND ep.name = N'MS_Description' WHERE {scope} ORDER BY so.name",
    // 1: columns, as kColumnQuery
    "SELECT so.name, c.name, CASE WHEN ut.is_assembly_type = 1 THEN ut.name ELSE "
    "TYPE_NAME(c.system_type_id) END, c.max_length, c.precision, c.scale, c.is_nullable, "
    "c.is_identity, c.is_computed, dc.definition, dc.name, c.collation_name, CAST(ep.value AS "
    "nvarchar(4000)), cc.definition, CAST(CASE WHEN ic.column_id IS NULL THEN 0 ELSE 1 END AS "
    "bit) FROM sys.all_objects so JOIN sys.all_columns c ON c.object_id = so.object_id JOIN "
    "sys.types ut ON ut.user_type_id = c.user_type_id LEFT JOIN sys.default_constraints dc ON "
    "dc.parent_object_id = c.object_id AND dc.parent_column_id = c.column_id LEFT JOIN "
    "sys.computed_columns cc ON cc.object_id = c.object_id AND cc.column_id = c.column_id LEFT "
    "JOIN sys.extended_properties ep ON ep.class = 1 AND ep.major_id = c.object_id AND "
    "ep.minor_id = c.column_id AND ep.name = N'MS_Description' LEFT JOIN sys.indexes pk ON "
    "pk.object_id = c.object_id AND pk.is_primary_key = 1 LEFT JOIN sys.index_columns ic ON "
    "ic.object_id = pk.object_id AND ic.index_id = pk.index_id AND ic.column_id = c.column_id "
    "WHERE {scope} ORDER BY so.object_id, c.column_id",
    // 2: the row key, as kRowKeyQuery
    "SELECT so.name, c.name FROM sys.all_objects so JOIN sys.index_columns ic ON ic.object_id = "
    "so.object_id JOIN sys.columns c ON c.object_id = ic.object_id AND c.column_id = "
    "ic.column_id WHERE {scope} AND ic.is_included_column = 0 AND ic.index_id = (SELECT TOP (1) "
    "i.index_id FROM sys.indexes i WHERE i.object_id = so.object_id AND i.is_unique = 1 AND "
    "i.has_filter = 0 AND i.is_disabled = 0 AND i.is_hypothetical = 0 AND NOT EXISTS (SELECT 1 "
    "FROM sys.index_columns x JOIN sys.columns xc ON xc.object_id = x.object_id AND xc.column_id "
    "= x.column_id WHERE x.object_id = i.object_id AND x.index_id = i.index_id AND "
    "x.is_included_column = 0 AND xc.is_nullable = 1) ORDER BY i.is_primary_key DESC, "
    "i.index_id) ORDER BY so.object_id, ic.key_ordinal",
    // 3: indexes, as kIndexQuery
    "SELECT so.name, i.name, i.is_primary_key, i.is_unique, i.is_unique_constraint, i.type_desc, "
    "i.filter_definition, c.name, ic.is_included_column, ic.is_descending_key FROM "
    "sys.all_objects so JOIN sys.indexes i ON i.object_id = so.object_id JOIN sys.index_columns "
    "ic ON ic.object_id = i.object_id AND ic.index_id = i.index_id JOIN sys.columns c ON "
    "c.object_id = ic.object_id AND c.column_id = ic.column_id WHERE {scope} AND i.type > 0 AND "
    "i.is_hypothetical = 0 ORDER BY so.object_id, i.is_primary_key DESC, i.index_id, "
    "ic.is_included_column, ic.key_ordinal, ic.index_column_id",
    // 4: foreign keys, as kForeignKeyQuery
    "SELECT so.name, fk.name, pc.name, OBJECT_SCHEMA_NAME(fk.referenced_object_id), "
    "OBJECT_NAME(fk.referenced_object_id), rc.name, fk.update_referential_action_desc, "
    "fk.delete_referential_action_desc FROM sys.all_objects so JOIN sys.foreign_keys fk ON "
    "fk.parent_object_id = so.object_id JOIN sys.foreign_key_columns fkc ON "
    "fkc.constraint_object_id = fk.object_id JOIN sys.columns pc ON pc.object_id = "
    "fkc.parent_object_id AND pc.column_id = fkc.parent_column_id JOIN sys.columns rc ON "
    "rc.object_id = fkc.referenced_object_id AND rc.column_id = fkc.referenced_column_id WHERE "
    "{scope} ORDER BY so.object_id, fk.name, fkc.constraint_column_id",
    // 5: triggers, as kTriggerQuery
    "SELECT so.name, t.name, t.is_instead_of_trigger, t.is_disabled, te.type_desc, "
    "OBJECT_DEFINITION(t.object_id) FROM sys.all_objects so JOIN sys.triggers t ON t.parent_id = "
    "so.object_id AND t.parent_class = 1 JOIN sys.trigger_events te ON te.object_id = t.object_id "
    "WHERE {scope} ORDER BY so.object_id, t.name, CASE te.type_desc WHEN 'INSERT' THEN 1 WHEN "
    "'UPDATE' THEN 2 ELSE 3 END",
    // 6: identity and persisted columns, as kIdentityQuery
    "SELECT so.name, c.name, CAST(idc.seed_value AS nvarchar(40)), CAST(idc.increment_value AS "
    "nvarchar(40)), CAST(COALESCE(cc.is_persisted, 0) AS bit) FROM sys.all_objects so JOIN "
    "sys.columns c ON c.object_id = so.object_id LEFT JOIN sys.identity_columns idc ON "
    "idc.object_id = c.object_id AND idc.column_id = c.column_id LEFT JOIN sys.computed_columns "
    "cc ON cc.object_id = c.object_id AND cc.column_id = c.column_id WHERE {scope} ORDER BY "
    "so.object_id, c.column_id",
    // 7: checks, as kCheckQuery
    "SELECT so.name, cc.name, cc.definition FROM sys.all_objects so JOIN sys.check_constraints "
    "cc ON cc.parent_object_id = so.object_id WHERE {scope} ORDER BY so.object_id, cc.name",
};

// Needs no scope, since it describes the current database; it is therefore kept out of the array
// and appended once by text_over.
constexpr std::string_view kCollationStatement =
    "SELECT CAST(DATABASEPROPERTYEX(DB_NAME(), 'Collation') AS nvarchar(128))";

// The schema is @P1 and the names start at @P2: for two names the list reads IN (@P2, @P3). There
// must be at least one name, because SQL does not accept an empty IN list.
std::string scope_of(std::size_t names) {
    std::string scope = "so.schema_id = SCHEMA_ID(@P1) AND so.name IN (";
    for (std::size_t i = 0; i < names; ++i)
        scope += fmt::format("{}@P{}", i == 0 ? "" : ", ", i + 2);
    return scope + ")";
}

// Which object each asked name is, by its place among the names: the server compares them under
// its collation (case, accents, width), as it did to find them.
std::string asked_statement(std::size_t names) {
    // Numbers the names from 0 but their parameters from 2, to share the values bound for
    // scope_of: two names give (0, @P2), (1, @P3). Names that differ only in ways the collation
    // ignores each get their own row, with the same so.name.
    std::string text = "SELECT q.k, so.name FROM (VALUES ";
    for (std::size_t i = 0; i < names; ++i)
        text += fmt::format("{}({}, @P{})", i == 0 ? "" : ", ", i, i + 2);
    return text +
           ") AS q(k, name) JOIN sys.all_objects so ON so.name = q.name WHERE so.schema_id = "
           "SCHEMA_ID(@P1)";
}

// What list_tables and list_views list: sys.tables and sys.views, the system views of the two
// system schemas with them.
constexpr std::string_view kSchemaScope = "so.schema_id = SCHEMA_ID(@P1) AND so.type IN ('U', 'V')";

// Fills the scope into each object statement and ends with the collation query. No separator
// follows that last one, so a caller that adds a statement must write its own.
std::string text_over(std::string_view scope) {
    std::string text;
    for (const auto statement : kObjectStatements) {
        std::string s(statement);
        s.replace(s.find(kScope), kScope.size(), scope);
        text += s + "; ";
    }
    return text + std::string(kCollationStatement);
}

// The collation's result set comes right after those of the object statements, so their number is
// also its index.
constexpr std::size_t kCollationSet = kObjectStatements.size();

// Where the rows of each statement after the first go.
constexpr std::array<CatalogueRows CatalogueEntry::*, kObjectStatements.size()> kRowsOf = {
    nullptr,
    &CatalogueEntry::columns,
    &CatalogueEntry::row_key,
    &CatalogueEntry::indexes,
    &CatalogueEntry::foreign_keys,
    &CatalogueEntry::triggers,
    &CatalogueEntry::identity,
    &CatalogueEntry::checks,
};

// The object each returned name stands for, keyed by that name.
using Found = std::map<std::string, CatalogueEntry, std::less<>>;

// The result sets past the objects' (the collation's, and any the text adds); the objects' names
// go to `listed` in the order the server gave them.
DbResult<std::vector<QueryRows>> read_part(SqlServerConnection& c, const std::string& text,
                                           std::size_t statements,
                                           const std::vector<CellValue>& params, Found& found,
                                           std::vector<std::string>& listed) {
    // The parameters are shared by the whole text, which is why the scope can repeat @P1 and the
    // names in statement after statement without binding them again.
    auto sets = query_sets(c, text, params);
    if (!sets) return std::unexpected(std::move(sets.error()));
    // The sets are indexed by position below, so a different count would read past the end or file
    // rows under the wrong member. A schema read expects 9 sets, a read by names 10.
    if (sets->size() != statements)
        return std::unexpected(DbError::query(
            fmt::format("The catalogue answered {} result sets for {}", sets->size(), statements)));
    for (auto& row : (*sets)[0].rows) {
        listed.push_back(cell_text(row, 0));
        // Creates the entry on first sight of the name. The sets that follow only look entries up,
        // so this one has to be read before them.
        CatalogueEntry& entry = found[listed.back()];
        entry.type = cell_text(row, 1);
        // Tables have NULL in this column, as may a view whose text the server withholds; the
        // definition then stays unset.
        if (cell_has_text(row, 2)) entry.view_definition = cell_text(row, 2);
        if (auto comment = cell_text(row, 3); !comment.empty()) entry.comment = std::move(comment);
    }
    // Starts at 1 because kRowsOf has a null member pointer at 0, which must not be followed.
    for (std::size_t s = 1; s < kObjectStatements.size(); ++s)
        for (auto& row : (*sets)[s].rows) {
            if (row.empty()) continue;
            // Exact comparison is enough here: both names come from so.name on the server, not
            // from the caller's spelling.
            const auto it = found.find(cell_text(row, 0));
            if (it == found.end()) continue;  // made between two statements: not described
            // With the name removed, the cells start at index 0, in the layout of the
            // single-object query that the statement follows. The row is moved, so this has to
            // happen before the push.
            row.erase(row.begin());
            (it->second.*kRowsOf[s]).push_back(std::move(row));
        }
    // Drops the object sets, whose rows have been handed out, so that the collation becomes
    // element 0 of the result and the set of asked names, if present, element 1.
    sets->erase(sets->begin(), sets->begin() + kCollationSet);
    return std::move(*sets);
}

}  // namespace

// The separator is needed because text_over ends without one. The answer has the object sets at 0
// to 7, the collation at 8 and the asked names at 9.
std::string catalogue_batch_text(std::size_t names) {
    return text_over(scope_of(names)) + "; " + asked_statement(names);
}

// Describes the tables and views of a schema in one request, with the schema name as its only
// parameter. An unknown schema matches no object and gives an empty list, though the collation is
// still read.
DbResult<SchemaCatalogue> read_schema_catalogue(SqlServerConnection& c, const std::string& schema) {
    Found found;
    std::vector<std::string> listed;
    auto rest = read_part(c, text_over(kSchemaScope), kCollationSet + 1,
                          {CellValue::from_text(schema)}, found, listed);
    if (!rest) return std::unexpected(std::move(rest.error()));
    SchemaCatalogue out;
    // front() is valid because read_part has checked the count of 9 and removed 8.
    out.collation = std::move(rest->front().rows);
    for (auto& name : listed) {
        // found is sorted by bytes, so walking listed keeps the server's order instead. extract
        // takes the entry out of the map without copying it, and a name listed twice finds nothing
        // the second time and is added once.
        auto entry = found.extract(name);
        if (entry) out.objects.emplace_back(std::move(name), std::move(entry.mapped()));
    }
    return out;
}

// Answers by position: entries has the size and order of names, and a name the server does not
// find keeps its default entry. An empty list sends no request and leaves the collation empty. If
// one request fails, the whole batch returns its error, including what earlier requests had read.
DbResult<CatalogueBatch> read_catalogue_batch(SqlServerConnection& c, const std::string& schema,
                                              const std::vector<std::string>& names) {
    CatalogueBatch out;
    out.entries.resize(names.size());
    // 2500 names go as requests of 1000, 1000 and 500. With the schema a full request binds 1001
    // values, well under the limit.
    for (std::size_t at = 0; at < names.size(); at += kNamesPerRequest) {
        const std::size_t n = std::min(kNamesPerRequest, names.size() - at);
        // The schema must come first and the names in order after it, to match @P1 and the
        // numbering from @P2 in the text.
        std::vector<CellValue> params{CellValue::from_text(schema)};
        for (std::size_t i = at; i < at + n; ++i) params.push_back(CellValue::from_text(names[i]));
        // Each request's rows on their own: a name asked again in a later one is read again.
        Found found;
        std::vector<std::string> listed;
        auto rest = read_part(c, catalogue_batch_text(n), kCollationSet + 2, params, found, listed);
        if (!rest) return std::unexpected(std::move(rest.error()));
        // Replaced on each pass, so the value of the last request remains.
        out.collation = std::move((*rest)[0].rows);
        for (const auto& row : (*rest)[1].rows) {
            // k counts within the request, so at is added to reach the place among all names: in
            // the second request, k = 3 fills entries[1003].
            const auto k = static_cast<std::size_t>(cell_count(row, 0));
            const auto it = found.find(cell_text(row, 1));
            // The entry is copied, not moved, because two asked names can stand for the same
            // object, such as Orders and orders under a collation that ignores case. The bound on
            // k keeps an unexpected number from writing outside this request's part.
            if (k < n && it != found.end()) out.entries[at + k] = it->second;
        }
    }
    return out;
}

}  // namespace velmo::db::sqlserver

#pragma once

// The catalogue of many tables and views of one schema read in one request: one batch of
// statements, each over all the named objects at once, whose rows are grouped per object here.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/sqlserver/connection.h"

namespace velmo::db::sqlserver {

using CatalogueRows = std::vector<std::vector<driver::CellValue>>;

// One object's rows, laid out as the one-table statements of structure.cpp lay them out.
struct CatalogueEntry {
    std::string type;  // sys.all_objects.type without its padding: "U", "V" ...
    std::optional<std::string> comment;
    std::optional<std::string> view_definition;  // absent for a table and an encrypted view
    CatalogueRows columns, row_key, indexes, foreign_keys, triggers, identity, checks;
};

struct CatalogueBatch {
    // In the order of the names asked for; none where the schema has no such object.
    std::vector<std::optional<CatalogueEntry>> entries;
    CatalogueRows collation;  // the database's, as one row
};

// Each name is the object the server matches it to under the database's collation.
DbResult<CatalogueBatch> read_catalogue_batch(SqlServerConnection& c, const std::string& schema,
                                              const std::vector<std::string>& names);

struct SchemaCatalogue {
    // Every table and view of the schema, by name in the server's order.
    std::vector<std::pair<std::string, CatalogueEntry>> objects;
    CatalogueRows collation;
};

// The same for every table and view of the schema, in one request.
DbResult<SchemaCatalogue> read_schema_catalogue(SqlServerConnection& c, const std::string& schema);

// The text of one request over `names` objects: @P1 is the schema, @P2 on the names; after the
// collation, which object each name is.
std::string catalogue_batch_text(std::size_t names);

}  // namespace velmo::db::sqlserver

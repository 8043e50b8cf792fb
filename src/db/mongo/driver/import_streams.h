#pragma once

// The document streams of MongoDB imports for the shared import loop: document texts (the lines
// of a JSON-lines file) and grid rows paired with their column names.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "db/import/import_loop.h"
#include "db/mongo/bson_document.h"

namespace velmo::db::mongo {

// Items numbered from 1; strict JSON is read as Extended JSON, other text by the shell's reader; a
// text that is not a document is "Document {n}: {message} (at character
// {position})" and the stream goes on with the next text.
db::import::ItemSource<Document> documents_from_texts(db::import::ItemSource<std::string> texts);

// Names and cells paired up to the shorter list; a null cell leaves its field out; a cell that
// cannot be converted makes its row an error item.
db::import::ItemSource<Document> documents_from_rows(std::vector<std::string> columns,
                                                     driver::RowSource rows);

}  // namespace velmo::db::mongo

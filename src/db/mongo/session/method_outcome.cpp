/*
 * Turns BSON documents into a result table and reads call arguments as documents or pipelines for
 * the rest of the query session. The argument readers return an Outcome, so a wrong type reaches
 * the caller as an error value. projection_shaped and documents_result belong together: the first
 * names the fields a projection alters, and the second leaves their columns without an origin.
 */
#include "db/mongo/session/method_outcome.h"

#include <algorithm>
#include <unordered_map>

#include "db/mongo/field_inference.h"
#include "db/mongo/tree/document_rows.h"

namespace velmo::db::mongo::session {

using driver::ResultSet;

driver::DbError failed(std::string message) {
    return driver::DbError::query(std::move(message));
}

ResultSet documents_result(const std::vector<Document>& documents, std::uint64_t row_limit,
                           const std::optional<ResultSource>& source) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(row_limit, documents.size()));
    const std::span<const Document> shown(documents.data(), n);
    // Only the shown documents are looked at, so a field that first occurs beyond the row limit
    // gets no column.
    const auto columns = result_columns(infer_fields(shown), shown);
    ResultSet result = tree::document_rows(columns, shown);
    if (source) {
        // Origins run parallel to the columns, so a shaped column still gets an entry, an empty
        // one. Leaving it out would shift the origins of the columns after it.
        for (const auto& column : columns) {
            const bool shaped = std::ranges::find(source->shaped, column) != source->shaped.end();
            result.origins.emplace_back(
                shaped ? std::nullopt
                       : std::optional(driver::ColumnOrigin{source->database, source->collection,
                                                            column, std::nullopt}));
        }
    }
    // Set only if the caller passes more documents than row_limit: 101 documents with a limit of
    // 100 show 100 and set it, while exactly 100 do not.
    result.truncated = documents.size() > n;
    return result;
}

std::vector<std::string> projection_shaped(const Document& projection) {
    std::vector<std::string> shaped;
    bson_iter_t iter;
    bson_iter_init(&iter, projection.get());
    while (bson_iter_next(&iter)) {
        const std::string_view key(bson_iter_key(&iter), bson_iter_key_len(&iter));
        const auto type = bson_iter_type(&iter);
        const bool whole = type == BSON_TYPE_BOOL || type == BSON_TYPE_INT32 ||
                           type == BSON_TYPE_INT64 || type == BSON_TYPE_DOUBLE;
        // {a: 1, 'b.c': 1, 'b.d': 1, e: {$slice: 2}} gives b and e: a is shown whole, both paths
        // are cut to b, which is listed once, and e carries an operator.
        if (whole && key.find('.') == std::string_view::npos) continue;
        std::string top(key.substr(0, key.find('.')));
        if (std::ranges::find(shaped, top) == shaped.end()) shaped.push_back(std::move(top));
    }
    return shaped;
}

ResultSet single_field_result(std::string_view name, const bson_value_t& value) {
    Document document;
    append(document, name, value);
    return documents_result({document}, 1, std::nullopt);
}

Outcome<Document> document_argument(const std::vector<Value>& arguments, std::size_t position,
                                    std::string_view name) {
    if (position < arguments.size() && arguments[position].type() == BSON_TYPE_DOCUMENT) {
        return document_of(arguments[position].raw());
    }
    return std::unexpected(failed(std::string(name) + " requires a document { ... }"));
}

Outcome<Document> optional_document_argument(const std::vector<Value>& arguments,
                                             std::size_t position, std::string_view name) {
    // Only a missing argument counts as absent; an explicit null goes on to the type check and is
    // refused.
    if (position >= arguments.size()) return Document();
    return document_argument(arguments, position, name);
}

Outcome<std::vector<Document>> pipeline_argument(const std::vector<Value>& arguments,
                                                 std::size_t first) {
    // With no argument at `first` this stays empty, and the result is an empty pipeline, not an
    // error.
    std::vector<Value> stages;
    if (first < arguments.size()) {
        const auto& head = arguments[first];
        if (head.type() == BSON_TYPE_ARRAY) {
            stages = array_elements(head.raw());
        } else if (head.type() == BSON_TYPE_DOCUMENT) {
            // Without an array, every argument from `first` on counts as a stage. After an array,
            // further arguments are not read here.
            stages.assign(arguments.begin() + static_cast<std::ptrdiff_t>(first), arguments.end());
        } else {
            return std::unexpected(failed("aggregate requires an array of stages [ ... ]"));
        }
    }
    std::vector<Document> documents;
    documents.reserve(stages.size());
    for (const auto& stage : stages) {
        if (stage.type() != BSON_TYPE_DOCUMENT) {
            return std::unexpected(failed("Each pipeline stage must be a document"));
        }
        documents.push_back(document_of(stage.raw()));
    }
    return documents;
}

}  // namespace velmo::db::mongo::session

/*
 * Turns import input into pull streams: each call yields one BSON document, an empty optional at
 * the end, or an error for that one item. Texts are tried as strict JSON and then passed to the
 * shell's reader, while rows are paired with column names and converted cell by cell. Each stream
 * owns its input and moves past a failed item, so the caller may go on calling after an error.
 */
#include "db/mongo/driver/import_streams.h"

#include <fmt/format.h>

#include "db/mongo/shell/value_reader.h"
#include "db/mongo/tree/cells.h"

namespace velmo::db::mongo {

using driver::DbError;

namespace {

// Tries only text whose first non-blank character is "{". The JSON parser's own error is dropped,
// because the caller then runs the shell's reader and reports that one's message.
std::optional<Document> strict_json_document(std::string_view text) {
    const auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || text[start] != '{') return std::nullopt;
    bson_error_t error;
    bson_t* document = bson_new_from_json(reinterpret_cast<const uint8_t*>(text.data()),
                                          static_cast<ssize_t>(text.size()), &error);
    if (!document) return std::nullopt;
    return Document::adopt(document);
}

}  // namespace

db::import::ItemSource<Document> documents_from_texts(db::import::ItemSource<std::string> texts) {
    // Shared, so that copies of the stream advance one counter and the lambda can change it
    // without being mutable.
    auto position = std::make_shared<std::uint64_t>(0);
    return
        [texts = std::move(texts), position]() -> std::expected<std::optional<Document>, DbError> {
            auto item = texts();
            if (item && !*item) return std::optional<Document>{};
            // Counted before the error check, so an item the source failed to deliver uses up a
            // number too: if the second fails, the next text is still document 3.
            const std::uint64_t number = ++*position;
            if (!item) return std::unexpected(std::move(item.error()));
            // JSON reads as written (1.0 a double, 2^53 + 1 exact, every Extended JSON type); only
            // text that is not strict JSON goes to the shell's reader (bare keys, ObjectId(...)).
            if (auto strict = strict_json_document(**item))
                return std::optional<Document>(std::move(strict));
            auto document = shell::parse_document(**item);
            if (!document) {
                return std::unexpected(DbError::invalid_data(
                    fmt::format("Document {}: {}", number, document.error().message)));
            }
            return std::optional<Document>(Document(*document->get()));
        };
}

db::import::ItemSource<Document> documents_from_rows(std::vector<std::string> columns,
                                                     driver::RowSource rows) {
    auto source = std::make_shared<driver::RowSource>(std::move(rows));
    return [columns = std::move(columns),
            source]() -> std::expected<std::optional<Document>, DbError> {
        auto item = (*source)();
        if (!item) return std::unexpected(std::move(item.error()));
        if (!*item) return std::optional<Document>{};
        const auto& row = **item;
        // A row of nulls yields an empty document, which is an item and not the end of the stream.
        Document document;
        const std::size_t pairs = std::min(columns.size(), row.size());
        for (std::size_t i = 0; i < pairs; ++i) {
            if (row[i].is_null()) continue;
            auto value = tree::cell_to_bson(row[i]);
            if (!value) return std::unexpected(DbError::invalid_data(value.error()));
            append(document, columns[i], value->raw());
        }
        return std::optional<Document>(std::move(document));
    };
}

}  // namespace velmo::db::mongo

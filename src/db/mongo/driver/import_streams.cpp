#include "db/mongo/driver/import_streams.h"

#include <fmt/format.h>

#include "db/mongo/shell/value_reader.h"
#include "db/mongo/tree/cells.h"

namespace velmo::db::mongo {

using driver::DbError;

db::import::ItemSource<Document> documents_from_texts(db::import::ItemSource<std::string> texts) {
    auto position = std::make_shared<std::uint64_t>(0);
    return [texts = std::move(texts), position]() -> std::expected<std::optional<Document>, DbError> {
        auto item = texts();
        if (item && !*item) return std::optional<Document>{};
        const std::uint64_t number = ++*position;
        if (!item) return std::unexpected(std::move(item.error()));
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

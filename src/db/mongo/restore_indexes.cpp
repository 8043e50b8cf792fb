#include "db/mongo/restore_indexes.h"

#include <fmt/format.h>
#include <mongoc/mongoc.h>

#include <string>
#include <utility>

#include "db/mongo/error_message.h"
#include "db/mongo/shell/value_reader.h"

namespace velmo::db::mongo {

namespace {

// Owns a heap document (bson_t carries an alignment attribute that std::unique_ptr's template
// argument would drop).
class BsonDocument {
  public:
    explicit BsonDocument(bson_t* document) : document_(document) {}
    BsonDocument(BsonDocument&& other) noexcept
        : document_(std::exchange(other.document_, nullptr)) {}
    BsonDocument& operator=(BsonDocument&&) = delete;
    BsonDocument(const BsonDocument&) = delete;
    ~BsonDocument() {
        if (document_) bson_destroy(document_);
    }
    bson_t* get() const { return document_; }

  private:
    bson_t* document_;
};

std::expected<BsonDocument, driver::DbError> to_document(const nlohmann::ordered_json& spec,
                                                         std::size_t index) {
    std::string text;
    try {
        text = spec.dump();
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(driver::DbError::invalid_data(
            fmt::format("index specification {}: {}", index + 1, e.what())));
    }
    bson_error_t error{};
    bson_t* document = bson_new_from_json(reinterpret_cast<const uint8_t*>(text.data()),
                                          static_cast<ssize_t>(text.size()), &error);
    if (!document)
        return std::unexpected(driver::DbError::invalid_data(
            fmt::format("index specification {}: {}", index + 1, error.message)));
    return BsonDocument(document);
}

}  // namespace

std::expected<void, driver::DbError> restore_indexes(
    mongoc_client_t* client, std::string_view database, std::string_view collection,
    const std::vector<nlohmann::ordered_json>& specifications) {
    if (specifications.empty()) return {};
    std::vector<BsonDocument> documents;
    documents.reserve(specifications.size());
    for (std::size_t i = 0; i < specifications.size(); ++i) {
        auto document = to_document(specifications[i], i);
        if (!document) return std::unexpected(document.error());
        documents.push_back(std::move(*document));
    }

    BsonDocument command(bson_new());
    bson_append_utf8(command.get(), "createIndexes", -1, collection.data(),
                     static_cast<int>(collection.size()));
    bson_t indexes;
    bson_append_array_begin(command.get(), "indexes", -1, &indexes);
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const std::string key = std::to_string(i);
        bson_append_document(&indexes, key.c_str(), -1, documents[i].get());
    }
    bson_append_array_end(command.get(), &indexes);

    const std::string database_name(database);
    bson_t reply;
    bson_error_t error{};
    const bool ok = mongoc_client_command_simple(client, database_name.c_str(), command.get(),
                                                 nullptr, &reply, &error);
    bson_destroy(&reply);
    if (!ok) return std::unexpected(driver::DbError::query(error_message(error)));
    return {};
}

std::expected<std::vector<Document>, std::string> parse_index_specs(
    const std::vector<std::string>& texts) {
    std::vector<Document> documents;
    documents.reserve(texts.size());
    for (const auto& text : texts) {
        auto document = shell::parse_document(text);
        if (!document) {
            return std::unexpected(fmt::format("index specification: {} (at character {})",
                                               document.error().message,
                                               document.error().position + 1));
        }
        documents.push_back(std::move(*document));
    }
    return documents;
}

}  // namespace velmo::db::mongo

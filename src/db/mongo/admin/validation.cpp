#include "db/mongo/admin/validation.h"

#include <mongoc/mongoc.h>

#include "db/mongo/catalogue_reads.h"
#include "db/mongo/error_message.h"
#include "db/mongo/library_handles.h"
#include "db/mongo/shell/references.h"
#include "db/mongo/shell/text_writer.h"
#include "db/mongo/shell/value_reader.h"
#include "lib/white_space.h"

namespace velmo::db::mongo::admin {

using driver::DbError;

namespace {

constexpr std::int64_t kTimeLimitMillis = 5000;

std::expected<std::optional<std::string>, DbError> first_matching_text(mongoc_collection_t* handle,
                                                                       const Document& filter) {
    Document options;
    append_int64(options, "limit", 1);
    append_int64(options, "maxTimeMS", kTimeLimitMillis);
    CursorHandle cursor(
        mongoc_collection_find_with_opts(handle, filter.get(), options.get(), nullptr));
    auto documents = read_cursor(cursor.get(), 1);
    if (!documents) return std::unexpected(query_failed(documents.error()));
    if (documents->empty()) return std::optional<std::string>();
    std::string text;
    shell::write_document(text, *documents->front().get(), true, 0);
    return std::optional<std::string>(std::move(text));
}

}  // namespace

std::expected<ValidationSettings, DbError> read_validation_settings(const ClientPool& client,
                                                                    const std::string& database,
                                                                    const std::string& collection) {
    auto entries = list_collection_entries(client, database);
    if (!entries) return std::unexpected(entries.error());
    ValidationSettings settings;
    for (const auto& entry : *entries) {
        if (entry.name != collection) continue;
        const bson_t& options = *entry.options.get();
        if (auto validator = field(options, "validator"); validator && validator->is_document()) {
            Document document = document_of(validator->raw());
            shell::write_document(settings.validator, *document.get(), true, 0);
            settings.server_validator = std::move(document);
        }
        if (auto level = field(options, "validationLevel"); level && level->is_string()) {
            settings.level = std::string(level->string());
        }
        if (auto action = field(options, "validationAction"); action && action->is_string()) {
            settings.action = std::string(action->string());
        }
        break;
    }
    return settings;
}

std::string validation_statement(const std::string& collection,
                                 const ValidationSettings& settings) {
    std::string validator;
    if (settings.server_validator) {
        shell::write_document(validator, *settings.server_validator->get(), false, 0);
    } else if (lib::is_blank(settings.validator)) {
        validator = "{}";
    } else {
        validator = shell::compact_document_text(settings.validator);
    }
    return "db.runCommand({ collMod: " + shell::quote_string(collection) +
           ", validator: " + validator +
           ", validationLevel: " + shell::quote_string(settings.level) +
           ", validationAction: " + shell::quote_string(settings.action) + " })";
}

std::expected<ValidationPreview, DbError> validation_preview(const ClientPool& client,
                                                             const std::string& database,
                                                             const std::string& collection,
                                                             const std::string& rule_text) {
    auto rule = shell::parse_document(rule_text);
    if (!rule) {
        return std::unexpected(
            DbError::invalid_data("validation rule: " + rule.error().message + " (at character " +
                                  std::to_string(rule.error().position + 1) + ")"));
    }
    Document violation;
    append_documents(violation, "$nor", {*rule});

    auto lease = client.lease();
    CollectionHandle handle(
        mongoc_client_get_collection(lease.get(), database.c_str(), collection.c_str()));
    Document count_options;
    append_int64(count_options, "limit", static_cast<std::int64_t>(kPreviewLimit + 1));
    append_int64(count_options, "maxTimeMS", kTimeLimitMillis);
    bson_error_t error;
    bson_t reply;
    const std::int64_t count = mongoc_collection_count_documents(
        handle.get(), violation.get(), count_options.get(), nullptr, &reply, &error);
    Document answer(reply);
    bson_destroy(&reply);
    if (count < 0) return std::unexpected(query_failed(client_error(error, answer.get())));

    ValidationPreview preview;
    preview.more_than_limit = static_cast<std::uint64_t>(count) > kPreviewLimit;
    preview.violations = std::min<std::uint64_t>(static_cast<std::uint64_t>(count), kPreviewLimit);
    auto passing = first_matching_text(handle.get(), *rule);
    if (!passing) return std::unexpected(passing.error());
    preview.passing_sample = std::move(*passing);
    auto failing = first_matching_text(handle.get(), violation);
    if (!failing) return std::unexpected(failing.error());
    preview.failing_sample = std::move(*failing);
    return preview;
}

}  // namespace velmo::db::mongo::admin

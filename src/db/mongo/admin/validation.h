#pragma once

// A collection's validation settings as listCollections reports them, the collMod statement that
// saves them, and the preview of how a draft rule judges the stored documents.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "db/driver/db_error.h"
#include "db/mongo/bson_document.h"
#include "db/mongo/client_pool.h"

namespace velmo::db::mongo::admin {

struct ValidationSettings {
    std::string validator;  // indented shell text; empty: no validator
    std::string level = "strict";
    std::string action = "error";
    // The validator as the server sent it, so that an unedited rule goes back byte for byte.
    std::optional<Document> server_validator;
};

// The entry of exactly that name (none: the defaults); a validator that is no document, or a
// level or action that is no string, reads as absent.
std::expected<ValidationSettings, driver::DbError> read_validation_settings(
    const ClientPool& client, const std::string& database, const std::string& collection);

// db.runCommand({ collMod: …, validator: …, validationLevel: …, validationAction: … }). The
// validator is the server's own document when `server_validator` is set (the caller keeps it only
// while the rules text is unedited), "{}" for blank text, else the text written compact.
std::string validation_statement(const std::string& collection, const ValidationSettings& settings);

// The preview caps the count of violating documents here.
inline constexpr std::uint64_t kPreviewLimit = 1000;

struct ValidationPreview {
    bool more_than_limit = false;
    std::uint64_t violations = 0;  // at most kPreviewLimit
    std::optional<std::string> passing_sample;
    std::optional<std::string> failing_sample;
};

// A count of { $nor: [rule] } limited to 1001 and one find for each side, each with maxTimeMS
// 5000. Blank text is the empty rule.
std::expected<ValidationPreview, driver::DbError> validation_preview(const ClientPool& client,
                                                                     const std::string& database,
                                                                     const std::string& collection,
                                                                     const std::string& rule_text);

}  // namespace velmo::db::mongo::admin

/*
 * Writes a stream of documents into a collection in batches, under a conflict policy and with an
 * optional emptying beforehand. import_collection turns texts into documents and passes them to
 * import_documents, which checks the match key, records the statement, empties the collection if
 * asked and then runs the shared import loop. That loop pulls from the source and calls back into
 * a local writer for each batch. The order matters: the steps that can refuse the import cheaply
 * come before the one that deletes data.
 */
#include "transfer/mongo/import_collection.h"

#include <algorithm>
#include <variant>

#include "db/mongo/driver/import_batch.h"
#include "db/mongo/driver/import_streams.h"

namespace velmo::transfer::mongo {

namespace {

namespace driver = db::driver;

// Serves both as the read-ahead before emptying and as the largest batch written.
constexpr std::size_t kBatch = 500;

}  // namespace

// Depends on the conflict policy alone: skip_failed_rows and empty_first do not change the text.
// The documents are shown as placeholders, so its length does not grow with the import.
std::string import_text(const std::string& collection, const driver::ImportOptions& options) {
    const std::string reference = db::mongo::collection_ref(collection);
    return std::visit(
        [&](const auto& value) -> std::string {
            using Policy = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Policy, driver::ConflictPolicy::Insert>) {
                return "// Batch import\n" + reference + ".insertMany([ ... ])";
            } else if constexpr (std::is_same_v<Policy, driver::ConflictPolicy::Skip>) {
                return "// Batch import, skipping existing _id\n" + reference +
                       ".insertMany([ ... ], { ordered: false })";
            } else if constexpr (std::is_same_v<Policy, driver::ConflictPolicy::Update>) {
                return "// Batch import, upsert by _id\n" + reference +
                       ".bulkWrite([ { updateOne: { filter: { _id: … }, update: { $set: { … } }, "
                       "upsert: true } }, ... ])";
            } else {
                // The remaining policy, replacing, ends up here without a test of its own, so a
                // policy type added later would also be logged as a replacement.
                return "// Batch import, replace by _id\n" + reference +
                       ".bulkWrite([ { replaceOne: { filter: { _id: … }, replacement: { … }, "
                       "upsert: true } }, ... ])";
            }
        },
        options.conflict.value);
}

db::driver::DbResult<driver::ImportSummary> import_collection(
    const db::mongo::MongoDriver& driver, const std::string& database,
    const std::string& collection, db::import::ItemSource<std::string> texts,
    const driver::ImportOptions& options, const db::import::ImportProgressCheck& progress) {
    // Passes no stored counter; callers that need one use import_documents directly.
    return import_documents(driver, database, collection,
                            db::mongo::documents_from_texts(std::move(texts)), options, progress);
}

db::driver::DbResult<driver::ImportSummary> import_documents(
    const db::mongo::MongoDriver& driver, const std::string& database,
    const std::string& collection, const db::import::ItemSource<db::mongo::Document>& documents,
    const driver::ImportOptions& options, const db::import::ImportProgressCheck& progress,
    std::uint64_t* stored) {
    // A policy without key columns gives null and passes. {"_id"} passes as well, while {"email"}
    // or {"_id", "email"} is refused.
    if (const auto* keys = options.conflict.key_columns();
        keys && *keys != std::vector<std::string>{"_id"})
        return std::unexpected(
            driver::DbError::invalid_data("MongoDB matches existing documents by _id only"));
    // The batch statement goes first: the log shows what was started even when emptying fails.
    driver.record(import_text(collection, options));
    // A copy, because the source may be exchanged below and the parameter is const.
    db::import::ItemSource<db::mongo::Document> source = documents;
    if (options.empty_first) {
        // Read before anything is deleted, so input that fails here returns its error while the
        // old documents are still in place.
        auto read = db::import::read_ahead(source, kBatch, options.skip_failed_rows);
        if (!read) return std::unexpected(std::move(read.error()));
        // The first source has already been drawn from, so the import must go on with the one the
        // read-ahead returned.
        source = std::move(*read);
        // A cancel while that batch was read ends the import with the collection untouched.
        if (progress(0)) return db::import::cancelled_before_writing(options.skip_failed_rows);
        driver.record(db::mongo::collection_ref(collection) + ".deleteMany({})");
        // A failed emptying ends the import before the first batch is written.
        if (auto emptied = driver.truncate_table(database, collection); !emptied)
            return std::unexpected(emptied.error());
    }
    const db::mongo::ImportBatchContext context{driver, database, collection, options};
    // True only for a plain insert that stops at errors; in the other cases a refused document is
    // taken not to hold back the rest of its batch.
    const bool ordered_insert =
        !options.skip_failed_rows &&
        std::holds_alternative<driver::ConflictPolicy::Insert>(options.conflict.value);
    db::import::BatchWriter<db::mongo::Document> write =
        [&](std::span<const db::mongo::Document> batch) {
            auto failures = db::mongo::write_import_batch(context, batch);
            if (stored && failures) {
                // With 500 documents and 3 failures this gives 497. The min keeps the unsigned
                // subtraction from wrapping if there are more failures than documents. If the
                // batch call itself returned an error, nothing is added.
                std::size_t kept = batch.size() - std::min(batch.size(), failures->size());
                // An ordered insertMany stops at its first refused document.
                if (ordered_insert && !failures->empty()) {
                    kept = batch.size();
                    // The lowest failed position is also the number of documents before it: a
                    // refusal at position 120 means 120 were kept, not 499.
                    for (const auto& failure : *failures) kept = std::min(kept, failure.position);
                }
                *stored += kept;
            }
            return failures;
        };
    db::import::ImportBatchLimits<db::mongo::Document> limits;
    limits.max_items = kBatch;
    return db::import::import_documents<db::mongo::Document>(options.skip_failed_rows, limits,
                                                             source, progress, write);
}

}  // namespace velmo::transfer::mongo

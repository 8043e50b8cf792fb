/*
 * Rebuilds a database from a backup read line by line: a header, then for each collection a line
 * naming it and the lines of its documents. Documents gather in a batch that is written through
 * the import when it is full or its collection ends. Indexes wait until the collection's last
 * document is stored; as only the next collection line or the end of the file shows that, both
 * lead to finish_collection. Steps that can end the run return an outcome, and an empty optional
 * means go on. What was written before a failure or a cancel stays in the database.
 */
#include "transfer/mongo/restore.h"

#include <bson/bson.h>

#include <optional>
#include <vector>

#include "db/mongo/bson_document.h"
#include "lib/i18n.h"
#include "transfer/mongo/dump_header.h"
#include "transfer/mongo/import_collection.h"
#include "transfer/mongo/mongo_ops.h"

namespace velmo::transfer::mongo {

namespace {

namespace i18n = lib::i18n;
using db::mongo::Document;

// The most documents that wait in memory: 1,200 in one collection are written as 500, 500 and,
// when it ends, 200.
constexpr std::size_t kBatch = 500;

// The result is a view into `text` and lives no longer than it. For "  ab " the first index is 2
// and the last 3, so the length is 3 - 2 + 1 = 2.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

// Meant for one run: the counters are not set back. It keeps references to the driver, the
// database name, the progress and the flag, so these must outlive it.
class Restore {
  public:
    Restore(const db::mongo::MongoDriver& driver, const std::string& database, bool drop_existing,
            TransferProgress& progress, const std::atomic<bool>& cancel)
        : driver_(driver),
          database_(database),
          drop_existing_(drop_existing),
          progress_(progress),
          cancel_(cancel) {}

    TransferBodyOutcome run(FileReader& reader) {
        if (cancel_.load()) return body::Cancelled{};
        std::string line;
        std::string error;
        bool header_seen = false;
        for (;;) {
            const auto step = reader.read_line(line, error);
            if (step == FileReader::Step::End) break;
            if (step == FileReader::Step::Failed)
                return body::Failed{i18n::t("transfer.mongo.failed_read_file", {{"e", error}})};
            // Blank lines are counted too, so the number in a message is the line's place in the
            // file, from 1.
            ++line_number_;
            const std::string_view text = trimmed(line);
            if (text.empty()) continue;
            if (!header_seen) {
                auto header = check_dump_header(text);
                if (!header)
                    return body::Failed{i18n::t("transfer.mongo.bad_line_with_err",
                                                {{"line", line_number_}, {"e", header.error()}})};
                header_seen = true;
                continue;
            }
            if (cancel_.load()) return body::Cancelled{};
            if (auto outcome = data_line(text)) return std::move(*outcome);
        }
        // Reached by an empty file and by one with nothing but blank lines.
        if (!header_seen) return body::Failed{i18n::t("transfer.mongo.backup_file_empty")};
        // No further collection line follows the last collection, so its remaining documents and
        // its indexes are written here.
        if (auto outcome = finish_collection()) return std::move(*outcome);
        return body::Done{restored_};
    }

  private:
    body::Failed malformed() const {
        return {i18n::t("transfer.mongo.bad_line_with_count",
                        {{"line", line_number_}, {"n", restored_}})};
    }

    // None: go on with the next line.
    std::optional<TransferBodyOutcome> data_line(std::string_view text) {
        auto line = read_json_object(text);
        if (!line) return malformed();
        // Tested before "doc", so a line that has both fields opens a collection.
        if (auto name = db::mongo::field(*line->get(), "collection")) {
            if (name->type() != BSON_TYPE_UTF8) return malformed();
            return collection_line(
                std::string(name->raw().value.v_utf8.str, name->raw().value.v_utf8.len), *line);
        }
        if (auto doc = db::mongo::field(*line->get(), "doc")) {
            // A document before the first collection line has nowhere to go and counts as
            // malformed.
            if (!current_ || doc->type() != BSON_TYPE_DOCUMENT) return malformed();
            // `doc` refers to data of `line`, which is gone on return, so the batch holds a
            // Document of its own.
            batch_.push_back(db::mongo::document_of(doc->raw()));
            if (batch_.size() >= kBatch) return flush_batch();
            return std::nullopt;
        }
        return malformed();
    }

    std::optional<TransferBodyOutcome> collection_line(std::string name, const Document& line) {
        // The collection before this one is completed first, while `current_` still names it; if
        // that fails, the new one is not touched.
        if (auto outcome = finish_collection()) return outcome;
        current_.reset();
        // Listed anew for each collection, so those created earlier in this run count as existing.
        // A name that comes twice in the backup fails without `drop_existing_`; with it, the first
        // is dropped and built again.
        auto listed = list_collections(driver_, database_);
        if (!listed) return body::Failed{listed.error().display()};
        for (const auto& entry : *listed) {
            if (entry.name != name) continue;
            if (!drop_existing_)
                return body::Failed{i18n::t("transfer.mongo.collection_already_exists",
                                            {{"coll", name}, {"n", restored_}})};
            if (auto dropped = driver_.drop_table(database_, name); !dropped)
                return body::Failed{dropped.error().display()};
        }
        Document options;
        // Without "options" the collection is created with an empty document, that is, with the
        // server's defaults.
        if (auto value = db::mongo::field(*line.get(), "options")) {
            if (value->type() != BSON_TYPE_DOCUMENT)
                return failed_create(name, db::driver::DbError::invalid_data(
                                               "collection options: Expected a document { ... }"));
            options = db::mongo::document_of(value->raw());
        }
        if (auto created = create_collection(driver_, database_, name, *options.get()); !created)
            return failed_create(name, created.error());
        // Set only once the collection exists, as it is what lets document lines in. `name` is
        // moved from here and must not be used below.
        current_ = std::move(name);
        indexes_.clear();
        index_error_.reset();
        if (auto value = db::mongo::field(*line.get(), "indexes");
            value && value->type() == BSON_TYPE_ARRAY) {
            for (const auto& element : db::mongo::array_elements(value->raw())) {
                if (element.type() != BSON_TYPE_DOCUMENT) {
                    // Only remembered here: the documents are still restored, and
                    // finish_collection reports it afterwards. Of several bad specifications the
                    // last one is told.
                    index_error_ = db::driver::DbError::invalid_data(
                        "index specification: Expected a document { ... }");
                    continue;
                }
                indexes_.push_back(db::mongo::document_of(element.raw()));
            }
        }
        return std::nullopt;
    }

    body::Failed failed_create(const std::string& name, const db::driver::DbError& error) const {
        return {i18n::t("transfer.mongo.failed_create_collection",
                        {{"coll", name}, {"e", error.display()}, {"n", restored_}})};
    }

    std::optional<TransferBodyOutcome> flush_batch() {
        // Documents are only batched inside a collection.
        if (batch_.empty() || !current_) return std::nullopt;
        if (cancel_.load()) return body::Cancelled{};
        // The shared pointers let copies of the source below work on the same documents and the
        // same position.
        auto documents = std::make_shared<std::vector<Document>>(std::move(batch_));
        // A moved-from vector is valid but its content is unspecified; clearing it makes sure that
        // the next batch starts empty.
        batch_.clear();
        auto next = std::make_shared<std::size_t>(0);
        db::import::ItemSource<Document> source =
            [documents, next]() -> std::expected<std::optional<Document>, db::driver::DbError> {
            // An empty optional ends the import. Each document is moved out, so the source can be
            // read through only once.
            if (*next >= documents->size()) return std::optional<Document>{};
            return std::optional<Document>(std::move((*documents)[(*next)++]));
        };
        bool stopped = false;
        const auto check = [&](std::uint64_t processed) {
            // `processed` counts within this batch alone: with 1,000 restored before and 300
            // processed, the progress shows 1,300.
            progress_.done.store(restored_ + processed);
            if (!cancel_.load()) return false;
            stopped = true;
            return true;
        };
        std::uint64_t stored = 0;
        auto written = import_documents(driver_, database_, *current_, source, {}, check, &stored);
        if (!written) {
            if (written.error().is_cancelled()) return body::Cancelled{};
            // The documents the server kept before the one it refused are restored too.
            restored_ += stored;
            progress_.done.store(restored_);
            return body::Failed{i18n::t("transfer.mongo.restore_err_with_count",
                                        {{"e", written.error().display()}, {"n", restored_}})};
        }
        // The summary's count of written documents replaces the running figure that `check`
        // stored, so progress and later messages agree.
        restored_ += written->written;
        progress_.done.store(restored_);
        // An import can succeed although the flag was set meanwhile; asking again here keeps the
        // run from going on to the indexes or the next line.
        if (stopped || cancel_.load()) return body::Cancelled{};
        return std::nullopt;
    }

    std::optional<TransferBodyOutcome> finish_collection() {
        if (!current_) return std::nullopt;
        // Must come before the indexes: they are then built over the stored documents, and a
        // unique index that the data breaks shows up as an index failure, not as a refused insert.
        if (auto outcome = flush_batch()) return outcome;
        // A bad specification found on the collection line settles it: create_indexes is then not
        // called, not even for the good ones.
        std::optional<db::driver::DbError> failure = index_error_;
        if (!failure) {
            if (auto created = create_indexes(driver_, database_, *current_, indexes_); !created)
                failure = created.error();
        }
        if (failure)
            return body::Failed{
                i18n::t("transfer.mongo.failed_restore_indexes",
                        {{"coll", *current_}, {"e", failure->display()}, {"n", restored_}})};
        // Closes the collection, so another call does nothing until a new collection line comes.
        current_.reset();
        return std::nullopt;
    }

    const db::mongo::MongoDriver& driver_;
    const std::string& database_;
    bool drop_existing_;
    TransferProgress& progress_;
    const std::atomic<bool>& cancel_;
    // Runs across all collections of the backup, not just the open one.
    std::uint64_t restored_ = 0;
    std::uint64_t line_number_ = 0;
    // Empty while no collection is open.
    std::optional<std::string> current_;
    std::vector<Document> batch_;
    std::vector<Document> indexes_;
    std::optional<db::driver::DbError> index_error_;
};

}  // namespace

TransferBodyOutcome restore_database(const db::mongo::MongoDriver& driver,
                                     const std::string& database, FileReader reader,
                                     bool drop_existing, TransferProgress& progress,
                                     const std::atomic<bool>& cancel) {
    Restore restore(driver, database, drop_existing, progress, cancel);
    return restore.run(reader);
}

}  // namespace velmo::transfer::mongo

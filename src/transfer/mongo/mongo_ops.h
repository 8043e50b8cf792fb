#pragma once

// The MongoDB commands the transfer jobs are built from: the collection listing with the options
// a backup keeps, every index of a collection, the server version, documents streamed as
// Extended JSON text, and creating collections and indexes for a restore.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/mongo/catalogue_reads.h"
#include "db/mongo/driver/mongo_driver.h"
#include "db/mongo/shell/text_writer.h"
#include "transfer/export_file.h"
#include "transfer/mongo/body_outcome.h"
#include "transfer/transfer_progress.h"

namespace velmo::transfer::mongo {

using db::driver::DbResult;
using db::mongo::CollectionKind;
using db::mongo::Document;

struct CollectionEntry {
    std::string name;
    CollectionKind kind = CollectionKind::Collection;
    Document options;  // only the creation options a backup keeps, in their fixed order
};

// The options a dump records, in this order; the listing's others (uuid, readOnly, ...) are left.
std::vector<std::string_view> kept_option_keys();

// The database's collections without "system." ones: every non-view before every view, each
// group by the names' bytes.
DbResult<std::vector<CollectionEntry>> list_collections(const db::mongo::MongoDriver& driver,
                                                        const std::string& database);

// Every index of the collection (all cursor batches) but "_id_", without "v" and "ns".
DbResult<std::vector<Document>> list_index_specs(const db::mongo::MongoDriver& driver,
                                                 const std::string& database,
                                                 const std::string& collection);

// buildInfo's "version" on "admin"; empty when the reply has no text there.
DbResult<std::string> server_version(const db::mongo::MongoDriver& driver);

// Compact Extended JSON (no blank between tokens), fields in stored order; none when the document
// cannot be written (see to_exported_json).
std::optional<std::string> compact_json(const bson_t& document,
                                        db::mongo::shell::ExtendedJson mode);
// The refusal for a document compact_json cannot write: which one (its _id where that can be
// written, else its place in the stream) and why.
db::driver::DbError unwritable_document(const bson_t& document, std::uint64_t place);

// A line of one JSON object, read with every Extended JSON type kept; none otherwise.
std::optional<db::mongo::Document> read_json_object(std::string_view line);

// Answers true to stop the stream.
using DocumentSink = std::function<bool(std::string_view text)>;

// find with the filter (blank text: all documents) sorted by {_id: 1}, each document handed over
// as compact Extended JSON. Answers how many were handed over; a stop is no error. A filter that
// does not parse is "Invalid data format: filter: …". For a backup each text is first read back as
// its restore reads it, {"doc": text}: a document that would not come back the same is refused.
DbResult<std::uint64_t> stream_documents(const db::mongo::MongoDriver& driver,
                                         const std::string& database, const std::string& collection,
                                         std::string_view filter_text, bool canonical,
                                         const DocumentSink& sink, bool for_backup = false);

// Writes streamed documents to an output, one atomic step of `progress.done` each, and stops the
// stream on the cancel flag (before each document and after every 500th) or a failed write.
class DocumentWriter {
  public:
    DocumentWriter(TempOutput& output, TransferProgress& progress, const std::atomic<bool>& cancel)
        : output_(output), progress_(progress), cancel_(cancel) {}

    // Answers true to stop the stream.
    bool write(std::string_view piece);
    std::uint64_t count() const { return count_; }
    // Cancelled, the write failure or the stream's error; none when all went well.
    std::optional<TransferBodyOutcome> outcome(const DbResult<std::uint64_t>& streamed) const;

  private:
    TempOutput& output_;
    TransferProgress& progress_;
    const std::atomic<bool>& cancel_;
    std::uint64_t count_ = 0;
    bool stopped_ = false;
    std::optional<std::string> failure_;
};

// {create: name, ...options but "uuid"}: a collection, a view or a time-series collection.
DbResult<void> create_collection(const db::mongo::MongoDriver& driver, const std::string& database,
                                 const std::string& collection, const bson_t& options);
// {createIndexes: name, indexes: [...]}; nothing is sent for none.
DbResult<void> create_indexes(const db::mongo::MongoDriver& driver, const std::string& database,
                              const std::string& collection, const std::vector<Document>& indexes);

}  // namespace velmo::transfer::mongo

/*
 * Dumps one database into an already open output as lines of JSON. backup_database lists the
 * collections, adds up their counts for the progress total, writes the header line, then walks the
 * same list again and writes a description line followed by the documents. Document lines carry no
 * collection name, so they belong to the nearest description line above them and the order of
 * writes is part of the format. Cancel, listing, serialising and write failures end the walk early
 * and leave the output partly written.
 */
#include "transfer/mongo/backup.h"

#include <nlohmann/json.hpp>

#include "transfer/mongo/dump_header.h"
#include "transfer/mongo/mongo_ops.h"

namespace velmo::transfer::mongo {

namespace {

using db::mongo::shell::ExtendedJson;

// Returns the text quoted and escaped, so a"b becomes "a\"b". The replace handler puts U+FFFD in
// place of invalid UTF-8; the default strict handler would throw from dump.
std::string json_string(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// Put together by hand, which keeps format and version in front; nlohmann's default object would
// sort the keys and start with database. Only the two run-time strings need escaping.
std::string dump_header_line(const std::string& mongo_version, const std::string& database) {
    return std::string(R"({"format":")") + std::string(kDumpFormat) + R"(","version":)" +
           std::to_string(kDumpVersion) + R"(,"mongo_version":)" + json_string(mongo_version) +
           R"(,"database":)" + json_string(database) + "}\n";
}

TransferBodyOutcome backup_database(const db::mongo::MongoDriver& driver,
                                    const std::string& database, TempOutput& output,
                                    TransferProgress& progress, const std::atomic<bool>& cancel) {
    if (cancel.load()) return body::Cancelled{};
    auto entries = list_collections(driver, database);
    if (!entries) return body::Failed{entries.error().display()};

    std::uint64_t expected = 0;
    for (const auto& entry : *entries) {
        if (cancel.load()) return body::Cancelled{};
        // Views are left out because no document lines are written for them below.
        if (entry.kind == CollectionKind::View) continue;
        // A count that fails only leaves the total short.
        if (auto count = driver.count_rows(database, entry.name, {})) expected += *count;
    }
    // Since failed counts are left out, progress.done can end above this total.
    progress.total.store(expected);

    // A server that does not tell its version does not stop the backup; the header then says
    // "unknown".
    const std::string version = server_version(driver).value_or("unknown");
    if (auto failed = output.write(dump_header_line(version, database)))
        return body::Failed{write_error_text(*failed)};

    std::uint64_t written = 0;
    for (const auto& entry : *entries) {
        if (cancel.load()) return body::Cancelled{};
        // Canonical form keeps the BSON number types apart: an int32 5 is written as
        // {"$numberInt":"5"}, not as a bare 5.
        const auto options = compact_json(*entry.options.get(), ExtendedJson::Canonical);
        if (!options)
            return body::Failed{"The options of collection " + entry.name +
                                " cannot be written as Extended JSON"};
        std::string line = R"({"collection":)" + json_string(entry.name) + R"(,"kind":")" +
                           std::string(db::mongo::collection_kind_name(entry.kind)) +
                           R"(","options":)" + *options + R"(,"indexes":[)";
        // A view keeps the empty list, so its line ends in "indexes":[]} and has the same keys as
        // that of a collection.
        if (entry.kind != CollectionKind::View) {
            auto indexes = list_index_specs(driver, database, entry.name);
            if (!indexes) return body::Failed{indexes.error().display()};
            for (std::size_t i = 0; i < indexes->size(); ++i) {
                const auto index = compact_json(*(*indexes)[i].get(), ExtendedJson::Canonical);
                if (!index)
                    return body::Failed{"An index of collection " + entry.name +
                                        " cannot be written as Extended JSON"};
                if (i > 0) line += ',';
                line += *index;
            }
        }
        line += "]}\n";
        if (auto failed = output.write(line)) return body::Failed{write_error_text(*failed)};
        if (entry.kind == CollectionKind::View) continue;

        // One writer per collection, so its count starts afresh and can be added to the running
        // sum.
        DocumentWriter writer(output, progress, cancel);
        // Lives outside the callback so that its storage is reused from document to document.
        std::string document_line;
        auto streamed = stream_documents(
            driver, database, entry.name, {}, true,
            [&](std::string_view text) {
                document_line.assign(R"({"doc":)");
                document_line += text;
                document_line += "}\n";
                return writer.write(document_line);
            },
            true);
        written += writer.count();
        // A set outcome ends the whole backup here, and later collections are not tried.
        if (auto ended = writer.outcome(streamed)) return std::move(*ended);
    }
    return body::Done{written};
}

}  // namespace velmo::transfer::mongo

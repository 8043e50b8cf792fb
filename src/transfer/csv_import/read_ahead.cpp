#include "transfer/csv_import/read_ahead.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "db/driver/sql_dialect.h"
#include "transfer/read_ahead.h"

namespace velmo::transfer::csv_import {

namespace {

using Item = std::expected<std::optional<Row>, db::driver::DbError>;
using Chunk = std::vector<Item>;

// Rows go over in chunks, so the lock is taken once per chunk, not per row; the chunks waiting
// hold about two of the largest import batches.
constexpr std::size_t kChunkRows = 1024;
constexpr std::size_t kChunksAhead = 32;

struct Reader {
    explicit Reader(CsvImportRows source)
        : rows(std::move(source)), ahead([this] { return chunk(); }, kChunksAhead) {}

    // Read on the thread only; the last chunk ends with the end of the rows.
    std::optional<Chunk> chunk() {
        free_spent();
        if (ended) return std::nullopt;
        Chunk out;
        out.reserve(kChunkRows);
        while (out.size() < kChunkRows) {
            out.push_back(rows.next());
            if (out.back() && !*out.back()) {
                ended = true;
                break;
            }
        }
        return out;
    }

    Item next() {
        if (at == taken.size()) {
            auto chunk = ahead.take();
            if (!chunk) return std::optional<Row>();
            taken = std::move(*chunk);
            at = 0;
        }
        return std::move(taken[at++]);
    }

    // The written rows go back to be freed here: made on this thread, they free quickest on it,
    // and the writer's thread is the one the import waits for.
    void give_back(std::vector<Row>&& done) {
        const std::lock_guard lock(spent_mutex);
        spent.push_back(std::move(done));
    }

    void free_spent() {
        std::vector<std::vector<Row>> done;
        const std::lock_guard lock(spent_mutex);
        done.swap(spent);
    }

    CsvImportRows rows;
    bool ended = false;
    std::mutex spent_mutex;
    std::vector<std::vector<Row>> spent;
    Chunk taken;  // the caller's own chunk
    std::size_t at = 0;
    ReadAhead<Chunk> ahead;  // last: its thread starts once the rest is made
};

}  // namespace

db::driver::RowSource read_ahead(CsvImportRows rows) {
    auto reader = std::make_shared<Reader>(std::move(rows));
    return db::driver::RowSource(
        [reader] { return reader->next(); },
        [reader](std::vector<Row>&& done) { reader->give_back(std::move(done)); });
}

db::driver::RowSource import_source(CsvImportRows rows, std::uint8_t dialect) {
    std::optional<db::driver::CsvFileOrigin> origin;
    if (dialect == db::driver::kDialectDuckDb) origin = rows.file_origin();
    if (!origin) return read_ahead(std::move(rows));
    // The reader (and its thread) is made at the first row asked for, on the import's thread.
    struct Deferred {
        std::optional<CsvImportRows> rows;
        std::shared_ptr<Reader> reader;
        Reader& get() {
            if (!reader && rows) {
                reader = std::make_shared<Reader>(std::move(*rows));
                rows.reset();
            }
            return *reader;
        }
    };
    auto deferred = std::make_shared<Deferred>();
    deferred->rows.emplace(std::move(rows));
    db::driver::RowSource source(
        [deferred] { return deferred->get().next(); },
        [deferred](std::vector<Row>&& done) { deferred->get().give_back(std::move(done)); });
    source.set_origin(std::move(*origin));
    return source;
}

}  // namespace velmo::transfer::csv_import

#pragma once

// The batching loop shared by every driver's import: pulls items from a source, writes them in
// batches bounded by count and estimated size, applies the stop-or-skip policy, numbers items by
// source line for failure reports, reports progress and honours cancellation. Statements and
// transactions stay with the driver's batch writer.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/db_error.h"
#include "db/driver/import_request.h"

namespace velmo::db::import {

using driver::DbError;

using driver::ImportFailure;
using driver::ImportSummary;

template <typename Item>
struct ImportBatchLimits {
    std::size_t max_items = 1;  // 0 acts as 1
    std::size_t max_bytes = 0;  // only read with a size function
    std::function<std::size_t(const Item&)> size_of;
    // Whether a source's error ends the import (skipping, once the batch is written) rather than
    // skips one item; none: every error but invalid data ends it.
    std::function<bool(const DbError&)> ends_source = {};
};

// One item of a batch that the writer could not write.
struct ItemFailure {
    std::size_t position = 0;  // within the batch
    DbError error;
    // For a writer whose batches go on in one statement (a COPY kept open), a failure found
    // later: the item's number counted over the whole import from 1, which names it in place of
    // `position`. Such writers stop at the first failure, where every item read is numbered.
    std::optional<std::uint64_t> item = std::nullopt;
};

// The next item, none at the end of input, or an error for an item it could not read.
template <typename Item>
using ItemSource = std::function<std::expected<std::optional<Item>, DbError>()>;

// An error for the batch as a whole, or the failed items (none: everything was written).
template <typename Item>
using BatchWriter =
    std::function<std::expected<std::vector<ItemFailure>, DbError>(std::span<const Item> batch)>;

// Takes a written batch's items once the loop is done with them.
template <typename Item>
using SpentItems = std::function<void(std::vector<Item>&& items)>;

// Reads up to `count` items of `next` ahead, fewer at its end; a failed item ends the reading
// with its error unless errors are skipped. The source answered gives the items read ahead, then
// the rest. An import that empties its target first reads its first batch this way before, so a
// file that cannot be read leaves the target as it was.
template <typename Item>
std::expected<ItemSource<Item>, DbError> read_ahead(ItemSource<Item> next, std::size_t count,
                                                    bool skip_errors) {
    using Read = std::expected<std::optional<Item>, DbError>;
    auto ahead = std::make_shared<std::deque<Read>>();
    for (std::size_t i = 0; i < count; ++i) {
        Read item = next();
        if (!item && !skip_errors) return std::unexpected(std::move(item.error()));
        const bool end = item && !*item;
        ahead->push_back(std::move(item));
        if (end) break;
    }
    return ItemSource<Item>([ahead, next = std::move(next)]() -> Read {
        if (ahead->empty()) return next();
        Read item = std::move(ahead->front());
        ahead->pop_front();
        return item;
    });
}

// Told the items processed so far (written plus skipped); answers true to stop.
using ImportProgressCheck = std::function<bool(std::uint64_t processed)>;

// An import cancelled before it wrote anything: the cancel as its error when errors stop the
// import, else an empty report marked cancelled.
std::expected<ImportSummary, DbError> cancelled_before_writing(bool skip_errors);

using Row = std::vector<driver::CellValue>;

// Errors that end an import even in skip mode: the connection is gone, so every further row
// would fail the same way. Wrapping errors are judged by what they wrap.
bool is_connection_level(const DbError& error);

// Adds one skipped item and keeps its text while fewer than kMaxFailureTexts are kept.
void record_failure(ImportSummary& summary, std::uint64_t line, const DbError& error);

// Writes one batch; on success tells whether it already reported progress itself.
template <typename Item>
std::expected<bool, DbError> flush_batch(ImportSummary& summary, std::span<const Item> batch,
                                         std::span<const std::uint64_t> lines, bool skip_errors,
                                         const BatchWriter<Item>& write,
                                         const ImportProgressCheck& progress) {
    const std::uint64_t first = lines.front();
    const std::uint64_t last = lines.back();
    auto outcome = write(batch);
    if (!skip_errors) {
        if (!outcome) {
            if (outcome.error().is_cancelled()) return std::unexpected(std::move(outcome.error()));
            return std::unexpected(DbError::write_rows(std::move(outcome.error()), first, last));
        }
        if (!outcome->empty()) {
            ItemFailure& failure = outcome->front();
            if (failure.error.is_cancelled()) return std::unexpected(std::move(failure.error));
            const std::uint64_t line = failure.item                      ? *failure.item
                                       : failure.position < lines.size() ? lines[failure.position]
                                                                         : last;
            return std::unexpected(DbError::write_rows(std::move(failure.error), line, line));
        }
        summary.written += batch.size();
        return false;
    }

    auto line_of = [&](std::size_t position) {
        return position < lines.size() ? lines[position] : last;
    };
    if (outcome) {
        summary.written += batch.size() - std::min(batch.size(), outcome->size());
        for (const ItemFailure& failure : *outcome)
            record_failure(summary, line_of(failure.position), failure.error);
        return false;
    }
    if (is_connection_level(outcome.error()))
        return std::unexpected(DbError::write_rows(std::move(outcome.error()), first, last));
    if (batch.size() == 1) {
        record_failure(summary, first, outcome.error());
        return false;
    }

    // The batch failed as a whole for a row-level reason: find the failing items one by one.
    for (std::size_t i = 0; i < batch.size(); ++i) {
        auto single = write(batch.subspan(i, 1));
        if (!single) {
            if (is_connection_level(single.error()))
                return std::unexpected(
                    DbError::write_rows(std::move(single.error()), lines[i], last));
            record_failure(summary, lines[i], single.error());
        } else if (!single->empty()) {
            for (const ItemFailure& failure : *single)
                record_failure(summary, lines[i], failure.error);
        } else {
            ++summary.written;
        }
        if (progress(summary.written + summary.skipped)) {
            summary.cancelled = true;
            break;
        }
    }
    return true;
}

template <typename Item>
std::expected<ImportSummary, DbError> run_import(bool skip_errors,
                                                 const ImportBatchLimits<Item>& limits,
                                                 const ItemSource<Item>& next,
                                                 const ImportProgressCheck& progress,
                                                 const BatchWriter<Item>& write,
                                                 const SpentItems<Item>& spent = {}) {
    const std::size_t max_items = limits.max_items == 0 ? 1 : limits.max_items;
    ImportSummary summary;
    std::vector<Item> batch;
    std::vector<std::uint64_t> lines;
    std::uint64_t line = 0;
    std::size_t bytes = 0;

    // Empty result: carry on; a summary: the import is over.
    auto flush = [&]() -> std::expected<std::optional<ImportSummary>, DbError> {
        auto reported = flush_batch<Item>(summary, batch, lines, skip_errors, write, progress);
        if (spent) {
            std::vector<Item> done;
            done.reserve(batch.capacity());
            done.swap(batch);
            spent(std::move(done));
        } else {
            batch.clear();
        }
        lines.clear();
        bytes = 0;
        if (!reported) return std::unexpected(std::move(reported.error()));
        if (*reported) {
            if (summary.cancelled) return summary;
            return std::nullopt;
        }
        if (progress(summary.written + summary.skipped)) {
            if (!skip_errors) return std::unexpected(DbError::cancelled());
            summary.cancelled = true;
            return summary;
        }
        return std::nullopt;
    };

    for (;;) {
        auto item = next();
        if (item && !*item) {
            if (batch.empty()) return summary;
            auto done = flush();
            if (!done) return std::unexpected(std::move(done.error()));
            return summary;
        }
        ++line;
        if (!item) {
            if (!skip_errors || is_connection_level(item.error()))
                return std::unexpected(std::move(item.error()));
            const bool ends = limits.ends_source
                                  ? limits.ends_source(item.error())
                                  : item.error().kind() != driver::DbErrorKind::InvalidData;
            if (!ends) {
                record_failure(summary, line, item.error());
                continue;
            }
            // A source that cannot go on (a line not valid in its encoding, an unreadable file)
            // ends here: what it gave before is written, its failure counted, nothing read past it.
            if (!batch.empty()) {
                auto done = flush();
                if (!done) return std::unexpected(std::move(done.error()));
            }
            record_failure(summary, line, item.error());
            return summary;
        }
        if (limits.size_of) bytes += limits.size_of(**item);
        batch.push_back(std::move(**item));
        lines.push_back(line);
        if (batch.size() < max_items && (!limits.size_of || bytes < limits.max_bytes)) continue;
        auto done = flush();
        if (!done) return std::unexpected(std::move(done.error()));
        if (*done) return std::move(**done);
    }
}

// Rows: each item lists the imported columns' values in order.
std::expected<ImportSummary, DbError> import_rows(bool skip_errors,
                                                  const ImportBatchLimits<Row>& limits,
                                                  const ItemSource<Row>& next,
                                                  const ImportProgressCheck& progress,
                                                  const BatchWriter<Row>& write,
                                                  const SpentItems<Row>& spent = {});

// Documents: the same loop over whatever document type the driver imports.
template <typename Document>
std::expected<ImportSummary, DbError> import_documents(bool skip_errors,
                                                       const ImportBatchLimits<Document>& limits,
                                                       const ItemSource<Document>& next,
                                                       const ImportProgressCheck& progress,
                                                       const BatchWriter<Document>& write) {
    return run_import<Document>(skip_errors, limits, next, progress, write);
}

// The drivers' import: the rows of a source, progress told after every batch and the cancel flag
// read there (so a cancel lands between two batches).
std::expected<ImportSummary, DbError> import_source(
    bool skip_errors, const ImportBatchLimits<Row>& limits, driver::RowSource& rows,
    const std::function<void(std::uint64_t processed)>& progress, const std::atomic<bool>& cancel,
    const BatchWriter<Row>& write);

// A row's estimated size: the byte length of texts, bytes and date-times, 8 for anything else.
std::size_t estimated_row_bytes(const Row& row);

}  // namespace velmo::db::import

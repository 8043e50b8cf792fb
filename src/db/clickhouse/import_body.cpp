/*
 * Feeds an import's request body on demand: each read copies from a buffer, and only a drained
 * buffer makes it pull the source again, so rows are formatted at the pace of the upload. The
 * constructor seeds that buffer with the statement, so no row is pulled before the statement has
 * been handed out. An error that ends the import is kept in the object as well as returned as
 * text, so the typed error outlives the text-only answer.
 */
#include "db/clickhouse/import_body.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "db/clickhouse/statements.h"

namespace velmo::db::clickhouse {

using driver::DbError;

// Unwraps to the innermost cause before judging, since a WriteRows around a Change around a lost
// connection is as fatal as the bare error.
bool is_fatal_row_error(const DbError& error) {
    const DbError* e = &error;
    while (true) {
        if (const auto* rows = e->as<DbError::WriteRows>()) {
            e = &rows->error.get();
        } else if (const auto* change = e->as<DbError::Change>()) {
            e = &change->error.get();
        } else {
            break;
        }
    }
    if (e->is_connection() || e->is_session_lost()) return true;
    if (const auto* mysql = e->as<DbError::MySql>()) {
        using Class = driver::MySqlError::Class;
        return mysql->error.error_class == Class::ConnectFailed ||
               mysql->error.error_class == Class::Driver;
    }
    if (const auto* postgres = e->as<DbError::Postgres>()) {
        // Without a server report the client failed on its own: the connection is gone.
        return !postgres->error.report &&
               postgres->error.client_message.find("closed") != std::string::npos;
    }
    return false;
}

ImportBody::ImportBody(std::string statement, std::vector<std::string> column_types,
                       std::function<ImportItem()> source,
                       std::function<bool(std::uint64_t)> progress, bool skip_errors)
    : buffer_(std::move(statement)),
      column_types_(std::move(column_types)),
      source_(std::move(source)),
      progress_(std::move(progress)),
      skip_errors_(skip_errors) {
    // The newline parts the statement from the first row's line.
    buffer_ += '\n';
}

std::string ImportBody::stop(DbError error) {
    std::string text = error.display();
    stop_error_ = std::move(error);
    return text;
}

std::expected<std::size_t, std::string> ImportBody::read(std::span<char> destination) {
    // Loops because a refill whose items were all skipped leaves the buffer empty; answering 0
    // then would end the upload with rows still to come.
    while (true) {
        if (position_ < buffer_.size()) {
            const std::size_t n = std::min(destination.size(), buffer_.size() - position_);
            std::memcpy(destination.data(), buffer_.data() + position_, n);
            position_ += n;
            return n;
        }
        if (finished_ || stop_error_) {
            if (stop_error_) return std::unexpected(stop_error_->display());
            return 0;
        }
        buffer_.clear();
        position_ = 0;
        std::size_t taken = 0;
        while (taken < kRefillItems) {
            ImportItem item = source_();
            if (std::holds_alternative<ImportEnd>(item)) {
                finished_ = true;
                break;
            }
            ++taken;
            // Counted before the item is looked at, so an error in third place is kept as item 3.
            ++items_taken_;
            if (auto* row = std::get_if<std::vector<driver::CellValue>>(&item)) {
                tsv_row_line(*row, column_types_, buffer_);
                ++rows_written_;
                continue;
            }
            DbError& error = std::get<DbError>(item);
            if (!skip_errors_ || is_fatal_row_error(error))
                return std::unexpected(stop(std::move(error)));
            ++rows_skipped_;
            if (kept_errors_.size() < kMaxKeptErrors)
                kept_errors_.push_back({error.display(), items_taken_});
        }
        // With 2000 good rows, two refills report 1000 and 2000, and a third meets only the end
        // and reports nothing.
        if (taken == 0) continue;  // the end came first: the body is complete
        if (progress_ && progress_(rows_written_ + rows_skipped_))
            return std::unexpected(stop(DbError::cancelled()));
    }
}

}  // namespace velmo::db::clickhouse

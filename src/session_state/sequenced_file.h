#pragma once

// A data file written by background saves that carry a sequence number: a save writes only when its
// number is newer than the last one written, so an older save that finishes late never overwrites a
// newer file. Copies share the last written number.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lib/white_space.h"
#include "storage/atomic_json.h"
#include "storage/storage_error.h"

namespace velmo::session_state {

class SequencedFile {
  public:
    // No path: the data folder is unknown, every save succeeds without writing.
    explicit SequencedFile(std::optional<std::filesystem::path> path = std::nullopt)
        : path_(std::move(path)), cell_(std::make_shared<Cell>()) {}

    const std::optional<std::filesystem::path>& path() const { return path_; }

    std::uint64_t last_written() const {
        std::lock_guard lock(cell_->mutex);
        return cell_->last_written;
    }

    // The lock is held across the check, the whole write and the update of the number, so two
    // saves never write the file at once.
    template <class Record>
    std::expected<void, storage::StorageError> save(const Record& record,
                                                    std::uint64_t sequence) const {
        if (!path_) return {};
        std::lock_guard lock(cell_->mutex);
        if (cell_->kept)
            return std::unexpected(storage::StorageError::message(
                "Not saved: " + path_->string() + " could not be read and is kept as it was"));
        if (sequence <= cell_->last_written) return {};
        auto written = storage::write_json_atomic(*path_, record);
        if (!written) return written;
        cell_->last_written = sequence;
        return {};
    }

    // The file exists but cannot be read (`reason`): it is moved to a backup beside it, named in
    // the log; when that fails, no save of this run writes over it.
    void set_aside_unreadable(const std::string& reason) const;

  private:
    struct Cell {
        mutable std::mutex mutex;
        std::uint64_t last_written = 0;
        bool kept = false;  // an unreadable file stayed in place: never write over it
    };

    std::optional<std::filesystem::path> path_;
    std::shared_ptr<Cell> cell_;
};

// The whole file as UTF-8 text; none when it is missing, or (logged) when it is a folder, a FIFO,
// unreadable or not UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);
// The same for the store's file; what exists but cannot be read is set aside first.
std::optional<std::string> read_utf8_file(const SequencedFile& file);

using lib::is_blank;

}  // namespace velmo::session_state

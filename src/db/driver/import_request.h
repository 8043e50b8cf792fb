#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/db_error.h"

namespace velmo::db::driver {

// A column an import's Replace policy sets back to its default.
struct ResetColumn {
    std::string name;
    std::optional<std::string> default_expression;

    friend bool operator==(const ResetColumn&, const ResetColumn&) = default;
};

// What an import does with a row whose key already exists.
struct ConflictPolicy {
    struct Insert {  // plain insert: a key clash fails the batch
        friend bool operator==(const Insert&, const Insert&) = default;
    };
    struct Skip {  // existing rows stay unchanged
        std::vector<std::string> key_columns;
        friend bool operator==(const Skip&, const Skip&) = default;
    };
    struct Update {  // existing rows get the imported columns
        std::vector<std::string> key_columns;
        friend bool operator==(const Update&, const Update&) = default;
    };
    struct Replace {  // as Update, and the reset columns go back to their defaults
        std::vector<std::string> key_columns;
        std::vector<ResetColumn> reset_columns;
        friend bool operator==(const Replace&, const Replace&) = default;
    };

    std::variant<Insert, Skip, Update, Replace> value;

    bool is_plain_insert() const { return std::holds_alternative<Insert>(value); }

    // The key columns of Skip, Update and Replace; none for a plain insert.
    const std::vector<std::string>* key_columns() const {
        if (const auto* skip = std::get_if<Skip>(&value)) return &skip->key_columns;
        if (const auto* update = std::get_if<Update>(&value)) return &update->key_columns;
        if (const auto* replace = std::get_if<Replace>(&value)) return &replace->key_columns;
        return nullptr;
    }

    friend bool operator==(const ConflictPolicy&, const ConflictPolicy&) = default;
};

// How an import treats existing rows, failing rows and the table's current contents.
struct ImportOptions {
    ConflictPolicy conflict;
    // Skip rows that fail and go on ("Skip and continue"); otherwise the first failure stops the
    // import and nothing of it stays.
    bool skip_failed_rows = false;
    bool empty_first = false;  // "Empty table before import"

    friend bool operator==(const ImportOptions&, const ImportOptions&) = default;
};

struct ImportFailure {
    std::string message;  // the error's display text
    std::uint64_t line = 0;

    friend bool operator==(const ImportFailure&, const ImportFailure&) = default;
};

struct ImportSummary {
    static constexpr std::size_t kMaxFailureTexts = 20;

    std::vector<ImportFailure> failures;  // the first kMaxFailureTexts, in order
    std::uint64_t written = 0;
    std::uint64_t skipped = 0;
    bool cancelled = false;

    friend bool operator==(const ImportSummary&, const ImportSummary&) = default;
};

// The CSV file behind a row source that reads it by the plain rules: UTF-8 (a byte order mark
// skipped), a one-byte delimiter, fields in double quotes with "" for a quote, CR, LF and CRLF
// ending records, blank lines skipped, every field a text. An engine with a CSV reader of its own
// may read the file itself where its reading gives the same rows; it then never pulls the rows.
struct CsvFileOrigin {
    std::string path;
    char delimiter = ',';
    bool has_header = true;
    bool empty_as_null = true;         // an unquoted empty field is NULL, as the export writes it
    bool null_text_as_null = true;     // an unquoted NULL is NULL
    std::size_t width = 0;             // the fields of every record: the first record's
    std::vector<std::size_t> sources;  // the file's field of each imported column
    // Told the bytes read so far, as the source's own reading tells them.
    std::shared_ptr<std::atomic<std::uint64_t>> bytes_read;
};

// The rows of an import, pulled one at a time so a file is never held whole: the next row, none
// at the end, or an error. An invalid-data error is about that row alone (skip mode records it and
// reads on); any other error ends the import.
class RowSource {
  public:
    using Row = std::vector<CellValue>;
    using Next = std::function<std::expected<std::optional<Row>, DbError>()>;
    // Takes rows the import is done with, so a source that made them on a thread of its own
    // frees them there.
    using Spent = std::function<void(std::vector<Row>&& rows)>;

    RowSource() = default;
    RowSource(Next next) : next_(std::move(next)) {}  // NOLINT(google-explicit-constructor)
    RowSource(Next next, Spent spent) : next_(std::move(next)), spent_(std::move(spent)) {}
    // The rows of a list that outlives the import.
    RowSource(std::span<const Row> rows)  // NOLINT(google-explicit-constructor)
        : next_(
              [rows, at = std::size_t{0}]() mutable -> std::expected<std::optional<Row>, DbError> {
                  if (at >= rows.size()) return std::optional<Row>();
                  return std::optional<Row>(rows[at++]);
              }) {}
    RowSource(const std::vector<Row>& rows)  // NOLINT(google-explicit-constructor)
        : RowSource(std::span<const Row>(rows)) {}

    std::expected<std::optional<Row>, DbError> operator()() {
        if (!next_) return std::optional<Row>();
        return next_();
    }

    void give_back(std::vector<Row>&& rows) {
        if (spent_) spent_(std::move(rows));
    }

    const std::optional<CsvFileOrigin>& origin() const { return origin_; }
    void set_origin(CsvFileOrigin origin) { origin_ = std::move(origin); }

  private:
    Next next_;
    Spent spent_;
    std::optional<CsvFileOrigin> origin_;
};

}  // namespace velmo::db::driver

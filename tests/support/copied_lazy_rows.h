#pragma once

// Lazy rows copied from a list of rows, as a reader holding its answer decodes them when first
// read, or aside for a visit.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "db/driver/query_result.h"

namespace velmo::test {

using CellRows = std::vector<std::vector<db::driver::CellValue>>;

class CopiedLazyRows final : public db::driver::ResultSet::LazyRows {
  public:
    // The rows of `source` from `first` on.
    CopiedLazyRows(std::shared_ptr<const CellRows> source, std::size_t first)
        : source_(std::move(source)), first_(first) {}
    void fill(std::vector<db::driver::ResultSet::RowRun> runs) noexcept override {
        copy_into(runs);
    }
    bool fill_copy(std::vector<db::driver::ResultSet::RowRun> runs,
                   std::size_t /*threads*/) const noexcept override {
        copy_into(runs);
        return true;
    }

  private:
    void copy_into(std::vector<db::driver::ResultSet::RowRun>& runs) const noexcept {
        std::size_t r = first_;
        for (db::driver::ResultSet::RowRun& run : runs) {
            db::driver::ResultSet::construct_nulls(run.cells());
            const std::size_t width = (*source_)[r].size();
            for (std::size_t at = 0; at < run.cells().size(); at += width, ++r)
                for (std::size_t c = 0; c < width; ++c) {
                    const db::driver::CellValue& value = (*source_)[r][c];
                    if (value.holds_payload())
                        run.set_payload(run.cells()[at + c], value.kind(), value.payload());
                    else
                        run.cells()[at + c] = value;
                }
        }
    }

    std::shared_ptr<const CellRows> source_;
    std::size_t first_;
};

// `rows` in a result of `columns` as lazy ranges of `each` rows.
inline std::shared_ptr<db::driver::ResultSet> lazy_copy_of(
    std::vector<db::driver::ResultColumn> columns, std::shared_ptr<const CellRows> rows,
    std::size_t each) {
    auto result = std::make_shared<db::driver::ResultSet>(std::move(columns));
    for (std::size_t first = 0; first < rows->size(); first += each)
        result->append_lazy_rows(std::min(each, rows->size() - first),
                                 std::make_unique<CopiedLazyRows>(rows, first));
    return result;
}

}  // namespace velmo::test

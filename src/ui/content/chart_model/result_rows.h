#pragma once

// A shown result's rows as the chart reads them: in place, held by a shared handle so a
// background build keeps them alive while it reads.

#include <memory>

#include "db/driver/query_result.h"
#include "ui/content/chart_model/chart_spec.h"

namespace velmo::ui::content::chart_model {

class ResultRows final : public RowSource {
  public:
    explicit ResultRows(std::shared_ptr<const db::driver::ResultSet> rows)
        : rows_(std::move(rows)) {}
    std::size_t row_count() const override { return rows_ ? rows_->row_count() : 0; }
    std::span<const CellValue> row(std::size_t index) const override { return rows_->row(index); }
    void visit_rows(std::size_t first, std::size_t end,
                    const std::function<bool(std::span<const CellValue>)>& visit) const override {
        if (!rows_) return;
        const std::size_t width = rows_->column_count();
        rows_->visit_rows(first, end, [&](std::size_t, std::span<const CellValue> cells) {
            for (std::size_t at = 0; at < cells.size(); at += width)
                if (!visit(cells.subspan(at, width))) return false;
            return true;
        });
    }

  private:
    std::shared_ptr<const db::driver::ResultSet> rows_;
};

}  // namespace velmo::ui::content::chart_model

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

  private:
    std::shared_ptr<const db::driver::ResultSet> rows_;
};

}  // namespace velmo::ui::content::chart_model

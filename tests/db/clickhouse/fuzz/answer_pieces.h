#pragma once

// A ClickHouse answer body handed over in pieces, and the cells of a read as texts, so two reads
// of the same bytes in other pieces can be compared.

#include <string>
#include <vector>

#include "db/clickhouse/result_reader.h"
#include "support/fuzz_check.h"

namespace velmo::fuzz {

class PieceBody final : public db::clickhouse::ResponseBody {
  public:
    explicit PieceBody(Pieces pieces) : pieces_(std::move(pieces)) {}
    std::expected<std::size_t, std::string> read(std::span<char> buffer) override {
        const std::string_view piece = pieces_.next(buffer.size());
        std::copy(piece.begin(), piece.end(), buffer.begin());
        return piece.size();
    }
    void close() override {}

  private:
    Pieces pieces_;
};

inline std::vector<std::string> cell_texts(const db::driver::ResultSet& rows) {
    std::vector<std::string> texts;
    for (std::size_t r = 0; r < rows.row_count(); ++r)
        for (std::size_t c = 0; c < rows.column_count(); ++c)
            texts.push_back(db::driver::cell_display_text(rows.cell(r, c)));
    return texts;
}

}  // namespace velmo::fuzz

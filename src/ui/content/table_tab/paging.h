#pragma once

// The table tab's page window: a limit the page-size preference suggests (kept to 1-10,000 so a
// zero never divides and a huge one never floods the grid) and an offset kept on the page grid.

#include <cstdint>

namespace velmo::ui::content::table_tab {

inline constexpr std::uint64_t kMinLimit = 1;
inline constexpr std::uint64_t kMaxLimit = 10'000;

std::uint64_t clamp_limit(std::int64_t wanted);

class Paging {
  public:
    explicit Paging(std::int64_t limit) : limit_(clamp_limit(limit)) {}

    std::uint64_t limit() const { return limit_; }
    std::uint64_t offset() const { return page_ * limit_; }
    std::uint64_t page() const { return page_; }
    // A new limit starts again from the first page.
    void set_limit(std::int64_t wanted);
    // Moves to the page holding `offset`.
    void set_offset(std::uint64_t offset);
    void first() { page_ = 0; }
    bool can_go_back() const { return page_ > 0; }
    void back() {
        if (page_ > 0) --page_;
    }
    // A page that came back full may have a successor; a short one is the last.
    void loaded(std::uint64_t rows) { has_more_ = rows >= limit_; }
    bool has_more() const { return has_more_; }
    void forward() {
        if (has_more_) ++page_;
    }

  private:
    std::uint64_t limit_;
    std::uint64_t page_ = 0;
    bool has_more_ = false;
};

}  // namespace velmo::ui::content::table_tab

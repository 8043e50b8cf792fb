#pragma once

// The table tab's page window: an offset (any row, not only a page boundary) and a limit the
// page-size preference suggests (kept to 1-10,000 so a zero never divides and a huge one never
// floods the grid); what the paging controls ask for, and the texts the user types for them.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::ui::content::table_tab {

inline constexpr std::uint64_t kMinLimit = 1;
inline constexpr std::uint64_t kMaxLimit = 10'000;
// The engines take offsets as signed 64-bit numbers.
inline constexpr std::uint64_t kMaxOffset = 9'223'372'036'854'775'807ULL;

std::uint64_t clamp_limit(std::int64_t wanted);

struct PageWindow {
    std::uint64_t offset = 0;
    std::uint64_t limit = 0;

    friend bool operator==(const PageWindow&, const PageWindow&) = default;
};

class Paging {
  public:
    explicit Paging(std::int64_t limit) : limit_(clamp_limit(limit)) {}

    std::uint64_t limit() const { return limit_; }
    std::uint64_t offset() const { return offset_; }
    PageWindow window() const { return {offset_, limit_}; }
    // A new window; the offset is capped at what the engines take, the limit kept to its range.
    void set_window(PageWindow window);
    // A new limit starts again from the first row.
    void set_limit(std::int64_t wanted);
    void first() { offset_ = 0; }
    bool can_go_back() const { return offset_ > 0; }
    // One limit back, never below the first row.
    PageWindow previous() const;
    // One limit on; none when no rows follow or the offset would overflow.
    std::optional<PageWindow> next() const;
    // Whether the page just loaded said more rows follow it (the driver read one row past it).
    void loaded(bool has_more) { has_more_ = has_more; }
    bool has_more() const { return has_more_; }

  private:
    std::uint64_t limit_;
    std::uint64_t offset_ = 0;
    bool has_more_ = false;
};

// The first row of page `page` (from 1; 0 counts as 1), saturating and capped at kMaxOffset.
std::uint64_t page_offset(std::uint64_t page, std::uint64_t limit);

// The paging label and the last-page button: "Page 3", "3 / 10" once counted, "From row 151"
// off the page grid. `last_page` is set only with a total.
struct PageLabel {
    std::string text;
    std::optional<std::uint64_t> last_page;
    bool last_enabled = false;
};
PageLabel page_label(std::uint64_t offset, std::uint64_t limit,
                     const std::optional<std::uint64_t>& total);

// The Limit and Offset texts of the paging popover, or the message that says what is wrong.
std::expected<PageWindow, std::string> validate_limit_offset(std::string_view limit_text,
                                                             std::string_view offset_text);

}  // namespace velmo::ui::content::table_tab

/*
 * Works out page windows, page labels and typed limits with unsigned arithmetic that must neither
 * wrap nor divide by zero. Paging holds the current window; previous and next only propose one,
 * and nothing moves until set_window is called.
 */
#include "ui/content/table_tab/paging.h"

#include <algorithm>
#include <limits>

#include "lib/decimal_text.h"
#include "lib/i18n.h"
#include "lib/white_space.h"

namespace velmo::ui::content::table_tab {

namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

}  // namespace

std::uint64_t clamp_limit(std::int64_t wanted) {
    // Clamped while still signed: -5 becomes 1, where casting first would turn it into a huge
    // number and then 10,000.
    return static_cast<std::uint64_t>(std::clamp<std::int64_t>(
        wanted, static_cast<std::int64_t>(kMinLimit), static_cast<std::int64_t>(kMaxLimit)));
}

void Paging::set_window(PageWindow window) {
    limit_ = std::clamp(window.limit, kMinLimit, kMaxLimit);
    offset_ = std::min(window.offset, kMaxOffset);
}

void Paging::set_limit(std::int64_t wanted) {
    limit_ = clamp_limit(wanted);
    offset_ = 0;
    has_more_ = false;
}

PageWindow Paging::previous() const {
    // Offset 30 with limit 100 gives 0 instead of wrapping below zero.
    return {offset_ < limit_ ? 0 : offset_ - limit_, limit_};
}

std::optional<PageWindow> Paging::next() const {
    // Compares by subtraction, so the overflowing sum is never formed.
    if (!has_more_ || offset_ > kU64Max - limit_) return std::nullopt;
    return PageWindow{offset_ + limit_, limit_};
}

std::uint64_t page_offset(std::uint64_t page, std::uint64_t limit) {
    const std::uint64_t before = std::max<std::uint64_t>(page, 1) - 1;
    // Tests by division whether the product would overflow. Page 3 of 50 rows starts at 2 * 50 =
    // 100.
    if (limit != 0 && before > kU64Max / limit) return kMaxOffset;
    return std::min(before * limit, kMaxOffset);
}

PageLabel page_label(std::uint64_t offset, std::uint64_t limit,
                     const std::optional<std::uint64_t>& total) {
    using lib::i18n::t;
    limit = std::max(limit, kMinLimit);
    PageLabel label;
    const bool on_grid = offset % limit == 0;
    const std::uint64_t page = offset / limit + 1;
    if (!on_grid) {
        // Rows are counted from 1: offset 150 with limit 100 is off the grid and reads as row 151.
        const std::uint64_t row = offset == kU64Max ? offset : offset + 1;
        label.text = t("table.bottom.from_row", {{"row", row}});
    }
    if (!total) {
        if (on_grid) label.text = t("table.bottom.page_n", {{"page", page}});
        return label;
    }
    // Rounds up: 950 rows at 100 a page make 9 + 1 = 10 pages, and an empty table still has one.
    const std::uint64_t pages = std::max<std::uint64_t>(*total / limit + (*total % limit != 0), 1);
    label.last_page = pages;
    if (on_grid) {
        // Not translated: the two numbers read the same in every language.
        label.text = std::to_string(page) + " / " + std::to_string(pages);
        label.last_enabled = page < pages;
    } else {
        // Between two page starts, the last page is always somewhere else to go.
        label.last_enabled = true;
    }
    return label;
}

std::expected<PageWindow, std::string> validate_limit_offset(std::string_view limit_text,
                                                             std::string_view offset_text) {
    using lib::i18n::t;
    const auto limit = lib::parse_unsigned_decimal(lib::trim_white_space(limit_text));
    if (!limit || *limit < kMinLimit || *limit > kMaxLimit)
        return std::unexpected(t("table.bottom.limit_invalid", {{"max", kMaxLimit}}));
    const std::string_view offset_part = lib::trim_white_space(offset_text);
    std::uint64_t offset = 0;
    // An empty offset counts as 0, matching how the popover shows it.
    if (!offset_part.empty()) {
        const auto parsed = lib::parse_unsigned_decimal(offset_part);
        if (!parsed || *parsed > kMaxOffset)
            return std::unexpected(t("table.bottom.offset_invalid"));
        offset = *parsed;
    }
    return PageWindow{offset, *limit};
}

}  // namespace velmo::ui::content::table_tab

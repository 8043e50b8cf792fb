#include "ui/content/table_tab/paging.h"

#include <algorithm>

namespace velmo::ui::content::table_tab {

std::uint64_t clamp_limit(std::int64_t wanted) {
    return static_cast<std::uint64_t>(std::clamp<std::int64_t>(
        wanted, static_cast<std::int64_t>(kMinLimit), static_cast<std::int64_t>(kMaxLimit)));
}

void Paging::set_limit(std::int64_t wanted) {
    limit_ = clamp_limit(wanted);
    page_ = 0;
    has_more_ = false;
}

void Paging::set_offset(std::uint64_t offset) {
    page_ = offset / limit_;
}

}  // namespace velmo::ui::content::table_tab

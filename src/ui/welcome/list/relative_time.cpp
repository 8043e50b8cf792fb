/*
 * Picks the largest unit that fits by testing the limits in ascending order, with months counted
 * as 30 days and years as 365.
 */
#include "ui/welcome/list/relative_time.h"

#include "lib/i18n.h"

namespace velmo::ui::welcome::list {

std::string relative_time_text(std::int64_t now, std::int64_t earlier) {
    // A future time gives 0 seconds and so reads as just now.
    const std::int64_t seconds = now > earlier ? now - earlier : 0;
    constexpr std::int64_t minute = 60, hour = 3600, day = 86400;
    if (seconds < minute) return lib::i18n::t("connection.list.just_now");
    if (seconds < hour)
        return lib::i18n::t("connection.list.minutes_ago", {{"n", seconds / minute}});
    if (seconds < day) return lib::i18n::t("connection.list.hours_ago", {{"n", seconds / hour}});
    if (seconds < 30 * day) return lib::i18n::t("connection.list.days_ago", {{"n", seconds / day}});
    // Division drops the remainder: 59 days give 1 month, and 364 days give 12.
    if (seconds < 365 * day)
        return lib::i18n::t("connection.list.months_ago", {{"n", seconds / (30 * day)}});
    return lib::i18n::t("connection.list.years_ago", {{"n", seconds / (365 * day)}});
}

}  // namespace velmo::ui::welcome::list

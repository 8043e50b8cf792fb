/*
 * Turns a count of seconds into translated text of at most two units, dropping the smaller
 * remainder instead of rounding it.
 */
#include "ui/redis/duration_text.h"

#include "lib/i18n.h"

namespace velmo::ui::redis {

std::string format_ttl(std::uint64_t s) {
    using lib::i18n::translate;
    if (s < 60) return translate("redis.key_tab.duration_seconds", {{"s", s}});
    if (s < 3600)
        return translate("redis.key_tab.duration_minutes_seconds", {{"m", s / 60}, {"s", s % 60}});
    // 3725 s lands here: 1 hour, 125 / 60 = 2 minutes, and the last 5 s are dropped.
    if (s < 86400)
        return translate("redis.key_tab.duration_hours_minutes",
                         {{"h", s / 3600}, {"m", (s % 3600) / 60}});
    return translate("redis.key_tab.duration_days_hours",
                     {{"d", s / 86400}, {"h", (s % 86400) / 3600}});
}

}  // namespace velmo::ui::redis

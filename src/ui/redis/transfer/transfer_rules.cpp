/*
 * Turns plain values into the texts and numbers the transfer dialog shows or compares: file names,
 * a major version, sizes, times and the progress line. The functions keep no state and do not call
 * each other. Bad input gets a fallback instead of an error, such as an underscore for a broken
 * byte or 0 for an unreadable version.
 */
#include "ui/redis/transfer/transfer_rules.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <cmath>
#include <ctime>

#include "lib/calendar.h"
#include "lib/i18n.h"
#include "lib/utf8.h"

namespace velmo::ui::redis::transfer_dialog {

std::string file_name_base(std::string_view name) {
    std::string out;
    for (std::size_t pos = 0; pos < name.size();) {
        const auto ch = lib::utf8_character_at(name.substr(pos));
        // A byte that does not start a valid character becomes one underscore, and decoding
        // resumes at the very next byte, so valid text after it is kept.
        if (!ch) {
            out += '_';
            ++pos;
            continue;
        }
        // Spaces, dots and slashes are all replaced, so "my db/1" becomes "my_db_1" and the name
        // cannot add a folder to the path.
        const bool keep = ch->code_point == U'-' || u_isalnum(static_cast<UChar32>(ch->code_point));
        if (keep)
            out.append(name.substr(pos, ch->length));
        else
            out += '_';
        pos += ch->length;
    }
    return out;
}

std::string suggested_file_name(std::string_view base, bool cluster, std::uint32_t db,
                                FileKind kind, std::chrono::system_clock::time_point now) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // Whole days since 1970 are turned into a calendar date without any time zone, which makes the
    // date UTC.
    const auto date = lib::civil_from_days(seconds < 0 ? 0 : seconds / 86400);
    const char* extension = kind == FileKind::Backup ? ".redisdump"
                            : kind == FileKind::Json ? ".json"
                                                     : ".redis";
    // With base "prod", database 3, a Backup and a clock at zero this gives
    // "prod-db3-19700101.redisdump". A cluster name leaves the database number out.
    return fmt::format("{}-{}-{:04}{:02}{:02}{}", base,
                       cluster ? std::string("cluster") : "db" + std::to_string(db), date.year,
                       date.month, date.day, extension);
}

std::uint32_t major_version(std::string_view version) {
    // Without a dot, find returns npos and the whole text is taken. "7.2.4" and "+7.2" both give
    // 7, while "v7" gives 0.
    std::string_view part = version.substr(0, version.find('.'));
    if (part.starts_with('+')) part.remove_prefix(1);
    if (part.empty()) return 0;
    std::uint64_t value = 0;
    for (const char c : part) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so the 64-bit value cannot overflow on a long run of digits.
        if (value > 0xFFFFFFFFull) return 0;
    }
    return static_cast<std::uint32_t>(value);
}

std::string file_size_text(std::uint64_t bytes) {
    static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    // Stops at the last unit, so 5000 TB stays "5000 TB" and the index never leaves the table.
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    // 1536 bytes are 1.5 KB and keep their decimal; 1044 bytes are about 1.02 KB, whose fraction
    // is below 0.05, so they show as "1 KB" and not "1.0 KB".
    const double fraction = value - std::floor(value);
    // Without decimals the value is rounded, not cut: 150.7 MB shows as 151 MB.
    if (unit == 0 || value >= 100 || fraction < 0.05)
        return fmt::format("{:.0f} {}", value, kUnits[unit]);
    return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

std::string local_time_text(std::chrono::system_clock::time_point time) {
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    // Fills the caller's own struct, unlike localtime, whose shared buffer another thread could
    // overwrite. Years count from 1900 and months from 0, hence the additions below.
    localtime_r(&t, &local);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min);
}

std::string progress_status(bool restoring, std::uint64_t done, std::uint64_t total,
                            std::uint64_t found) {
    // A total of 0 means not known yet, so a run that has found no keys keeps showing one of the
    // lines below.
    if (total != 0)
        return lib::i18n::t("redis.transfer_dialog.progress_keys",
                            {{"done", std::to_string(done)}, {"total", std::to_string(total)}});
    // A restore reads its file as it goes: it knows only what it has restored.
    if (restoring)
        return lib::i18n::t("redis.transfer_dialog.restoring_keys_progress",
                            {{"done", std::to_string(done)}});
    return lib::i18n::t("redis.transfer_dialog.collecting_keys_progress",
                        {{"found", std::to_string(found)}});
}

}  // namespace velmo::ui::redis::transfer_dialog

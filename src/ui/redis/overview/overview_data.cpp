/*
 * Reads what the overview page needs through one driver, then turns it into counts, rankings and
 * short texts. collect_data makes its requests in sequence and stores each outcome as a value or
 * an error text, so one failure leaves the other parts usable; it waits for every reply and is run
 * on a background task by the page. The remaining functions work only on the loaded data and send
 * nothing to the server.
 */
#include "ui/redis/overview/overview_data.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "lib/decimal_text.h"
#include "ui/content/overview/overview_figures.h"
#include "ui/redis/duration_text.h"
#include "ui/redis/key_browser.h"
#include "ui/redis/server/server_summary.h"

namespace velmo::ui::redis::overview {

namespace {

// In the result a plain string means failure, so T must be a type other than std::string.
template <typename T>
Part<T> part_of(db::redis::KvResult<T> result) {
    if (!result) return result.error().display();
    return std::move(*result);
}

std::string display_name(const KeyType& type) {
    return type.kind == KeyType::Kind::Other ? type.other
                                             : key_browser::type_name(type).toStdString();
}

}  // namespace

db::redis::KvResult<std::vector<SampledKey>> sample_keys(db::redis::KvDriver& driver,
                                                         std::uint32_t db) {
    std::vector<std::string> keys;
    db::redis::ScanCursor cursor;
    // Only the cursor tells when the scan is over: SCAN may return an empty page and still have
    // more to give.
    while (keys.size() < kSampleLimit && !cursor.done()) {
        auto page = driver.scan_keys(db, cursor, std::nullopt, std::nullopt, kScanCount);
        if (!page) return std::unexpected(std::move(page.error()));
        keys.insert(keys.end(), std::make_move_iterator(page->keys.begin()),
                    std::make_move_iterator(page->keys.end()));
        cursor = page->next;
    }
    // COUNT is a hint, so a page can exceed it. Pages of 480 and 530 keys give 1010, which is cut
    // to 1000 here, before any details are requested.
    if (keys.size() > kSampleLimit) keys.resize(kSampleLimit);
    std::vector<SampledKey> sample;
    sample.reserve(keys.size());
    for (std::size_t start = 0; start < keys.size(); start += kDetailsBatch) {
        // The last batch may be short: 730 keys are asked for as 0 to 500 and 500 to 730.
        const auto end = std::min(keys.size(), start + kDetailsBatch);
        std::vector<std::string> batch(keys.begin() + static_cast<std::ptrdiff_t>(start),
                                       keys.begin() + static_cast<std::ptrdiff_t>(end));
        auto details = driver.key_details(db, batch);
        if (!details) return std::unexpected(std::move(details.error()));
        // Details are matched to keys by position in the batch. The second bound keeps the index
        // valid if fewer details than keys come back.
        for (std::size_t i = 0; i < batch.size() && i < details->size(); ++i) {
            if (auto& found = (*details)[i])
                sample.push_back({std::move(batch[i]), std::move(*found)});
        }
    }
    return sample;
}

db::redis::KvResult<std::string> version_from(const db::redis::KvResult<std::string>& info,
                                              db::redis::KvDriver& driver) {
    // INFO everything holds the server section, so the version usually needs no request of its
    // own; a server that does not know the section answers with nothing.
    if (info) {
        if (auto label = db::redis::server_label_of(*info)) return label;
    }
    return driver.server_version();
}

OverviewData collect_data(db::redis::KvDriver& driver, std::uint32_t db) {
    OverviewData data;
    auto info = driver.info(std::string("everything"));
    auto version = version_from(info, driver);
    if (version) {
        // Wrapped explicitly, since a bare string would pick the variant's string alternative and
        // be read as an error.
        data.version = std::optional<std::string>(std::move(*version));
    } else {
        data.version = version.error().display();
    }
    if (info) {
        data.info = db::redis::parse_info(*info);
    } else {
        data.info = info.error().display();
    }
    data.keyspace = part_of(driver.list_databases());
    data.sample = part_of(sample_keys(driver, db));
    return data;
}

// Counts are collected by a linear search, which is cheap for the handful of types a sample holds.
// They add up to the sample size, which the type bar relies on to fill its width.
std::vector<TypeCount> type_counts(const std::vector<SampledKey>& sample) {
    std::vector<TypeCount> counts;
    for (const auto& key : sample) {
        const auto it = std::find_if(counts.begin(), counts.end(), [&](const TypeCount& c) {
            return c.type == key.details.key_type;
        });
        if (it == counts.end()) {
            counts.push_back({key.details.key_type, 1});
        } else {
            ++it->count;
        }
    }
    std::stable_sort(counts.begin(), counts.end(), [](const TypeCount& a, const TypeCount& b) {
        if (a.count != b.count) return a.count > b.count;
        return display_name(a.type) < display_name(b.type);
    });
    return counts;
}

// The pointers lead into `sample`, so the caller must keep that vector alive and unchanged while
// using them.
std::vector<const SampledKey*> largest_keys(const std::vector<SampledKey>& sample,
                                            std::size_t limit) {
    std::vector<const SampledKey*> keys;
    for (const auto& key : sample) {
        // Dropping keys of unknown size also makes the dereferences in the comparison below valid.
        if (key.details.memory) keys.push_back(&key);
    }
    std::stable_sort(keys.begin(), keys.end(), [](const SampledKey* a, const SampledKey* b) {
        if (*a->details.memory != *b->details.memory)
            return *a->details.memory > *b->details.memory;
        return a->key < b->key;
    });
    if (keys.size() > limit) keys.resize(limit);
    return keys;
}

std::string type_share_text(std::uint64_t count, std::uint64_t total) {
    const double share =
        total == 0 ? 0 : static_cast<double>(count) * 100.0 / static_cast<double>(total);
    // The test uses the share before rounding: 4 of 1000 is 0.4 and gives "<1%", 10 of 1000 gives
    // "1%". A total of 0 also ends up as "<1%". In the default rounding mode halves go to the even
    // number, so 25 of 1000 (2.5) shows "2%" and 35 of 1000 (3.5) shows "4%". Each share is
    // rounded alone, so the shares of a sample need not add up to 100.
    const auto shown = share < 1
                           ? std::string("<1%")
                           : fmt::format("{}%", static_cast<long long>(std::nearbyint(share)));
    return lib::format_thousands(count) + " \u00b7 " + shown;
}

float share_of(std::uint64_t part, std::uint64_t whole) {
    if (whole == 0) return 0;
    return static_cast<float>(
        std::min(1.0, static_cast<double>(part) / static_cast<double>(whole)));
}

std::string info_bytes(const std::vector<InfoSection>& sections, std::string_view name) {
    const auto value = db::redis::info_number(sections, name);
    return value ? content::overview::format_bytes(*value) : std::string(server::kDash);
}

std::string status_line(const std::optional<std::string>& version,
                        const std::vector<InfoSection>& sections) {
    // Parts are collected first and filtered while joining, so a separator appears only between
    // two parts that are shown. With no version, no uptime and AOF on, the line is the mode, one
    // separator and "AOF".
    std::vector<std::string> items;
    if (version) items.push_back(*version);
    items.push_back(server::redis_server_summary(sections).mode);
    const auto uptime = db::redis::info_number(sections, "uptime_in_seconds");
    items.push_back(uptime ? format_ttl(*uptime) : std::string(server::kDash));
    const auto* aof = db::redis::info_value(sections, "aof_enabled");
    if (aof && *aof == "1") items.emplace_back("AOF");
    std::string line;
    for (const auto& item : items) {
        // The dash marks a missing figure elsewhere on the page; in this line such a part is left
        // out instead.
        if (item.empty() || item == server::kDash) continue;
        if (!line.empty()) line += " \u00b7 ";
        line += item;
    }
    return line;
}

}  // namespace velmo::ui::redis::overview

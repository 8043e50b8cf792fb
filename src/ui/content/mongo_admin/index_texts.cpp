/*
 * Turns the properties, usage and size of one index into display text. The functions keep no state
 * and read what they are given; missing usage or size becomes a dash, an empty string or no value,
 * so it stays distinct from a real zero.
 */
#include "ui/content/mongo_admin/index_texts.h"

#include <fmt/format.h>

#include "lib/decimal_text.h"
#include "lib/i18n.h"

namespace velmo::ui::content::mongo_admin {

namespace i18n = lib::i18n;

std::vector<std::string> index_property_labels(const db::mongo::admin::MongoIndexInfo& index) {
    std::vector<std::string> labels;
    if (index.unique) labels.push_back(i18n::t("admin.mongo_indexes.unique_index_flag"));
    if (index.sparse) labels.push_back(i18n::t("admin.mongo_indexes.sparse_index_flag"));
    // Tests for presence, not for a non-zero value: an expiry of 0 still gives "TTL 0s".
    if (index.expire_after_seconds)
        labels.push_back(fmt::format("TTL {}s", *index.expire_after_seconds));
    if (index.partial_filter) labels.push_back(i18n::t("admin.mongo_indexes.partial_index_flag"));
    if (index.hidden) labels.push_back(i18n::t("admin.mongo_indexes.hidden_index_flag"));
    return labels;
}

std::string index_usage_cell(const db::mongo::admin::MongoIndexInfo& index) {
    return index.usage ? lib::format_thousands(index.usage->ops) : "-";
}

std::optional<std::string> index_usage_tooltip(const db::mongo::admin::MongoIndexInfo& index) {
    if (!index.usage) return std::nullopt;
    const std::string count = lib::format_thousands(index.usage->ops);
    if (!index.usage->since) return count;
    return i18n::t("admin.mongo_indexes.usage_since",
                   {{"n", count}, {"since", *index.usage->since}});
}

// Missing usage does not count as unused: the count must be known and be 0.
bool index_unused(const db::mongo::admin::MongoIndexInfo& index) {
    return index.name != "_id_" && index.usage && index.usage->ops == 0;
}

std::string index_size_text(std::optional<std::uint64_t> bytes) {
    if (!bytes) return {};
    if (*bytes < 1024) return fmt::format("{} B", *bytes);
    static constexpr const char* kUnits[] = {"KB", "MB", "GB"};
    double value = static_cast<double>(*bytes) / 1024.0;
    int unit = 0;
    // Stops at GB, the last unit in the table, so larger sizes grow in number: 3298534883328 bytes
    // are divided by 1024 three times in all and give "3072.0 GB". 1536 bytes skip the loop and
    // give "1.5 KB".
    while (value >= 1024.0 && unit < 2) {
        value /= 1024.0;
        ++unit;
    }
    return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

}  // namespace velmo::ui::content::mongo_admin

#include "transfer/redis/key_order.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmo::transfer::redis {

namespace {

// The name's first eight bytes past `skip` as a big-endian number, zeros past its end: two heads
// that differ order their names as the bytes do.
std::uint64_t head_of(const std::string& name, std::size_t skip) {
    std::uint64_t head = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const std::size_t at = skip + i;
        const auto byte = at < name.size() ? static_cast<unsigned char>(name[at]) : 0U;
        head = (head << 8) | byte;
    }
    return head;
}

}  // namespace

void sort_distinct(std::vector<std::string>& names) {
    if (names.size() < 2) return;
    // Names of one database often share a long prefix: the heads start past it, so most
    // comparisons are of two numbers in one array instead of two strings spread over the heap.
    std::size_t common = names.front().size();
    for (const auto& name : names) {
        if (common == 0) break;
        const std::size_t most = std::min(common, name.size());
        common = static_cast<std::size_t>(
            std::mismatch(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(most),
                          names.front().begin())
                .first -
            name.begin());
    }
    struct Entry {
        std::uint64_t head;
        std::size_t index;
    };
    std::vector<Entry> entries;
    entries.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        entries.push_back({head_of(names[i], common), i});
    const auto rest = [&](const Entry& e) {
        return std::string_view(names[e.index]).substr(common);
    };
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.head != b.head) return a.head < b.head;
        return rest(a) < rest(b);
    });
    // The names are put in place by following each cycle of the order, without a second array.
    constexpr std::size_t kPlaced = static_cast<std::size_t>(-1);
    for (std::size_t start = 0; start < entries.size(); ++start) {
        if (entries[start].index == kPlaced) continue;
        std::string held = std::move(names[start]);
        std::size_t at = start;
        while (entries[at].index != start) {
            const std::size_t from = entries[at].index;
            names[at] = std::move(names[from]);
            entries[at].index = kPlaced;
            at = from;
        }
        names[at] = std::move(held);
        entries[at].index = kPlaced;
    }
    // Repeats now sit side by side.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (kept > 0 && entries[kept - 1].head == entries[i].head &&
            std::string_view(names[kept - 1]).substr(common) ==
                std::string_view(names[i]).substr(common))
            continue;
        if (kept != i) {
            names[kept] = std::move(names[i]);
            entries[kept].head = entries[i].head;
        }
        ++kept;
    }
    names.resize(kept);
}

}  // namespace velmo::transfer::redis

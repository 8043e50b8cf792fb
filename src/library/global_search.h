#pragma once

// What the global search lists: the connection's tables and views and the workspace commands,
// matched by the fuzzy score and capped per kind. No widgets: the palette draws what `build_hits`
// returns.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/records.h"

namespace velmo::library {

struct SearchObject {
    std::string schema;
    std::string name;
    bool is_view = false;
    bool operator==(const SearchObject&) const = default;
};

struct SearchCommand {
    std::string_view text_key;
    std::string_view action;  // "namespace::Name"
    std::string_view icon;    // file in the kit's icon set
};

// The twelve commands, in the palette's order.
const std::vector<SearchCommand>& command_items();

struct SearchMatch {
    std::size_t index = 0;
    std::vector<std::size_t> positions;  // character positions in the candidate
    std::int32_t score = 0;
};

enum class SearchTarget : std::uint8_t { Object = 0, Command = 1 };

struct SearchHit {
    SearchTarget target = SearchTarget::Object;
    std::size_t index = 0;  // into objects or commands
    std::vector<std::size_t> positions;
    bool operator==(const SearchHit&) const = default;
};

inline constexpr std::size_t kObjectHitCap = 40;
inline constexpr std::size_t kScopeHitCap = 6;
inline constexpr std::size_t kCommandHitCap = 6;

// Removes the system schemas (compared exactly), keeping the order of the rest.
void drop_system_schemas(std::vector<std::string>& schemas);

// "schema.name" for each object.
std::vector<std::string> object_labels(const std::vector<SearchObject>& objects);

// Empty query: one zero-score match per candidate in order. Otherwise the fuzzy matches, best
// first (a stable sort: equal scores keep candidate order).
std::vector<SearchMatch> rank_matches(std::string_view query,
                                      const std::vector<std::string>& candidates);
// The fuzzy matches of the candidates at `positions`, in that order, unsorted.
std::vector<SearchMatch> collect_matches(std::string_view query,
                                         const std::vector<std::size_t>& positions,
                                         const std::vector<std::string>& labels);

struct HitInputs {
    std::string_view query;  // as typed; trimmed here
    const std::vector<SearchObject>* objects = nullptr;
    const std::vector<std::string>* labels = nullptr;  // object_labels(objects)
    std::optional<std::string> scope_schema;
    const std::vector<std::string>* command_labels = nullptr;
    const std::vector<std::size_t>* available_commands = nullptr;
};

// Objects first, then commands. An empty query lists up to six objects of the scope schema and
// every available command.
std::vector<SearchHit> build_hits(const HitInputs& inputs);

// Positions that fall inside the name of "schema.name", shifted to index the name.
std::vector<std::size_t> name_positions(const SearchObject& object,
                                        const std::vector<std::size_t>& positions);

}  // namespace velmo::library

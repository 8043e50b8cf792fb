#pragma once

// What the kind picker shows and does, without a window: the search filter, the highlighted kind
// and how the arrow keys move it, what Enter means, and the footer line.

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/connection_enums.h"

namespace velmo::ui::connection_window {

// A search text that parsed as a connection address: its kind, its one-line summary and the parsed
// record itself, handed back unchanged to the dialog that is filled from it.
struct DetectedAddress {
    storage::DbKind kind = storage::DbKind::Postgres;
    std::string summary;
    std::any parsed;
};

// Parses a trimmed search text as a connection address; nothing when it is none.
using AddressParser = std::function<std::optional<DetectedAddress>(std::string_view text)>;

struct VisibleGroup {
    std::string_view title_key;
    std::vector<storage::DbKind> kinds;
    bool operator==(const VisibleGroup&) const = default;
};

struct KindPickerEvent {
    enum class Type { Chosen, UseAddress, Import };
    Type type = Type::Chosen;
    storage::DbKind kind = storage::DbKind::Postgres;  // Chosen
    std::optional<DetectedAddress> address;            // UseAddress
};

inline constexpr std::size_t kKindsPerRow = 4;

class KindPickerModel {
  public:
    explicit KindPickerModel(AddressParser parse_address = {});

    // The search field's text changed.
    void on_search_changed(std::string_view text);

    std::vector<VisibleGroup> visible_groups() const;
    std::vector<storage::DbKind> flat_kinds() const;
    // Each visible group's kinds cut into runs of four; the list runs on across groups.
    std::vector<std::vector<storage::DbKind>> rows() const;

    void move_selection(int delta);
    void move_selection_by_row(int delta);
    // Enter: the event to emit, if any.
    std::optional<KindPickerEvent> confirm() const;

    // The footer line in the active language: the detected address, else the highlighted kind
    // with its hint, else empty.
    std::string footer_line() const;

    const std::string& query() const { return query_; }
    const std::optional<DetectedAddress>& detected_address() const { return detected_; }
    std::optional<storage::DbKind> selected() const { return selected_; }

  private:
    bool passes(storage::DbKind kind) const;

    AddressParser parse_address_;
    std::string query_;
    std::optional<DetectedAddress> detected_;
    std::optional<storage::DbKind> selected_;
};

}  // namespace velmo::ui::connection_window

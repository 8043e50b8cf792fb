#include "ui/connection_host/host_model.h"

#include <algorithm>

namespace velmo::ui::connection_host {

std::size_t HostModel::add(HostedEntry entry) {
    return add(std::move(entry), entries_.size());
}

std::size_t HostModel::add(HostedEntry entry, std::size_t position) {
    active_ = std::min(position, entries_.size());
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(active_), std::move(entry));
    return active_;
}

std::optional<std::size_t> HostModel::find(const std::string& connection_id) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].connection_id == connection_id) return i;
    }
    return std::nullopt;
}

bool HostModel::activate(std::size_t position) {
    if (position >= entries_.size() || position == active_) return false;
    active_ = position;
    return true;
}

std::optional<RemoveOutcome> HostModel::remove(const std::string& connection_id) {
    const auto found = find(connection_id);
    if (!found) return std::nullopt;
    const std::size_t removed = *found;
    const std::size_t before = entries_.size();
    const std::size_t was_active = active_;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(removed));
    if (before == 1) {
        active_ = 0;
    } else if (removed < was_active || was_active == before - 1) {
        active_ = was_active - 1;
    }
    return RemoveOutcome{removed, removed == was_active};
}

std::optional<std::size_t> activation_position(int number, std::size_t count) {
    if (number < 1 || number > 9 || count == 0) return std::nullopt;
    if (number == 9) return count - 1;
    const auto position = static_cast<std::size_t>(number - 1);
    if (position >= count) return std::nullopt;
    return position;
}

}  // namespace velmo::ui::connection_host

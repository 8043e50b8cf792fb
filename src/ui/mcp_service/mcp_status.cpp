/*
 * Keeps plain bookkeeping for the MCP status display and decides which toast a proposal gets.
 * McpStatusModel changes with client and statement events and hands out copies of its state, so
 * callers never hold references into it. ProposalWatch works by polling: take_new compares a
 * listing with the previous one, and take_finished asks a snapshot function about the watched ids.
 * A finished proposal can then go to outcome_toast for its tone and text.
 */
#include "ui/mcp_service/mcp_status.h"

#include <algorithm>

#include "lib/i18n.h"

namespace velmo::ui::mcp_service {

using mcp::proposals::StatusWord;

void McpStatusModel::client_connected(std::uint64_t number, std::string label) {
    clients_.emplace_back(number, std::move(label));
}

void McpStatusModel::client_disconnected(std::uint64_t number) {
    std::erase_if(clients_, [&](const auto& c) { return c.first == number; });
}

void McpStatusModel::connection_busy(const std::string& connection_id, bool started) {
    if (started) {
        // A new id starts from zero here, so two starts give 2, the first end gives 1 and the
        // second erases the entry. No entry ever stays at zero, which is why querying() need only
        // test for an empty map.
        ++busy_[connection_id];
        return;
    }
    const auto it = busy_.find(connection_id);
    if (it == busy_.end()) return;
    if (it->second >= 2)
        --it->second;
    else
        busy_.erase(it);
}

void McpStatusModel::reset() {
    clients_.clear();
    busy_.clear();
}

std::vector<std::string> McpStatusModel::client_names() const {
    std::vector<std::string> names;
    names.reserve(clients_.size());
    for (const auto& [number, label] : clients_) names.push_back(label);
    return names;
}

std::set<std::string> McpStatusModel::querying_connections() const {
    std::set<std::string> ids;
    for (const auto& [id, count] : busy_) ids.insert(id);
    return ids;
}

std::optional<Proposal> ProposalWatch::take_new(const std::vector<Proposal>& listed) {
    std::optional<Proposal> fresh;
    for (const auto& p : listed)
        if (!fresh && !seen_.contains(p.id)) fresh = p;
    // The set is replaced, not added to, so an id that drops out of the listing is forgotten and
    // would count as new if listed again. With 1 seen and 1, 2, 3 listed, 2 is returned and 3 is
    // marked seen without being returned.
    seen_.clear();
    for (const auto& p : listed) seen_.insert(p.id);
    return fresh;
}

std::vector<Proposal> ProposalWatch::take_finished(
    const std::function<std::optional<Proposal>(std::uint64_t)>& snapshot) {
    std::vector<Proposal> finished;
    for (auto it = watched_.begin(); it != watched_.end();) {
        auto proposal = snapshot(*it);
        if (!proposal) {
            it = watched_.erase(it);
            continue;
        }
        if (!proposal->status.is_final()) {
            ++it;
            continue;
        }
        finished.push_back(std::move(*proposal));
        it = watched_.erase(it);
    }
    return finished;
}

std::optional<std::pair<OutcomeTone, std::string>> outcome_toast(const Proposal& proposal) {
    const auto& status = proposal.status;
    const std::string message = status.outcome ? status.outcome->message : std::string();
    switch (status.word) {
        case StatusWord::Succeeded: {
            // A total short of a count the server did not tell would be a wrong total: a write
            // without its count leaves none.
            std::optional<std::uint64_t> rows;
            bool untold = false;
            if (status.outcome)
                for (const auto& r : status.outcome->results) {
                    // Counts of 3 and 2 add up to 5, and a told count of 0 still sets `rows`. A
                    // result with a reply but no count leaves the total alone.
                    if (r.affected_rows)
                        rows = rows.value_or(0) + *r.affected_rows;
                    else if (!r.reply)
                        untold = true;
                }
            if (untold) rows.reset();
            if (rows)
                return std::pair{OutcomeTone::Success,
                                 lib::i18n::t("ai_approval.result_succeeded", {{"n", *rows}})};
            return std::pair{OutcomeTone::Success,
                             lib::i18n::t("ai_approval.result_succeeded_plain")};
        }
        case StatusWord::Failed:
            return std::pair{OutcomeTone::Error,
                             lib::i18n::t("ai_approval.result_failed", {{"message", message}})};
        case StatusWord::Unknown:
            return std::pair{OutcomeTone::Warning,
                             lib::i18n::t("ai_approval.result_unknown", {{"message", message}})};
        default:
            return std::nullopt;
    }
}

}  // namespace velmo::ui::mcp_service

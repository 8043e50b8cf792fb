#include "ui/approval/approval_model.h"

#include <fmt/format.h>

#include <algorithm>

#include "db/redis/command_text.h"
#include "db/redis/reply_format.h"
#include "db/sql_split/classifier.h"
#include "lib/i18n.h"
#include "lib/utf8.h"
#include "lib/white_space.h"
#include "ui/approval/visible_text.h"

namespace velmo::ui::approval {

using mcp::proposals::ProposalKind;

ApprovalModel::ApprovalModel(ProposalSource source) : source_(std::move(source)) {
    reload();
}

const Proposal* ApprovalModel::current() const {
    if (pending_.empty()) return nullptr;
    return &pending_[std::min(index_, pending_.size() - 1)];
}

void ApprovalModel::show_index(std::size_t index) {
    index_ = pending_.empty() ? 0 : std::min(index, pending_.size() - 1);
    const auto id = pending_.empty() ? 0 : pending_[index_].id;
    if (id != shown_id_) {
        shown_id_ = id;
        armed_ = false;
    }
}

bool ApprovalModel::reload() {
    const auto before = shown_id_;
    pending_ = source_.pending ? source_.pending() : std::vector<Proposal>{};
    auto same = std::find_if(pending_.begin(), pending_.end(),
                             [&](const Proposal& p) { return p.id == shown_id_; });
    if (same != pending_.end())
        show_index(static_cast<std::size_t>(same - pending_.begin()));
    else
        show_index(index_);
    return shown_id_ != before;
}

void ApprovalModel::step(int delta) {
    const auto n = pending_.size();
    if (n < 2) return;
    const auto next = (static_cast<long long>(index_) + delta) % static_cast<long long>(n);
    show_index(static_cast<std::size_t>(next < 0 ? next + static_cast<long long>(n) : next));
    reason_expanded_ = false;
}

void ApprovalModel::after_decision() {
    reason_expanded_ = false;
    note_shown_ = false;
    reload();
}

bool ApprovalModel::approve() {
    if (!armed_ || !current() || shown_id_ == 0) return false;
    if (source_.decide) source_.decide(shown_id_, true, std::nullopt);
    after_decision();
    return true;
}

bool ApprovalModel::reject_clicked(const std::string& note) {
    if (note_shown_) return submit_rejection(note);
    if (!current()) return false;
    note_shown_ = true;
    return false;
}

bool ApprovalModel::submit_rejection(const std::string& note) {
    if (!note_shown_ || !current() || shown_id_ == 0) return false;
    const auto trimmed = std::string(lib::trim_white_space(note));
    if (source_.decide)
        source_.decide(shown_id_, false,
                       trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed));
    after_decision();
    return true;
}

ProposalWarning proposal_warning(const Proposal& proposal) {
    if (proposal.dangerous) return ProposalWarning::Dangerous;
    if (proposal.needs_review) return ProposalWarning::Schema;
    return ProposalWarning::None;
}

std::string remaining_time(std::chrono::system_clock::time_point created_at,
                           std::chrono::system_clock::time_point now) {
    using std::chrono::seconds;
    const auto elapsed =
        now < created_at ? seconds(0) : std::chrono::duration_cast<seconds>(now - created_at);
    const auto left = std::max(seconds(0), mcp::proposals::kPendingLifetime - elapsed);
    return fmt::format("{:02}:{:02}", left.count() / 60, left.count() % 60);
}

std::string position_text(std::size_t index, std::size_t count) {
    return fmt::format("{} / {}", std::min(index, count ? count - 1 : 0) + 1, count);
}

namespace {

constexpr std::string_view kEllipsis = "\xE2\x8B\xAF";  // U+22EF, the markers' own sign

// A blank as the eye sees one: space, tab and the Unicode spaces.
std::size_t blank_length(std::string_view text) {
    const auto ch = lib::utf8_character_at(text);
    if (!ch) return 0;
    return ch->code_point == U' ' || ch->code_point == U'\t' ||
                   lib::is_unicode_space(ch->code_point)
               ? ch->length
               : 0;
}

bool is_blank_line(std::string_view line) {
    for (std::size_t pos = 0; pos < line.size();) {
        const auto length = blank_length(line.substr(pos));
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

std::string mark_line(std::string_view line) {
    std::string out;
    for (std::size_t pos = 0; pos < line.size();) {
        std::size_t end = pos;
        std::size_t blanks = 0;
        while (end < line.size()) {
            const auto length = blank_length(line.substr(end));
            if (length == 0) break;
            end += length;
            ++blanks;
        }
        if (blanks >= kLongBlankRun) {
            out += lib::i18n::t("ai_approval.blank_run", {{"n", blanks}});
            pos = end;
            continue;
        }
        out.append(line.substr(pos, end - pos));
        pos = end;
        if (pos >= line.size()) break;
        const auto ch = lib::utf8_character_at(line.substr(pos));
        const std::size_t length = ch ? ch->length : 1;
        if (line.substr(pos, length) == kEllipsis)
            out += "<U+22EF>";
        else
            out.append(line.substr(pos, length));
        pos += length;
    }
    return out;
}

}  // namespace

std::string mark_blank_runs(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::string out;
    bool first = true;
    const auto add_line = [&](const std::string& line) {
        if (!first) out += '\n';
        out += line;
        first = false;
    };
    for (std::size_t i = 0; i < lines.size();) {
        std::size_t run = 0;
        while (i + run < lines.size() && is_blank_line(lines[i + run])) ++run;
        if (run >= kBlankLineRun) {
            add_line(lib::i18n::t("ai_approval.blank_lines", {{"n", run}}));
            i += run;
            continue;
        }
        for (std::size_t end = i + std::max<std::size_t>(run, 1); i < end; ++i)
            add_line(mark_line(lines[i]));
    }
    return out;
}

std::vector<std::string> display_statements(const Proposal& proposal) {
    std::vector<std::string> out;
    if (proposal.change.kind == ProposalKind::Redis) {
        for (const auto& command : proposal.change.redis) {
            std::string line;
            for (const auto& argument : command) {
                if (!line.empty()) line += ' ';
                line += visible_text(db::redis::quote_arg(argument));
            }
            out.push_back(mark_blank_runs(line));
        }
        return out;
    }
    for (const auto& text : proposal.change.texts)
        out.push_back(mark_blank_runs(visible_text(text)));
    return out;
}

std::optional<std::string> transaction_note(const Proposal& proposal) {
    using storage::DbKind;
    if (proposal.change.kind != ProposalKind::Sql) return std::nullopt;
    const auto n = proposal.change.texts.size();
    if (n < 2) return std::nullopt;
    bool outside = false;
    switch (proposal.engine) {
        case DbKind::MySql:
        case DbKind::MariaDb:
        case DbKind::TiDb:
            for (const auto& text : proposal.change.texts)
                if (db::sql_split::classify_statement(0, text) ==
                    db::sql_split::StatementClass::Schema) {
                    outside = true;
                    break;
                }
            break;
        case DbKind::ClickHouse:
            outside = true;
            break;
        case DbKind::Redis:
        case DbKind::Valkey:
        case DbKind::MongoDb:
            return std::nullopt;
        default:
            break;
    }
    return lib::i18n::t(outside ? "ai_approval.tx_out" : "ai_approval.tx_in", {{"n", n}});
}

bool reason_is_long(std::string_view reason) {
    if (std::count(reason.begin(), reason.end(), '\n') >= 4) return true;
    std::size_t characters = 0;
    for (std::size_t pos = 0; pos < reason.size();) {
        const auto length = lib::utf8_character_length(reason.substr(pos));
        pos += length == 0 ? 1 : length;
        if (++characters >= 241) return true;
    }
    return false;
}

std::string request_line(const Proposal& proposal) {
    return lib::i18n::t("ai_approval.requested", {{"client", visible_text(proposal.client)}});
}

std::string target_text(const Proposal& proposal) {
    auto text = visible_text(proposal.connection_name);
    if (proposal.database) text += " \xC2\xB7 " + visible_text(*proposal.database);
    return text;
}

}  // namespace velmo::ui::approval

/*
 * Keeps the list of pending proposals and the one on screen, hands decisions on it to the source,
 * and turns a proposal into the texts the dialog draws. What is shown is tracked by proposal id as
 * well as by index, and the armed state lasts only as long as that id stays the same. Navigation
 * and reloading both end in show_index, which keeps index, id and arming in step. Statements are
 * first put in visible form and then have their long blank runs marked, each byte carrying its
 * colour kind along.
 */
#include "ui/approval/approval_model.h"

#include <fmt/format.h>

#include <algorithm>

#include "db/redis/command_text.h"
#include "db/redis/reply_format.h"
#include "db/sql_split/classifier.h"
#include "db/sql_split/read_as.h"
#include "lib/i18n.h"
#include "lib/utf8.h"
#include "lib/white_space.h"
#include "storage/kind_dialect.h"
#include "ui/approval/visible_text.h"

namespace velmo::ui::approval {

using mcp::proposals::ProposalKind;

ApprovalModel::ApprovalModel(ProposalSource source) : source_(std::move(source)) {
    reload();
}

// The pointer leads into pending_, so it is good only until the next reload, which approve and
// submit_rejection also trigger.
const Proposal* ApprovalModel::current() const {
    if (pending_.empty()) return nullptr;
    return &pending_[std::min(index_, pending_.size() - 1)];
}

// An index past the end falls back to the last proposal, and an empty list gives index 0 and id 0.
// A changed id disarms here, so no path can bring up another proposal still armed.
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
    // Follows the proposal by id, not by place. With ids 4, 7, 9 and 7 shown, losing 4 keeps 7 on
    // screen at index 0, still armed; losing 7 leaves index 1, which now shows 9, disarmed.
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
    // Signed arithmetic, as stepping back from 0 must wrap: with three proposals, -1 % 3 is -1,
    // and adding 3 gives index 2.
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
    // Arming is checked here and not only on the button, since the approval key calls this
    // directly. Id 0 stands for no proposal.
    if (!armed_ || !current() || shown_id_ == 0) return false;
    if (source_.decide) source_.decide(shown_id_, true, std::nullopt);
    after_decision();
    return true;
}

// The first click only brings up the note field and returns false; the next one rejects with what
// was typed.
bool ApprovalModel::reject_clicked(const std::string& note) {
    if (note_shown_) return submit_rejection(note);
    if (!current()) return false;
    note_shown_ = true;
    return false;
}

bool ApprovalModel::submit_rejection(const std::string& note) {
    if (!note_shown_ || !current() || shown_id_ == 0) return false;
    // A note of white space alone is passed on as no note.
    const auto trimmed = std::string(lib::trim_white_space(note));
    if (source_.decide)
        source_.decide(shown_id_, false,
                       trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed));
    after_decision();
    return true;
}

// A proposal with both flags gets only the danger warning.
ProposalWarning proposal_warning(const Proposal& proposal) {
    if (proposal.dangerous) return ProposalWarning::Dangerous;
    if (proposal.needs_review) return ProposalWarning::Schema;
    return ProposalWarning::None;
}

std::string remaining_time(std::chrono::system_clock::time_point created_at,
                           std::chrono::system_clock::time_point now) {
    using std::chrono::seconds;
    // A creation time ahead of the clock counts as just created, so the time left never exceeds
    // the full lifetime.
    const auto elapsed = std::max(now - created_at, std::chrono::system_clock::duration::zero());
    // The exact time left, its fraction of a second dropped: 09:59 in the first second.
    const auto left =
        std::max(seconds(0),
                 std::chrono::duration_cast<seconds>(mcp::proposals::kPendingLifetime - elapsed));
    return fmt::format("{:02}:{:02}", left.count() / 60, left.count() % 60);
}

// Counts from one for the reader: index 0 of 3 reads "1 / 3".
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

// An empty line counts as blank too.
bool is_blank_line(std::string_view line) {
    for (std::size_t pos = 0; pos < line.size();) {
        const auto length = blank_length(line.substr(pos));
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

// One line of `text` ([from, to)), its blank runs marked.
void mark_line(const StyledText& text, std::size_t from, std::size_t to, StyledText& out) {
    const std::string_view line = std::string_view(text.text).substr(from, to - from);
    // Kinds are indexed by byte, so text.kinds needs an entry for each byte of the text.
    const auto kind_at = [&](std::size_t pos) { return text.kinds[from + pos]; };
    for (std::size_t pos = 0; pos < line.size();) {
        std::size_t end = pos;
        std::size_t blanks = 0;
        while (end < line.size()) {
            const auto length = blank_length(line.substr(end));
            if (length == 0) break;
            end += length;
            ++blanks;
        }
        // The run is measured in characters, so a space of several bytes counts once. The marker
        // takes the kind of the run's first blank.
        if (blanks >= kLongBlankRun) {
            out.append(lib::i18n::t("ai_approval.blank_run", {{"n", blanks}}), kind_at(pos));
            pos = end;
            continue;
        }
        for (std::size_t i = pos; i < end; ++i) out.append(line.substr(i, 1), kind_at(i));
        pos = end;
        // A short run may end the line; going on would look up a kind past its last byte.
        if (pos >= line.size()) break;
        const auto ch = lib::utf8_character_at(line.substr(pos));
        const std::size_t length = ch ? ch->length : 1;
        // The sign used by the markers is spelled out when the proposal itself contains it, so its
        // text cannot pass for a marker.
        if (line.substr(pos, length) == kEllipsis)
            out.append("<U+22EF>", kind_at(pos));
        else
            for (std::size_t i = pos; i < pos + length; ++i)
                out.append(line.substr(i, 1), kind_at(i));
        pos += length;
    }
}

}  // namespace

std::string mark_blank_runs(std::string_view text) {
    StyledText plain;
    plain.append(text, 0);
    return mark_blank_runs(plain).text;
}

StyledText mark_blank_runs(const StyledText& text) {
    struct Line {
        std::size_t from;
        std::size_t to;
    };
    std::vector<Line> lines;
    const std::string_view all(text.text);
    // A text ending in a line feed yields a last, empty line, and an empty text yields one empty
    // line.
    for (std::size_t start = 0;;) {
        const auto end = all.find('\n', start);
        lines.push_back({start, end == std::string_view::npos ? all.size() : end});
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    StyledText out;
    bool first = true;
    // A line break takes the kind of the line feed it stands for.
    const auto start_line = [&](std::size_t from) {
        if (!first) out.append("\n", from > 0 ? text.kinds[from - 1] : 0);
        first = false;
    };
    const auto blank = [&](const Line& line) {
        return is_blank_line(all.substr(line.from, line.to - line.from));
    };
    for (std::size_t i = 0; i < lines.size();) {
        std::size_t run = 0;
        while (i + run < lines.size() && blank(lines[i + run])) ++run;
        if (run >= kBlankLineRun) {
            start_line(lines[i].from);
            const std::size_t at = lines[i].from;
            // An empty last line starts at the end of the text, where there is no byte to take a
            // kind from, hence the 0.
            out.append(lib::i18n::t("ai_approval.blank_lines", {{"n", run}}),
                       at < text.kinds.size() ? text.kinds[at] : 0);
            i += run;
            continue;
        }
        // Writes a blank run too short to be folded, or the single non-blank line when run is 0;
        // the minimum of 1 keeps the loop moving.
        for (std::size_t end = i + std::max<std::size_t>(run, 1); i < end; ++i) {
            start_line(lines[i].from);
            mark_line(text, lines[i].from, lines[i].to, out);
        }
    }
    return out;
}

std::vector<StyledText> styled_statements(const Proposal& proposal) {
    std::vector<StyledText> out;
    if (proposal.change.kind == ProposalKind::Redis) {
        for (const auto& command : proposal.change.redis) {
            std::string line;
            for (const auto& argument : command) {
                if (!line.empty()) line += ' ';
                // Arguments are quoted one by one before they are joined with spaces.
                line += visible_text(db::redis::quote_arg(argument));
            }
            StyledText plain;
            plain.append(line, 0);
            out.push_back(mark_blank_runs(plain));
        }
        return out;
    }
    // SQL is coloured as its engine reads it: a comment the server ends early must not look
    // as if it hid what follows.
    const auto dialect = proposal.change.kind == ProposalKind::Sql
                             ? storage::dialect_of_kind(proposal.engine)
                             : std::nullopt;
    for (const auto& text : proposal.change.texts) {
        std::vector<std::uint8_t> kinds;
        if (dialect) {
            for (const auto kind : db::sql_split::read_as(*dialect, text))
                kinds.push_back(static_cast<std::uint8_t>(kind));
        }
        // Without a dialect the kinds stay empty and the text goes through uncoloured.
        out.push_back(mark_blank_runs(visible_text(text, kinds)));
    }
    return out;
}

std::vector<std::string> display_statements(const Proposal& proposal) {
    std::vector<std::string> out;
    for (auto& styled : styled_statements(proposal)) out.push_back(std::move(styled.text));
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
            // One schema statement is enough: these engines commit implicitly around most of them,
            // so the batch is not a single transaction.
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
    // Four line feeds make five lines.
    if (std::count(reason.begin(), reason.end(), '\n') >= 4) return true;
    std::size_t characters = 0;
    for (std::size_t pos = 0; pos < reason.size();) {
        const auto length = lib::utf8_character_length(reason.substr(pos));
        // Steps over a byte that starts no readable character, so the loop always ends. 240
        // characters are still short, 241 are long.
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
    // The separator is a middle dot, as in "shop · orders"; without a database the connection name
    // stands alone.
    if (proposal.database) text += " \xC2\xB7 " + visible_text(*proposal.database);
    return text;
}

}  // namespace velmo::ui::approval

#pragma once

// What the approval window decides, without a window: the pending proposals it shows, the one on
// screen, navigation, and the decisions. A decision always names the proposal that is on screen
// by its id, so a list that shifts (another proposal expired or was decided) never turns a click
// into a decision on a proposal the user did not see.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mcp/proposals/proposal.h"
#include "ui/approval/visible_text.h"

namespace velmo::ui::approval {

using mcp::proposals::Proposal;

struct ProposalSource {
    std::function<std::vector<Proposal>()> pending;
    // id, approve, note
    std::function<void(std::uint64_t, bool, std::optional<std::string>)> decide;
};

class ApprovalModel {
  public:
    explicit ApprovalModel(ProposalSource source);

    // Re-reads the pending list. The proposal on screen stays on screen while it is pending;
    // otherwise the one at its position (clamped) is shown. True when the shown id changed.
    bool reload();

    bool empty() const { return pending_.empty(); }
    std::size_t count() const { return pending_.size(); }
    std::size_t index() const { return index_; }
    const Proposal* current() const;
    std::uint64_t shown_id() const { return shown_id_; }

    // -1 or +1, wrapping; collapses the reason. Nothing with fewer than two proposals.
    void step(int delta);
    void toggle_reason() { reason_expanded_ = !reason_expanded_; }
    bool reason_expanded() const { return reason_expanded_; }
    bool note_shown() const { return note_shown_; }

    // Approval waits until the shown proposal has been on screen, in a window that has the
    // focus, for a moment: the view arms it after its delay and disarms it when the window
    // loses the focus; every change of the shown proposal disarms it.
    void arm() { armed_ = true; }
    void disarm() { armed_ = false; }
    bool armed() const { return armed_; }

    // Each decides the shown proposal by its id; false when nothing was decided. Approval needs
    // the model armed.
    bool approve();
    // Shows the note field, or, when it is shown, rejects with `note`.
    bool reject_clicked(const std::string& note);
    bool submit_rejection(const std::string& note);

  private:
    void show_index(std::size_t index);
    void after_decision();

    ProposalSource source_;
    std::vector<Proposal> pending_;
    std::size_t index_ = 0;
    std::uint64_t shown_id_ = 0;
    bool reason_expanded_ = false;
    bool note_shown_ = false;
    bool armed_ = false;
};

// Rendering helpers, each a pure function of a proposal.
enum class ProposalWarning : std::uint8_t { None, Dangerous, Schema };
ProposalWarning proposal_warning(const Proposal& proposal);

// "09:59": minutes and seconds left of the proposal's 600 s at `now`.
std::string remaining_time(std::chrono::system_clock::time_point created_at,
                           std::chrono::system_clock::time_point now);
// "2 / 3"
std::string position_text(std::size_t index, std::size_t count);

// The statements as the body shows them, each in visible form, with long runs of blanks and of
// blank lines as markers.
std::vector<std::string> display_statements(const Proposal& proposal);
// The same with each byte's kind: for SQL, what the proposal's engine reads there (comment,
// string, quoted name or code); 0 throughout for other kinds of change.
std::vector<StyledText> styled_statements(const Proposal& proposal);
// Runs of kLongBlankRun or more blanks within a line become "⋯ 400 blanks ⋯", runs of
// kBlankLineRun or more blank lines one line "⋯ 60 blank lines ⋯"; a "⋯" of the text itself shows
// as <U+22EF>, so no marker can be faked.
inline constexpr std::size_t kLongBlankRun = 16;
inline constexpr std::size_t kBlankLineRun = 3;
std::string mark_blank_runs(std::string_view text);
// The same keeping the bytes' kinds; a marker takes the kind of the first blank it stands for.
StyledText mark_blank_runs(const StyledText& text);

// The transaction note of an SQL proposal of two or more statements, already translated.
std::optional<std::string> transaction_note(const Proposal& proposal);

// Five or more lines, or 241 or more characters.
bool reason_is_long(std::string_view reason);

// "Claude requests a data change", and the connection line "name · database".
std::string request_line(const Proposal& proposal);
std::string target_text(const Proposal& proposal);

}  // namespace velmo::ui::approval

#pragma once

// The approval dialog, a kit dialog over the window it opens in: one pending AI change at a
// time, with who asks, where, how long it has left, the statements in visible form, the reason,
// and "Approve and run" or "Reject" with an optional note. At most one exists; it closes itself
// when nothing is pending any more.

#include <QPointer>
#include <QTimer>

#include "ui/approval/approval_model.h"
#include "ui/kit/dialog.h"

class QLabel;
class QLineEdit;
class QWidget;

namespace velmo::ui::kit {
class BodyScroll;
class Button;
class CopyButton;
}  // namespace velmo::ui::kit
namespace velmo::ui::brand {
class EngineIcon;
}
namespace velmo::ui::statement_dialog {
class StatementPreview;
}

namespace velmo::ui::approval {

class ApprovalDialog : public kit::Dialog {
    Q_OBJECT

  public:
    // Opens the dialog in `window`, or brings the open one up to date; nothing when no proposal
    // is pending.
    static ApprovalDialog* open_in(QWidget* window, ProposalSource source);
    // The open dialog, if any.
    static ApprovalDialog* find_open();

    // Re-reads the list and redraws. When nothing is pending it closes, unless the focus has
    // gone elsewhere in the window (another dialog over it, a part of its header): it then shows
    // that nothing waits and closes at a later refresh.
    void refresh();
    ApprovalModel& model() { return model_; }

    // How long a proposal must have been on screen, in a window that has the focus, before a
    // click or a key can approve it: a press meant for the editor, begun before the window came
    // up or while another window had the focus, never approves.
    static constexpr int kArmDelayMs = 700;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void fit_to_screen(bool first_show) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    ApprovalDialog(QWidget* window, ProposalSource source);
    void build();
    bool may_close() const;
    void render();
    // Gives the body the height its texts need at the dialog's width, as far as the screen has
    // room, and grows the dialog to hold it; what the screen cannot hold scrolls.
    void fit_body();
    void after_change(bool shown_changed);
    // Disarms, and starts the arm delay again when the window is shown and has the focus.
    void restart_arming();
    void approve_clicked();
    void reject_clicked();
    void submit_rejection();
    bool handle_key(QKeyEvent* event);

    ApprovalModel model_;
    QTimer ticker_;
    QTimer arm_timer_;

    QLabel* request_ = nullptr;
    brand::EngineIcon* engine_ = nullptr;
    QLabel* target_ = nullptr;
    kit::CopyButton* target_copy_ = nullptr;
    QLabel* remaining_ = nullptr;
    QWidget* navigation_ = nullptr;
    kit::Button* prev_ = nullptr;
    QLabel* position_ = nullptr;
    kit::Button* next_ = nullptr;
    QWidget* body_ = nullptr;
    kit::BodyScroll* body_scroll_ = nullptr;
    // The note's field just came up and is scrolled into view at the next settled layout.
    bool reveal_note_ = false;
    QLabel* empty_ = nullptr;
    QWidget* proposal_ = nullptr;
    QLabel* warning_ = nullptr;
    statement_dialog::StatementPreview* statements_ = nullptr;
    QLabel* redis_db_ = nullptr;
    QLabel* transaction_ = nullptr;
    QLabel* reason_ = nullptr;
    kit::Button* reason_toggle_ = nullptr;
    QLineEdit* note_ = nullptr;
    QWidget* footer_ = nullptr;
    kit::Button* reject_ = nullptr;
    kit::Button* approve_ = nullptr;
};

}  // namespace velmo::ui::approval

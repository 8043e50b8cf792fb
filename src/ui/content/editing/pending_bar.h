#pragma once

// The bar that shows while staged changes wait: how many, and Preview SQL…, Discard and the
// primary button. Owners build a `PendingBar` description each time their changes move and hand it
// to `PendingBarWidget::show_bar`; the widget keeps no state of its own.

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace velmo::ui::kit::motion {
class Animated;
}

namespace velmo::ui::content::editing {

using BarHandler = std::function<void()>;

struct PendingBar {
    std::string summary;
    std::string primary_label;
    // The text key of the primary button's tooltip, which is followed by the commit key.
    std::string primary_tip_key;
    std::optional<std::string> busy_text;
    std::optional<std::string> disabled_reason;
    std::string id_prefix;
    BarHandler on_preview;
    BarHandler on_discard;
    BarHandler on_commit;

    PendingBar busy(bool flag, std::string text) &&;
    PendingBar with_summary(std::string text) &&;
    PendingBar with_disabled_reason(std::optional<std::string> reason) &&;
    PendingBar with_preview(BarHandler handler) &&;
    PendingBar with_discard(BarHandler handler) &&;
    PendingBar with_commit(BarHandler handler) &&;

    // The primary button's tooltip with the commit key as now bound.
    std::string primary_tooltip() const;
};

// "n unsaved change(s)" with Commit.
PendingBar uncommitted_summary(std::string id_prefix, std::size_t count);
// "n change(s) not yet executed" with Run….
PendingBar not_run_summary(std::string id_prefix, std::size_t count);
std::string discard_tooltip();

// The drawn bar; object names are the id prefix, a hyphen and "pending-bar", "preview-sql",
// "discard" and "primary". Each time it appears it fades in and rises into place, under the
// motion id made of the prefix, a hyphen and "pending-appear".
class PendingBarWidget : public QWidget {
    Q_OBJECT

  public:
    explicit PendingBarWidget(QWidget* parent = nullptr);

    // Shows the description, or hides the bar when `bar` is empty.
    void show_bar(std::optional<PendingBar> bar);

    QLabel* summary_label() const { return summary_; }
    QPushButton* preview_button() const { return preview_; }
    QPushButton* discard_button() const { return discard_; }
    QPushButton* primary_button() const { return primary_; }
    kit::motion::Animated* appear() const { return appear_; }

  private:
    void restyle();
    void show_tooltips();

    QWidget* body_;
    QHBoxLayout* group_;  // the dot and the summary
    QWidget* dot_;
    QWidget* divider_;
    kit::motion::Animated* appear_;
    QLabel* summary_;
    QPushButton* preview_;
    QPushButton* discard_;
    QPushButton* primary_;
    PendingBar shown_;
};

}  // namespace velmo::ui::content::editing

#include "ui/content/editing/pending_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "lib/i18n.h"
#include "ui/kit/panel_motion.h"
#include "ui/kit/theme.h"
#include "ui/shortcuts/keymap/keystroke.h"

namespace velmo::ui::content::editing {

namespace {

using lib::i18n::t;

std::string with_keystroke(const std::string& text, std::string_view keystroke) {
    return text + " (" + shortcuts::keymap::display_keystroke(keystroke) + ")";
}

PendingBar summary_bar(std::string id_prefix, std::size_t count, std::string_view one,
                       std::string_view other, std::string_view label, std::string_view tip) {
    PendingBar bar;
    bar.summary = t(count == 1 ? one : other, {{"n", count}});
    bar.primary_label = t(label);
    bar.primary_tooltip = with_keystroke(t(tip), "secondary-s");
    bar.id_prefix = std::move(id_prefix);
    return bar;
}

QString qtext(const std::string& text) {
    return QString::fromStdString(text);
}

// It floats over the grid's rows: an opaque rounded box keeps its text readable. The box is
// inside the appear motion so that it fades with its buttons.
class BarBody : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto& theme = kit::Theme::global();
        painter.setPen(QPen(theme.color("border"), 1));
        painter.setBrush(theme.color("background"));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

}  // namespace

PendingBar PendingBar::busy(bool flag, std::string text) && {
    busy_text = flag ? std::optional(std::move(text)) : std::nullopt;
    return std::move(*this);
}
PendingBar PendingBar::with_summary(std::string text) && {
    summary = std::move(text);
    return std::move(*this);
}
PendingBar PendingBar::with_disabled_reason(std::optional<std::string> reason) && {
    disabled_reason = std::move(reason);
    return std::move(*this);
}
PendingBar PendingBar::with_preview(BarHandler handler) && {
    on_preview = std::move(handler);
    return std::move(*this);
}
PendingBar PendingBar::with_discard(BarHandler handler) && {
    on_discard = std::move(handler);
    return std::move(*this);
}
PendingBar PendingBar::with_commit(BarHandler handler) && {
    on_commit = std::move(handler);
    return std::move(*this);
}

PendingBar uncommitted_summary(std::string id_prefix, std::size_t count) {
    return summary_bar(std::move(id_prefix), count, "table.pending.uncommitted_one",
                       "table.pending.uncommitted_other", "table.pending.commit",
                       "table.pending.commit_tip");
}

PendingBar not_run_summary(std::string id_prefix, std::size_t count) {
    return summary_bar(std::move(id_prefix), count, "table.pending.not_run_one",
                       "table.pending.not_run_other", "table.pending.run", "table.pending.run_tip");
}

std::string discard_tooltip() {
    return with_keystroke(t("table.pending.discard_tip"), "secondary-shift-backspace");
}

PendingBarWidget::PendingBarWidget(QWidget* parent) : QWidget(parent) {
    auto* body = new BarBody(this);
    summary_ = new QLabel(body);
    preview_ = new QPushButton(body);
    discard_ = new QPushButton(body);
    primary_ = new QPushButton(body);
    auto* layout = new QHBoxLayout(body);
    layout->setContentsMargins(12, 4, 4, 4);
    layout->setSpacing(4);
    auto* dot = new QLabel(QStringLiteral("●"), body);
    dot->setStyleSheet(QStringLiteral("color: palette(highlight);"));
    layout->addWidget(dot);
    layout->addWidget(summary_);
    auto* divider = new QFrame(body);
    divider->setFrameShape(QFrame::VLine);
    layout->addWidget(divider);
    layout->addWidget(preview_);
    layout->addWidget(discard_);
    layout->addWidget(primary_);
    appear_ = kit::motion::animated(QStringLiteral("pending-appear"),
                                    kit::motion::EnterFrom::Bottom, body, this);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(appear_);
    primary_->setDefault(true);
    connect(preview_, &QPushButton::clicked, this, [this] {
        if (shown_.on_preview) shown_.on_preview();
    });
    connect(discard_, &QPushButton::clicked, this, [this] {
        if (shown_.on_discard) shown_.on_discard();
    });
    connect(primary_, &QPushButton::clicked, this, [this] {
        if (shown_.on_commit) shown_.on_commit();
    });
    hide();
}

void PendingBarWidget::show_bar(std::optional<PendingBar> bar) {
    if (!bar) {
        shown_ = {};
        hide();
        return;
    }
    shown_ = std::move(*bar);
    const QString prefix = qtext(shown_.id_prefix) + QLatin1Char('-');
    setObjectName(prefix + QStringLiteral("pending-bar"));
    preview_->setObjectName(prefix + QStringLiteral("preview-sql"));
    discard_->setObjectName(prefix + QStringLiteral("discard"));
    primary_->setObjectName(prefix + QStringLiteral("primary"));
    appear_->set_id(prefix + QStringLiteral("pending-appear"));
    const bool busy = shown_.busy_text.has_value();
    summary_->setText(qtext(busy ? *shown_.busy_text : shown_.summary));

    preview_->setText(qtext(t("table.pending.preview_sql")));
    preview_->setVisible(bool(shown_.on_preview));
    preview_->setEnabled(!busy);

    discard_->setText(qtext(t("table.pending.discard")));
    discard_->setToolTip(qtext(discard_tooltip()));
    discard_->setVisible(bool(shown_.on_discard));
    discard_->setEnabled(!busy);

    primary_->setText(qtext(shown_.primary_label));
    primary_->setToolTip(qtext(shown_.disabled_reason.value_or(shown_.primary_tooltip)));
    primary_->setVisible(bool(shown_.on_commit));
    primary_->setEnabled(!busy && !shown_.disabled_reason);
    // The texts just set may change the box's size: the owner places the bar by it at once.
    appear_->updateGeometry();
    show();
    raise();
}

}  // namespace velmo::ui::content::editing

#include "ui/approval/approval_dialog.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "lib/i18n.h"
#include "ui/approval/visible_text.h"
#include "ui/brand/engine_icon.h"
#include "ui/kit/body_scroll.h"
#include "ui/kit/button.h"
#include "ui/kit/copy.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/sql_view/sql_view.h"
#include "ui/statement_dialog/statement_preview.h"

namespace velmo::ui::approval {
namespace {

QPointer<ApprovalDialog>& open_dialog() {
    static QPointer<ApprovalDialog> dialog;
    return dialog;
}

QString tr_key(std::string_view key) {
    return QString::fromStdString(lib::i18n::t(key));
}

QLabel* label(const char* id, QWidget* parent, bool wrap = true) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(id));
    l->setWordWrap(wrap);
    l->setTextFormat(Qt::PlainText);
    return l;
}

void set_colour(QLabel* label, std::string_view key) {
    label->setStyleSheet(QStringLiteral("color: %1;").arg(kit::Theme::global().color(key).name()));
}

bool is_enter(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// The approval key: Enter with the Super (Windows) key alone. Ctrl+Enter runs statements in the
// editor, so it never approves here.
bool is_approval_key(const QKeyEvent* event) {
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return is_enter(event) && modifiers == Qt::MetaModifier;
}

}  // namespace

ApprovalDialog* ApprovalDialog::find_open() {
    ApprovalDialog* dialog = open_dialog().data();
    return dialog && !dialog->is_closing() ? dialog : nullptr;
}

ApprovalDialog* ApprovalDialog::open_in(QWidget* window, ProposalSource source) {
    if (auto* dialog = find_open()) {
        dialog->refresh();
        return dialog;
    }
    if (!source.pending || source.pending().empty()) return nullptr;
    auto* dialog = new ApprovalDialog(window, std::move(source));
    open_dialog() = dialog;
    dialog->open();
    // Focus goes to the body, but nothing approves until the arm delay has passed.
    QTimer::singleShot(0, dialog, [dialog] { dialog->body_->setFocus(Qt::OtherFocusReason); });
    return dialog;
}

ApprovalDialog::ApprovalDialog(QWidget* window, ProposalSource source)
    : kit::Dialog(window), model_(std::move(source)) {
    setObjectName(QStringLiteral("ai-approval"));
    if (!window) setWindowModality(Qt::ApplicationModal);
    setFixedWidth(704);
    build();
    // The kit's own confirmation refuses with the shown note and keeps the dialog open.
    set_confirm_handler([this] {
        submit_rejection();
        return false;
    });
    ticker_.setInterval(1000);
    connect(&ticker_, &QTimer::timeout, this, [this] { refresh(); });
    ticker_.start();
    arm_timer_.setSingleShot(true);
    connect(&arm_timer_, &QTimer::timeout, this, [this] {
        if (!isVisible() || !isActiveWindow()) return;
        model_.arm();
        render();
    });
    after_change(true);
}

void ApprovalDialog::build() {
    // Header, the kit dialog's title area: who asks, where, how long is left, the navigation.
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("ai-approval-header"));
    auto* header_column = new QVBoxLayout(header);
    header_column->setContentsMargins(0, 0, 0, 0);
    header_column->setSpacing(kit::rem_px(0.5));
    request_ = label("ai-approval-request", header);
    QFont bold = request_->font();
    bold.setBold(true);
    request_->setFont(bold);
    header_column->addWidget(request_);
    auto* header_row = new QHBoxLayout();
    engine_ = new brand::EngineIcon(storage::DbKind::Sqlite, 1.25, header);
    header_row->addWidget(engine_);
    target_ = label("ai-approval-db", header, false);
    // The connection and database, in full with a copy button once the pointer rests on them.
    target_copy_ = kit::copy_button(std::string("ai-approval-db"), target_, QString(), header);
    header_row->addWidget(target_copy_, 1);
    remaining_ = label("ai-approval-remaining", header, false);
    set_colour(remaining_, "muted.foreground");
    header_row->addWidget(remaining_);
    navigation_ = new QWidget(header);
    auto* nav = new QHBoxLayout(navigation_);
    nav->setContentsMargins(0, 0, 0, 0);
    prev_ = new kit::Button(kit::ButtonStyle::Ghost, QString(), navigation_);
    prev_->setObjectName(QStringLiteral("ai-approval-prev"));
    prev_->set_icon_path(QStringLiteral("icons/chevron-left.svg"));
    prev_->set_size(kit::ButtonSize::Small);
    position_ = label("ai-approval-position", navigation_, false);
    next_ = new kit::Button(kit::ButtonStyle::Ghost, QString(), navigation_);
    next_->setObjectName(QStringLiteral("ai-approval-next"));
    next_->set_icon_path(QStringLiteral("icons/chevron-right.svg"));
    next_->set_size(kit::ButtonSize::Small);
    nav->addWidget(prev_);
    nav->addWidget(position_);
    nav->addWidget(next_);
    header_row->addWidget(navigation_);
    header_column->addLayout(header_row);
    set_title_area(header);
    connect(prev_, &QAbstractButton::clicked, this, [this] {
        model_.step(-1);
        after_change(true);
    });
    connect(next_, &QAbstractButton::clicked, this, [this] {
        model_.step(+1);
        after_change(true);
    });

    // Body: the proposal itself.
    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("ai-approval-body"));
    // Holds the focus when the dialog opens and after a click, so a key reaches the dialog and
    // not a decision; no Tab stop, as it shows nothing of the focus.
    body_->setFocusPolicy(Qt::ClickFocus);
    body_->installEventFilter(this);
    auto* body = new QVBoxLayout(body_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(kit::rem_px(0.5));
    empty_ = label("ai-approval-empty", body_);
    empty_->setText(tr_key("ai_approval.empty"));
    set_colour(empty_, "muted.foreground");
    body->addWidget(empty_);
    proposal_ = new QWidget(body_);
    auto* parts = new QVBoxLayout(proposal_);
    parts->setContentsMargins(0, 0, 0, 0);
    parts->setSpacing(kit::rem_px(0.5));
    warning_ = label("ai-approval-warning", proposal_);
    parts->addWidget(warning_);
    statements_ =
        new statement_dialog::StatementPreview(QStringLiteral("ai-approval-statements"), proposal_);
    // The read-only editor takes the focus when clicked and would swallow Enter.
    statements_->view()->editor()->installEventFilter(this);
    parts->addWidget(statements_);
    redis_db_ = label("ai-approval-redis-db", proposal_);
    parts->addWidget(redis_db_);
    transaction_ = label("ai-approval-transaction", proposal_);
    set_colour(transaction_, "muted.foreground");
    parts->addWidget(transaction_);
    auto* reason_frame = new QFrame(proposal_);
    reason_frame->setObjectName(QStringLiteral("ai-approval-reason"));
    reason_frame->setFrameShape(QFrame::StyledPanel);
    auto* reason_box = new QVBoxLayout(reason_frame);
    auto* reason_label = label("ai-approval-reason-label", reason_frame);
    reason_label->setText(tr_key("ai_approval.reason_label"));
    set_colour(reason_label, "muted.foreground");
    reason_box->addWidget(reason_label);
    reason_ = label("ai-approval-reason-text-body", reason_frame);
    reason_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    reason_box->addWidget(reason_);
    reason_toggle_ = new kit::Button(kit::ButtonStyle::Ghost, QString(), reason_frame);
    reason_toggle_->setObjectName(QStringLiteral("ai-approval-reason-toggle"));
    reason_toggle_->set_size(kit::ButtonSize::Small);
    reason_box->addWidget(reason_toggle_, 0, Qt::AlignLeft);
    connect(reason_toggle_, &QAbstractButton::clicked, this, [this] {
        model_.toggle_reason();
        render();
    });
    parts->addWidget(reason_frame);
    note_ = new QLineEdit(proposal_);
    note_->setObjectName(QStringLiteral("ai-approval-note"));
    note_->setPlaceholderText(tr_key("ai_approval.reject_note_placeholder"));
    note_->installEventFilter(this);
    parts->addWidget(note_);
    body->addWidget(proposal_);
    // A body taller than the screen scrolls, so the decisions below it stay in reach.
    body_scroll_ = new kit::BodyScroll(this);
    body_scroll_->setObjectName(QStringLiteral("ai-approval-body-scroll"));
    body_scroll_->setSizePolicy(body_->sizePolicy());
    // As wide as the dialog, as when it sat in it: an unbroken word does not widen it.
    body_->setMinimumWidth(1);
    body_scroll_->hold(body_);
    add_body(body_scroll_);

    // Footer: the two decisions.
    footer_ = new QWidget(this);
    footer_->setObjectName(QStringLiteral("ai-approval-footer"));
    footer_->setFocusPolicy(Qt::ClickFocus);
    footer_->installEventFilter(this);
    auto* footer = new QHBoxLayout(footer_);
    footer->setContentsMargins(0, 0, 0, 0);
    footer->addStretch(1);
    reject_ = new kit::Button(kit::ButtonStyle::Secondary, tr_key("ai_approval.reject"), footer_);
    reject_->setObjectName(QStringLiteral("ai-approval-reject"));
    reject_->setAutoDefault(false);
    approve_ = new kit::Button(kit::ButtonStyle::Primary, tr_key("ai_approval.approve"), footer_);
    approve_->setObjectName(QStringLiteral("ai-approval-approve"));
    approve_->set_icon_path(QStringLiteral("icons/play.svg"));
    approve_->setAutoDefault(false);
    footer->addWidget(reject_);
    footer->addWidget(approve_);
    // The two decisions stand in for the kit's own buttons.
    set_show_cancel(false);
    confirm_button()->hide();
    set_footer_status(footer_);
    connect(reject_, &QAbstractButton::clicked, this, [this] { reject_clicked(); });
    connect(approve_, &QAbstractButton::clicked, this, [this] { approve_clicked(); });
}

void ApprovalDialog::restart_arming() {
    model_.disarm();
    arm_timer_.stop();
    if (isVisible() && isActiveWindow()) arm_timer_.start(kArmDelayMs);
}

void ApprovalDialog::after_change(bool shown_changed) {
    // A proposal that just came on screen cannot be approved by a press meant for something else.
    if (shown_changed) restart_arming();
    render();
}

// A window's layout gives it the least size of its parts, not the height its wrapped texts need
// at its width: after a text size change, or a warning that now wraps, the reason would be
// squeezed to a sliver.
void ApprovalDialog::fit_to_screen(bool first_show) {
    if (first_show) layout()->activate();
    fit_body();
}

void ApprovalDialog::fit_body() {
    const QScreen* shown_on = shown_screen();
    const int room = shown_on ? shown_on->availableGeometry().height() : QWIDGETSIZE_MAX;
    const auto total = [this] {
        return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                             : layout()->totalSizeHint().height();
    };
    // The body's width from the dialog's, as the scroll area is not laid out before the first show.
    const int inner = body_width();
    const int body =
        body_->hasHeightForWidth() ? body_->heightForWidth(inner) : body_->sizeHint().height();
    const bool settled = body_scroll_->fit(total(), body, room);
    if (!settled) layout()->invalidate();
    grow_to(total());
    // Once the body is laid out at its final width, the field the typing goes to is in view.
    if (settled && reveal_note_) {
        reveal_note_ = false;
        body_scroll_->ensureWidgetVisible(note_);
    }
}

void ApprovalDialog::changeEvent(QEvent* event) {
    kit::Dialog::changeEvent(event);
    if (event->type() != QEvent::ActivationChange) return;
    restart_arming();
    render();
}

void ApprovalDialog::showEvent(QShowEvent* event) {
    kit::Dialog::showEvent(event);
    restart_arming();
    render();
}

void ApprovalDialog::hideEvent(QHideEvent* event) {
    kit::Dialog::hideEvent(event);
    model_.disarm();
    arm_timer_.stop();
}

bool ApprovalDialog::may_close() const {
    const QWidget* focus = QApplication::focusWidget();
    if (!focus || focus == this) return true;
    for (const QWidget* part : {body_, footer_})
        if (focus == part || part->isAncestorOf(focus)) return true;
    // Focus in another part of the window that hosts the dialog, or of a dialog over it, is the
    // user at work there: the dialog is not pulled away from under it.
    const QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
    for (const QWidget* w = focus; w; w = w->parentWidget())
        if (w == host || w == this) return false;
    return true;
}

void ApprovalDialog::refresh() {
    const bool changed = model_.reload();
    if (model_.empty()) {
        if (may_close()) {
            ticker_.stop();
            cancel();
        }
        render();
        return;
    }
    // A decision already brought the next proposal on screen disarmed; it arms after its own delay.
    after_change(changed || (!model_.armed() && !arm_timer_.isActive()));
}

void ApprovalDialog::render() {
    const Proposal* p = model_.current();
    const bool shown = p != nullptr;
    request_->setVisible(shown);
    target_copy_->setVisible(shown);
    engine_->setVisible(shown);
    remaining_->setVisible(shown);
    navigation_->setVisible(shown && model_.count() > 1);
    empty_->setVisible(!shown);
    proposal_->setVisible(shown);
    footer_->setVisible(shown);
    if (!shown) return;

    request_->setText(QString::fromStdString(request_line(*p)));
    target_->setText(QString::fromStdString(target_text(*p)));
    target_copy_->set_text(target_->text());
    engine_->set_kind(p->engine);
    remaining_->setText(QString::fromStdString(
        lib::i18n::t("ai_approval.remaining",
                     {{"time", remaining_time(p->created_at, std::chrono::system_clock::now())}})));
    position_->setText(QString::fromStdString(position_text(model_.index(), model_.count())));

    switch (proposal_warning(*p)) {
        case ProposalWarning::Dangerous:
            warning_->setText(tr_key("ai_approval.dangerous"));
            set_colour(warning_, "danger.background");
            warning_->show();
            break;
        case ProposalWarning::Schema:
            warning_->setText(tr_key("ai_approval.schema"));
            set_colour(warning_, "warning.background");
            warning_->show();
            break;
        case ProposalWarning::None:
            warning_->hide();
            break;
    }
    QStringList statements;
    std::vector<std::vector<std::uint8_t>> kinds;
    for (auto& s : styled_statements(*p)) {
        statements << QString::fromStdString(s.text);
        kinds.push_back(std::move(s.kinds));
    }
    if (p->change.kind == mcp::proposals::ProposalKind::Sql)
        statements_->set_statements(statements, kinds);
    else
        statements_->set_statements(statements);
    const bool redis_db = p->change.kind == mcp::proposals::ProposalKind::Redis && p->database;
    redis_db_->setVisible(redis_db);
    if (redis_db)
        redis_db_->setText(QString::fromStdString(
            lib::i18n::t("ai_approval.redis_db", {{"n", visible_text(*p->database)}})));
    const auto note = transaction_note(*p);
    transaction_->setVisible(note.has_value());
    if (note) transaction_->setText(QString::fromStdString(*note));

    reason_->setText(QString::fromStdString(visible_text(p->reason)));
    const bool long_reason = reason_is_long(p->reason);
    reason_toggle_->setVisible(long_reason);
    reason_toggle_->setText(tr_key(model_.reason_expanded() ? "ai_approval.reason_collapse"
                                                            : "ai_approval.reason_expand"));
    reason_->setMaximumHeight(long_reason && !model_.reason_expanded() ? kit::rem_px(6)
                                                                       : QWIDGETSIZE_MAX);
    note_->setVisible(model_.note_shown());
    approve_->set_button_style(p->dangerous ? kit::ButtonStyle::Danger : kit::ButtonStyle::Primary);
    approve_->setEnabled(model_.armed());
}

void ApprovalDialog::approve_clicked() {
    if (!model_.approve()) return;
    note_->clear();
    refresh();
}

void ApprovalDialog::reject_clicked() {
    const bool was_shown = model_.note_shown();
    model_.reject_clicked(note_->text().toStdString());
    if (!was_shown && model_.note_shown()) {
        reveal_note_ = true;
        render();
        QTimer::singleShot(0, note_, [note = note_] { note->setFocus(Qt::OtherFocusReason); });
        return;
    }
    note_->clear();
    refresh();
}

void ApprovalDialog::submit_rejection() {
    if (!model_.submit_rejection(note_->text().toStdString())) return;
    note_->clear();
    refresh();
}

bool ApprovalDialog::handle_key(QKeyEvent* event) {
    if (is_approval_key(event)) {
        // A repeat belongs to a press that may have begun before the window came up.
        if (!event->isAutoRepeat() && model_.approve()) {
            note_->clear();
            refresh();
        }
        return true;  // never falls through to a default button
    }
    // Any other Enter is the dialog's confirmation: it refuses with the shown note, and decides
    // nothing while the note is hidden.
    if (is_enter(event)) {
        confirm();
        return true;
    }
    if (model_.note_shown()) return false;
    if (event->key() == Qt::Key_Left) {
        model_.step(-1);
        after_change(true);
        return true;
    }
    if (event->key() == Qt::Key_Right) {
        model_.step(+1);
        after_change(true);
        return true;
    }
    return false;
}

bool ApprovalDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == note_) {
            if (is_approval_key(key)) return handle_key(key);
            if (is_enter(key)) {
                submit_rejection();
                return true;
            }
            return false;
        }
        if (watched == body_ || watched == footer_) return handle_key(key);
        if (watched == statements_->view()->editor() && is_enter(key)) return handle_key(key);
    }
    return kit::Dialog::eventFilter(watched, event);
}

void ApprovalDialog::keyPressEvent(QKeyEvent* event) {
    if (handle_key(event)) return;
    kit::Dialog::keyPressEvent(event);
}

}  // namespace velmo::ui::approval

/*
 * Builds a status bar's state from a stored connection and shows it in a widget that keeps itself
 * up to date. status_bar_for makes the value; apply writes it into the child widgets and keeps it
 * in state_, from which language changes and AI activity signals later refresh the texts. The
 * activity source and the approval opener are process-wide functions set from outside. The source
 * has to be set before bars that rely on it are built: without it they get no connection id, and
 * later activity signals pass them by.
 */
#include "ui/connection_status/status_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <utility>

#include "storage/connection_record.h"
#include "ui/kit/ai_tag.h"
#include "ui/kit/card.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/text_color_sheet.h"
#include "ui/kit/theme.h"

namespace velmo::ui::connection_status {
namespace {

// A function-local static exists from the first call on, whoever makes it, and the reference lets
// the setter replace the function in place. It is empty until set, so it is tested before each
// call.
std::function<void(QWidget*)>& approval_opener() {
    static std::function<void(QWidget*)> opener;
    return opener;
}

std::function<AiActivity(const std::string&)>& activity_source() {
    static std::function<AiActivity(const std::string&)> source;
    return source;
}

}  // namespace

AiActivityNotifier& AiActivityNotifier::global() {
    static AiActivityNotifier notifier;
    return notifier;
}

void set_ai_activity_source(std::function<AiActivity(const std::string& connection_id)> source) {
    activity_source() = std::move(source);
}

void notify_ai_activity_changed() {
    emit AiActivityNotifier::global().changed();
}

void set_approval_window_opener(std::function<void(QWidget* window)> opener) {
    approval_opener() = std::move(opener);
}

ConnectionStatusBar status_bar_for(
    const storage::StoredConnectionConfig* record, bool session_open,
    std::optional<ConnectionSecurity> security,
    const std::function<AiActivity(const std::string& connection_id)>& ai_activity) {
    ConnectionStatusBar bar;
    bar.security = std::move(security);
    // Without a record the security is the one field filled; login, AI tag and tunnel flag keep
    // their defaults.
    if (!record) return bar;
    // A closed session, an empty user or a record with a path leaves the login absent, which hides
    // the login item.
    if (session_open && !record->user.empty() && !record->path)
        bar.login = record->user + "@" + record->host;
    // A function passed by the caller wins over the process-wide one. Both operands are lvalues of
    // the same function type, so this binds a reference and copies nothing.
    const auto& source = ai_activity ? ai_activity : activity_source();
    if (record->ai_access != storage::AiAccess::Off && source) {
        const AiActivity activity = source(record->id);
        bar.ai_busy = activity.busy;
        bar.ai_pending = activity.pending;
        // The id marks bars that read the process-wide source. A bar fed by its caller's own
        // function gets none, so refresh_ai_tag skips it and its tag changes when a new state is
        // applied.
        if (!ai_activity) bar.ai_connection_id = record->id;
    }
    bar.via_ssh_tunnel = record->ssh.has_value();
    return bar;
}

ConnectionStatusBarView::ConnectionStatusBarView(ConnectionStatusBar bar, QWidget* parent)
    : QWidget(parent) {
    setObjectName("connection-status-bar");
    setFixedHeight(kStatusBarHeightPx);
    row_ = new QHBoxLayout(this);

    security_ = new QWidget(this);
    security_->setObjectName("connection-security");
    auto* security_row = new QHBoxLayout(security_);
    security_row->setContentsMargins(0, 0, 0, 0);
    // The empty icon and zero size are placeholders; the apply call at the end of the constructor
    // fills them in through show_security and restyle.
    security_icon_ = new kit::IconLabel({}, "success.background", 0, security_);
    security_text_ = new QLabel(security_);
    security_row->addWidget(security_icon_);
    security_row->addWidget(security_text_);
    security_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row_->addWidget(security_);

    ai_tag_ = kit::ai_tag("sidebar-ai-access-tag", {}, false, true, 0, this);
    ai_tag_->setCursor(Qt::PointingHandCursor);
    ai_tag_->installEventFilter(this);
    row_->addWidget(ai_tag_);
    connect(&AiActivityNotifier::global(), &AiActivityNotifier::changed, this,
            [this] { refresh_ai_tag(); });

    spacer_ = new QWidget(this);
    spacer_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    spacer_->setMinimumWidth(0);
    // The stretch factor gives the spare width to the spacer, which pushes the login and the
    // trailing widgets to the right edge.
    row_->addWidget(spacer_, 1);

    login_item_ = new QWidget(this);
    auto* login_row = new QHBoxLayout(login_item_);
    login_row->setContentsMargins(0, 0, 0, 0);
    login_dot_ = new QWidget(login_item_);
    login_ = new kit::ElidedLabel({}, login_item_);
    login_->setObjectName("connection-login");
    // As wide as the login when there is room, down to nothing when there is not.
    login_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    login_row->addWidget(login_dot_);
    login_row->addWidget(login_, 1);
    login_item_->setMinimumWidth(0);
    login_item_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row_->addWidget(login_item_, 0);

    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] { restyle(); });
    apply(std::move(bar));
}

void ConnectionStatusBarView::apply(ConnectionStatusBar bar) {
    show_security(bar);
    show_ai_tag(bar);

    login_item_->setVisible(bar.login.has_value());
    if (bar.login) {
        const QString login = QString::fromStdString(*bar.login);
        login_->setToolTip(login);
        login_->set_full_text(login);
    }

    // Trailing widgets the new state no longer lists go; the listed ones follow the login in order.
    for (QWidget* old : trailing_)
        if (std::find(bar.trailing.begin(), bar.trailing.end(), old) == bar.trailing.end())
            old->deleteLater();
    // Taking each widget out and adding it again gives the order of the list, also for those
    // already in the row. A change of parent hides a widget, hence the show call. The bar now owns
    // them: an owner drops one by leaving it out of the next state, not by deleting it, because
    // the next apply still uses the pointers in trailing_.
    for (QWidget* widget : bar.trailing) {
        row_->removeWidget(widget);
        widget->setParent(this);
        row_->addWidget(widget);
        widget->show();
    }
    trailing_ = bar.trailing;
    // The move comes after the last read of bar, since it leaves the strings and the list in bar
    // unspecified.
    state_ = std::move(bar);
    restyle();
}

void ConnectionStatusBarView::show_security(const ConnectionStatusBar& bar) {
    // The namespace is spelled out because the member function security_item() hides the free
    // function of that name.
    const auto item = connection_status::security_item(bar.security, bar.via_ssh_tunnel);
    security_->setVisible(item.has_value());
    if (!item) return;
    // The icon is a string_view, which need not end in a null character, so its length is passed
    // along.
    security_icon_->set_icon(
        QString::fromUtf8(item->icon.data(), static_cast<qsizetype>(item->icon.size())));
    security_icon_->set_color_key(std::string(item->color_key));
    security_text_->setText(QString::fromStdString(item->short_text));
    security_->setToolTip(QString::fromStdString(item->long_label));
}

void ConnectionStatusBarView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // state_ holds the facts and not the translated texts, so both parts can be worded again
        // without asking the owner.
        show_security(state_);
        show_ai_tag(state_);
    }
    QWidget::changeEvent(event);
}

void ConnectionStatusBarView::show_ai_tag(const ConnectionStatusBar& bar) {
    // Three cases: an absent value hides the tag, while false and true show it with different
    // tooltips.
    ai_tag_->setVisible(bar.ai_busy.has_value());
    if (bar.ai_busy) {
        const bool busy = *bar.ai_busy;
        ai_tag_->set_state(kit::tr(busy ? "shell.sidebar.ai_access_busy_tooltip"
                                        : "shell.sidebar.ai_access_tooltip"),
                           busy, true, bar.ai_pending);
    }
}

void ConnectionStatusBarView::refresh_ai_tag() {
    // The source is tested again because it can be replaced by an empty function after the bar was
    // built.
    if (!state_.ai_connection_id || !activity_source()) return;
    const AiActivity activity = activity_source()(*state_.ai_connection_id);
    state_.ai_busy = activity.busy;
    state_.ai_pending = activity.pending;
    show_ai_tag(state_);
}

void ConnectionStatusBarView::restyle() {
    // The top margin of one pixel leaves room for the border line that paintEvent draws at y = 0.
    row_->setContentsMargins(kit::rem_px(0.75), 1, kit::rem_px(0.5), 0);
    for (QLayout* row : {static_cast<QLayout*>(row_), security_->layout(), login_item_->layout()})
        row->setSpacing(kit::rem_px(0.25));
    security_icon_->set_size_px(kit::rem_px(kit::icon_size_rem(kit::IconSize::XSmall)));
    login_dot_->setFixedSize(kit::rem_px(0.375), kit::rem_px(0.375));
    // Whole pixels: style sheets drop a fractional font size.
    const int font_px = kit::rem_px(0.75);
    // The bar's own text look; only the security icon takes the item colour.
    security_text_->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                                      .arg(kit::theme_css("muted.foreground"))
                                      .arg(font_px));
    QFont mono(kit::Theme::global().mono_font_family());
    mono.setPixelSize(font_px);
    kit::set_sheet_and_font(
        login_, QStringLiteral("color: %1;").arg(kit::theme_css("muted.foreground")), mono);
    // The radius is half of the dot's 0.375 rem side, which makes it round.
    login_dot_->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                                  .arg(kit::theme_css("success.background"))
                                  .arg(kit::rem(0.375) / 2));
    update();
}

bool ConnectionStatusBarView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ai_tag_ && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The release has to happen inside the tag, so dragging off it before letting go cancels
        // the click.
        if (mouse->button() == Qt::LeftButton &&
            ai_tag_->rect().contains(mouse->position().toPoint()) && approval_opener())
            approval_opener()(window());
        // Releases of other buttons, or without an opener, are swallowed too and do not reach the
        // tag.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ConnectionStatusBarView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(kit::Theme::global().color("border"));
    painter.drawLine(0, 0, width(), 0);
}

ConnectionStatusBarView* render_status_bar(ConnectionStatusBar bar, QWidget* parent) {
    // The parent owns the bar; with a null parent the caller does.
    return new ConnectionStatusBarView(std::move(bar), parent);
}

}  // namespace velmo::ui::connection_status

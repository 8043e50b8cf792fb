/*
 * Builds the three boxes in their constructors and afterwards only swaps the text of their labels.
 * Text comes in through offer(), show_key() and the label that ErrorBox hands out, and clicks
 * leave as signals without arguments. The boxes keep neither the address nor the host key, so the
 * listener must hold on to what it passed in. The frame colours and radius are read from the theme
 * once, during construction.
 */
#include "ui/connection_modal/status_boxes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "connection_url/address_text.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::connection_modal {

ClipboardBanner::ClipboardBanner(QWidget* parent) : QWidget(parent) {
    setObjectName("clipboard-banner");
    auto* banner_row = new QHBoxLayout(this);
    banner_row->setContentsMargins(0, 4, 0, 4);
    label_ = new QLabel(this);
    label_->setWordWrap(true);
    auto* apply = new QPushButton(kit::tr("connection.connection_modal.fill_in"), this);
    apply->setObjectName("clipboard-apply");
    auto* dismiss = new QPushButton(kit::tr("connection.connection_modal.ignore"), this);
    dismiss->setObjectName("clipboard-dismiss");
    banner_row->addWidget(label_, 1);
    banner_row->addWidget(apply);
    banner_row->addWidget(dismiss);
    // Both handlers only emit: filling the form and hiding the banner are left to whoever listens.
    connect(apply, &QPushButton::clicked, this, [this] { emit fill_in_requested(); });
    connect(dismiss, &QPushButton::clicked, this, [this] { emit dismissed(); });
}

// Can be called again for a newer address, as the text is simply replaced before the banner is
// shown. Only the summary reaches the label.
void ClipboardBanner::offer(const connection_url::ParsedConnectionAddress& address) {
    label_->setText(kit::tr("connection.connection_modal.clipboard_url_detected",
                            {{"p0", connection_url::address_summary(address)}}));
    show();
}

TrustPrompt::TrustPrompt(QWidget* parent) : QFrame(parent) {
    setObjectName("trust-prompt");
    const auto& theme = kit::Theme::global();
    const QColor warning = theme.color("warning.background");
    // The object name in the selector keeps the border and fill on this frame; a plain QFrame
    // selector would also match the labels inside, since QLabel derives from QFrame. The first
    // arg() call fills %1 and %2 together, which leaves %3 for the radius.
    setStyleSheet(QStringLiteral("QFrame#trust-prompt { border: 1px solid %1; background: %2; "
                                 "border-radius: %3px; }")
                      .arg(kit::css_color(kit::with_opacity(warning, 0.5)),
                           kit::css_color(kit::with_opacity(warning, 0.08)))
                      .arg(theme.radius()));
    // Set on the frame so that its labels inherit the size; the fingerprint label below replaces
    // it with a smaller monospaced font.
    QFont text_font = font();
    text_font.setPixelSize(kit::rem_px(0.875));
    setFont(text_font);
    auto* lines = new QVBoxLayout(this);
    lines->setContentsMargins(kit::rem_px(0.75), kit::rem_px(0.75), kit::rem_px(0.75),
                              kit::rem_px(0.75));
    lines->setSpacing(kit::rem_px(0.5));
    auto* title_row = new QHBoxLayout();
    title_row->setSpacing(kit::rem_px(0.375));
    auto* alert = new QLabel(this);
    alert->setPixmap(kit::icon("icons/triangle-alert.svg", warning, 16).pixmap(16, 16));
    title_row->addWidget(alert);
    title_ = new QLabel(this);
    title_->setObjectName("trust-title");
    title_->setStyleSheet("font-weight: 500;");
    title_->setWordWrap(true);
    // The stretch gives the title the width left beside the icon, so a long host name wraps there.
    title_row->addWidget(title_, 1);
    lines->addLayout(title_row);
    fingerprint_ = new QLabel(this);
    fingerprint_->setObjectName("trust-fingerprint");
    // Selectable, so that the fingerprint can be copied and compared with one from another source.
    fingerprint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono(theme.mono_font_family());
    mono.setPixelSize(kit::rem_px(0.75));
    fingerprint_->setFont(mono);
    lines->addWidget(fingerprint_);
    auto* explain =
        new QLabel(kit::tr("connection.connection_modal.ssh_fingerprint_verify_prompt"), this);
    explain->setWordWrap(true);
    lines->addWidget(explain);
    auto* buttons = new QHBoxLayout();
    auto* trust = new QPushButton(kit::tr("connection.connection_modal.trust_and_connect"), this);
    trust->setObjectName("trust-host");
    // Carries no key: the listener has to know which host was last passed to show_key().
    connect(trust, &QPushButton::clicked, this, [this] { emit trust_requested(); });
    buttons->addWidget(trust);
    buttons->addStretch();
    lines->addLayout(buttons);
}

// Fills in the texts but does not make the prompt visible, unlike ClipboardBanner::offer(). A
// second call replaces both host and fingerprint, so the two labels always describe the same key.
void TrustPrompt::show_key(const storage::UnknownSshHost& host) {
    title_->setText(kit::tr("connection.connection_modal.ssh_host_unverified",
                            {{"p0", host.host}, {"p1", std::to_string(host.port)}}));
    fingerprint_->setText(QString::fromStdString(host.fingerprint));
}

ErrorBox::ErrorBox(QWidget* parent) : QFrame(parent) {
    setObjectName("connection-error-box");
    const QColor danger = kit::Theme::global().color("danger.background");
    // Limited by object name for the same reason as in TrustPrompt: the message label is a QFrame
    // too and would otherwise get its own border.
    setStyleSheet(QStringLiteral("QFrame#connection-error-box { border: 1px solid %1; background: "
                                 "%2; border-radius: %3px; }")
                      .arg(kit::css_color(kit::with_opacity(danger, 0.4)),
                           kit::css_color(kit::with_opacity(danger, 0.08)))
                      .arg(kit::Theme::global().radius()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kit::rem_px(0.75), kit::rem_px(0.75), kit::rem_px(0.75),
                            kit::rem_px(0.75));
    row->setSpacing(kit::rem_px(0.5));
    auto* alert =
        new kit::IconLabel("icons/circle-alert.svg", "danger.background", kit::rem_px(1), this);
    alert->setObjectName("connection-error-icon");
    // Aligned to the top so the icon stays by the first line when the message wraps over several.
    row->addWidget(alert, 0, Qt::AlignTop);
    message_ = new QLabel(this);
    message_->setObjectName("connection-error");
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    kit::use_text_color(message_, "danger.background");
    // Starts from the label's own font, so only the size changes.
    QFont font = message_->font();
    font.setPixelSize(kit::rem_px(0.875));
    message_->setFont(font);
    row->addWidget(message_, 1, Qt::AlignTop);
}

}  // namespace velmo::ui::connection_modal

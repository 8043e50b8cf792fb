/*
 * Shows a row's JSON in a selectable label, under a header with a hint and a copy button.
 * show_text cuts the JSON to the display limit and sets the hint to match. The full text is not
 * kept here: a click on the button only emits copy_requested, and the receiver has to supply what
 * is copied.
 */
#include "ui/content/details/json_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "transfer/display.h"
#include "ui/content/details/details_parts.h"
#include "ui/content/details/details_texts.h"
#include "ui/kit/button.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"

namespace velmo::ui::content::details {

JsonPage::JsonPage(QWidget* parent) : QWidget(parent) {
    auto* json_column = new QVBoxLayout(this);
    json_column->setContentsMargins(0, 0, 0, 0);
    json_column->setSpacing(kit::rem_px(0.25));
    auto* json_header = new QHBoxLayout;
    hint_ = new QLabel(this);
    hint_->setObjectName("detail-json-hint");
    hint_->setProperty("role", "muted-small");
    hint_->setWordWrap(true);
    auto* json_copy =
        new kit::Button(kit::ButtonStyle::Ghost, kit::tr("shell.details_panel.copy"), this);
    json_copy->setObjectName("detail-json-page-copy");
    json_copy->set_size(kit::ButtonSize::Small);
    json_copy->set_icon_path("icons/copy.svg");
    connect(json_copy, &QPushButton::clicked, this, [this] { emit copy_requested(); });
    json_header->addWidget(hint_, 1);
    json_header->addWidget(json_copy);
    json_column->addLayout(json_header);
    text_ = new QLabel(this);
    text_->setObjectName("detail-json-text");
    text_->setProperty("role", "info-card");
    text_->setTextFormat(Qt::RichText);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_->setMinimumWidth(0);
    // Ignored takes the label's own width out of the layout, so a long unbroken line cannot force
    // the panel wider.
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    json_column->addWidget(text_);
    json_column->addStretch(1);
}

void JsonPage::show_text(const std::string& json) {
    const auto [shown, cut] = transfer::display::truncate_chars(json, kJsonDisplayChars);
    hint_->setText(cut ? kit::tr("shell.details.json_truncated_hint") : QString());
    // The label reads rich text, so a raw "<" in a value would be taken as markup. Escaping comes
    // after the cut, so the limit counts characters of the JSON and cannot split an escape.
    text_->setText(escaped_lines(shown));
}

}  // namespace velmo::ui::content::details

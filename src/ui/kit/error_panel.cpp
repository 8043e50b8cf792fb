#include "ui/kit/error_panel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/kit/button.h"
#include "ui/kit/copy.h"
#include "ui/kit/dialog.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/icons.h"
#include "ui/kit/mono_font.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/text_color_sheet.h"
#include "ui/kit/theme.h"

namespace velmo::ui::kit {
namespace {

// A scroll area keeps the size its text asked for the first time: this one asks the text again,
// so after a new text size it is as high as the text and shows no bar it does not need.
class ErrorBox : public QScrollArea {
  public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override {
        if (widget() == nullptr) return QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        const QSize size = widget()->sizeHint() + QSize(frame, frame);
        // As high as Qt's own bound, past which the text scrolls.
        const int line = fontMetrics().height();
        return size.boundedTo(QSize(36 * line, 24 * line));
    }
};

}  // namespace

ErrorPanel::ErrorPanel(const QString& text_id, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    follow_rem_gaps(column, 0.5, 1.0);

    auto* head = new QHBoxLayout;
    head->addWidget(new IconLabel("icons/circle-x.svg", "danger.background", 16, this));
    title_ = new QLabel(this);
    set_text_following_language(title_, "table.status.run_error");
    title_->setObjectName("error-title");
    head->addWidget(title_);
    head->addStretch(1);
    copy_ = new Button(ButtonStyle::Ghost, QString(), this);
    set_text_following_language(copy_, "table.action.copy");
    copy_->setObjectName("error-copy");
    copy_->set_icon_path("icons/copy.svg");
    copy_->set_compact(true);
    // The button copies what is shown when it is clicked, so a later failure copies its own text.
    connect(copy_, &QPushButton::clicked, this, [this] {
        copy_with_notice_in_window(text_->text(), kit::tr("table.status.error_message"),
                                   window_of(this));
    });
    head->addWidget(copy_);
    column->addLayout(head);
    follow_rem_gaps(head, 0.375);

    text_ = new QLabel(this);
    text_->setObjectName(text_id);
    text_->setWordWrap(true);
    text_->setTextFormat(Qt::PlainText);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A long failure (a whole statement echoed back) scrolls inside the box.
    auto* scroll = new ErrorBox(this);
    scroll->setObjectName("error-box");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(text_);
    scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    column->addWidget(scroll);
    column->addStretch(1);

    // Again once a new text size's font is in, which the box's height is measured from.
    follow_text_size(this, [this] { restyle(); });
}

void ErrorPanel::restyle() {
    const QColor danger = Theme::global().color("danger.background");
    QFont title_font = title_->font();
    title_font.setPixelSize(rem_px(1));
    title_font.setWeight(QFont::DemiBold);
    set_sheet_and_font(title_, QStringLiteral("QLabel { color: %1; }").arg(css_color(danger)),
                       title_font);
    text_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; padding: "
                                        "%2px; }")
                             .arg(css_color(danger))
                             .arg(rem_px(0.75)));
    auto* box = findChild<QScrollArea*>("error-box");
    box->setStyleSheet(QStringLiteral("#error-box { background: %1; border: 1px solid %2; "
                                      "border-radius: %3px; }")
                           .arg(css_color(with_opacity(danger, 0.08)))
                           .arg(css_color(with_opacity(danger, 0.25)))
                           .arg(static_cast<int>(Theme::global().radius())));
    set_mono_text_font(text_, rem_px(0.875));
    box->updateGeometry();
}

void ErrorPanel::set_text(const QString& text) {
    text_->setText(text);
    // The box's height is its text's: a kept panel showing another failure is measured again.
    findChild<QScrollArea*>("error-box")->updateGeometry();
}

QString ErrorPanel::text() const {
    return text_->text();
}

}  // namespace velmo::ui::kit

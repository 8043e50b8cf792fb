/*
 * Builds the widgets that show a view's state and keeps their look in step with the theme.
 * Constructors lay out the children once, and the setters then change labels and icons in place,
 * so a caller keeps its pointer for the whole life of the element. LoadingPlaceholder, EmptyState
 * and the segmented frame put everything that depends on theme or text size into a restyle step,
 * which runs once at the end of construction and again on each Theme::changed. The free functions
 * at the end are thin factories over these classes, and what they return belongs to the Qt parent
 * passed in.
 */
#include "ui/content/status_bar/status_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/kit/error_panel.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/spinner.h"
#include "ui/kit/text_color_sheet.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::status_bar {

namespace {

// Looked up on each call and not cached, so a restyle after a theme change gets the new colour.
QColor muted() {
    return kit::Theme::global().color("muted.foreground");
}

QString color_sheet(const QColor& color) {
    return QStringLiteral("QLabel { color: %1; }").arg(kit::css_color(color));
}

// The label in the muted colour at `rem` and `weight`.
void style_muted(QLabel* label, double rem, QFont::Weight weight = QFont::Normal) {
    // Starts from the label's own font, so the family stays and only size and weight are replaced.
    // The size is computed from rem again on each call, which is why callers repeat this in their
    // restyle.
    QFont font = label->font();
    font.setPixelSize(kit::rem_px(rem));
    font.setWeight(weight);
    kit::set_sheet_and_font(label, color_sheet(muted()), font);
}

// A column that fills its parent and centres what it holds both ways.
// Sized from the interface text, again after each change of it.
void space_column(QWidget* owner) {
    // The owner must already have its layout, as layout() is null before that and is dereferenced
    // here.
    owner->layout()->setSpacing(kit::rem_px(0.5));
}

QVBoxLayout* centred_column(QWidget* owner) {
    owner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Passing the owner installs the layout on it, which has to happen before space_column() asks
    // for it.
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    space_column(owner);
    // Only the upper half of the vertical centring: the caller adds its widgets and then a second
    // stretch of 1. Without that one the content would sit at the bottom.
    column->addStretch(1);
    return column;
}

}  // namespace

BusyLine::BusyLine(const QString& text, QWidget* parent) : QWidget(parent) {
    setObjectName("status-busy");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kit::rem_px(0.375));
    row->addWidget(new kit::Spinner(kit::Spinner::default_size(), this), 0, Qt::AlignVCenter);
    label_ = new QLabel(text, this);
    label_->setObjectName("status-busy-text");
    row->addWidget(label_, 0, Qt::AlignVCenter);
}

void BusyLine::set_text(const QString& text) {
    // An unchanged text leaves the label alone, so callers may pass the current text on each
    // refresh.
    if (label_->text() != text) label_->setText(text);
}

QString BusyLine::text() const {
    return label_->text();
}

LoadingPlaceholder::LoadingPlaceholder(const QString& text, QWidget* parent) : QWidget(parent) {
    setObjectName("status-loading");
    auto* column = centred_column(this);
    column->addWidget(new kit::Spinner(kit::Spinner::large_size(), this), 0, Qt::AlignHCenter);
    label_ = new QLabel(text, this);
    label_->setObjectName("status-loading-text");
    label_->setAlignment(Qt::AlignCenter);
    column->addWidget(label_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // Has to follow the creation of label_, which restyle() dereferences. With this as the
    // receiver, the connection below ends when the widget is destroyed.
    restyle();
    connect(&kit::Theme::global(), &kit::Theme::changed, this, &LoadingPlaceholder::restyle);
}

void LoadingPlaceholder::set_text(const QString& text) {
    if (label_->text() != text) label_->setText(text);
}

QString LoadingPlaceholder::text() const {
    return label_->text();
}

void LoadingPlaceholder::restyle() {
    space_column(this);
    style_muted(label_, 1);
}

EmptyState::EmptyState(const QString& icon, const QString& title,
                       const std::optional<QString>& description, QWidget* button, QWidget* parent)
    : QWidget(parent), button_(button) {
    setObjectName("status-empty");
    auto* column = centred_column(this);
    // The colour given here holds only until restyle() at the end of the constructor, which
    // replaces it with the faded one.
    icon_ = new kit::IconLabel(icon, "muted.foreground", 32, this);
    icon_->setObjectName("status-empty-icon");
    icon_->setAlignment(Qt::AlignCenter);
    column->addWidget(icon_, 0, Qt::AlignHCenter);
    // The title spans the width and centres its text, so a long one wraps instead of widening
    // the view.
    title_ = new QLabel(title, this);
    title_->setObjectName("status-empty-title");
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    column->addWidget(title_);
    description_ = new QLabel(this);
    description_->setObjectName("status-empty-description");
    description_->setAlignment(Qt::AlignCenter);
    description_->setWordWrap(true);
    // Centred by the spacers beside it, not by an alignment flag: an aligned item gets the height
    // of its size hint, which cuts a description that wraps onto more lines.
    auto* description_row = new QHBoxLayout;
    // The label has stretch 1 and the spacers 0, so the label takes the width first. Once it
    // reaches the maximum set in restyle(), the spacers share what is left equally.
    description_row->addStretch(0);
    description_row->addWidget(description_, 1);
    description_row->addStretch(0);
    column->addLayout(description_row);
    set_description(description);
    // The button is optional. Given one, the widget becomes its parent and so deletes it along
    // with itself.
    if (button_) {
        button_->setParent(this);
        column->addWidget(button_, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    restyle();
    connect(&kit::Theme::global(), &kit::Theme::changed, this, &EmptyState::restyle);
}

void EmptyState::set_icon(const QString& icon) {
    if (icon_->path() != icon) icon_->set_icon(icon);
}

void EmptyState::set_title(const QString& title) {
    if (title_->text() != title) title_->setText(title);
}

void EmptyState::set_description(const std::optional<QString>& description) {
    // The label exists even without a description and is then empty and hidden, so a later call
    // can show it without touching the layout. An empty string that is present still counts as a
    // description and stays visible.
    description_->setText(description.value_or(QString()));
    description_->setVisible(description.has_value());
}

void EmptyState::restyle() {
    space_column(this);
    icon_->set_color(kit::with_opacity(muted(), 0.4));
    style_muted(title_, 1, QFont::Medium);
    style_muted(description_, 0.875);
    // Caps the line length in wide views; in narrower ones the text wraps at the width available.
    description_->setMaximumWidth(kit::rem_px(32));
}

BusyLine* text_item(const QString& text, QWidget* parent) {
    return new BusyLine(text, parent);
}

LoadingPlaceholder* label_item(const QString& text, QWidget* parent) {
    return new LoadingPlaceholder(text, parent);
}

EmptyState* icon_item(const QString& icon, const QString& title,
                      const std::optional<QString>& description, QWidget* button, QWidget* parent) {
    return new EmptyState(icon, title, description, button, parent);
}

kit::ErrorPanel* error_item(const QString& error, const QString& text_id, QWidget* parent) {
    auto* panel = new kit::ErrorPanel(text_id, parent);
    panel->set_text(error);
    return panel;
}

QFrame* segmented_frame(QWidget* group, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName("segmented-frame");
    frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(frame);
    row->setSpacing(0);
    group->setParent(frame);
    row->addWidget(group);
    // Captures plain pointers. That holds because the frame owns the row and is also the context
    // of the connection below, so no call arrives after either is gone.
    auto restyle = [frame, row] {
        const int pad = kit::rem_px(0.125);
        row->setContentsMargins(pad, pad, pad, pad);
        const auto& theme = kit::Theme::global();
        // The selector uses the object name set above, so background and radius apply to the frame
        // and not to the buttons inside. The cast cuts the radius to whole pixels: 6.5 becomes 6.
        frame->setStyleSheet(
            QStringLiteral("#segmented-frame { background: %1; border-radius: %2px; }")
                .arg(kit::css_color(theme.color("secondary.background")))
                .arg(static_cast<int>(theme.radius())));
    };
    restyle();
    QObject::connect(&kit::Theme::global(), &kit::Theme::changed, frame, restyle);
    return frame;
}

}  // namespace velmo::ui::content::status_bar

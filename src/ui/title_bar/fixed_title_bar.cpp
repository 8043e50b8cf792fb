/*
 * Builds a window's own caption in two steps: a FixedTitleBar value collects content widgets,
 * button choices and style, and FixedTitleBarView turns it into live widgets. The view nests a
 * styled row holding a drag area that stretches and a fixed group of window buttons at the right.
 * A content widget named "title-box" marks a titled bar, and that name decides both its stretch
 * and whether its text is styled. restyle() sets the height, the row's sheet and the title's look;
 * it runs once during construction and again on each theme change.
 */
#include "ui/title_bar/fixed_title_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QWindow>
#include <utility>

#include "ui/kit/sheet_state.h"
#include "ui/kit/sizes.h"
#include "ui/kit/theme.h"
#include "ui/title_bar/window_button.h"
#include "ui/title_bar/window_drag.h"

namespace velmo::ui::title_bar {
namespace {

constexpr int kRowLeftPaddingPx = 12;
// Added to the row's 12 px this gives 34 px, the width of the close button at the right. Changing
// either padding alone moves titles off centre.
constexpr int kTitledBasePaddingPx = 22;

}  // namespace

FixedTitleBar::FixedTitleBar(bool can_minimize, bool can_maximize)
    : minimizable(can_minimize), maximizable(can_maximize) {}

// The box is made without a parent and the bar holds it as a raw pointer, so nothing owns it until
// a view takes the bar.
FixedTitleBar FixedTitleBar::titled(bool can_minimize, bool can_maximize, const QString& title) {
    FixedTitleBar bar(can_minimize, can_maximize);
    auto* box = new QWidget;
    box->setObjectName("title-box");
    box->setMinimumWidth(0);
    // The Ignored policy and zero minimum here and on the label keep a long title from forcing the
    // window wider; the text is cut off instead.
    box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(titled_left_padding(can_minimize, can_maximize), 0, 0, 0);
    auto* label = new QLabel(title, box);
    label->setObjectName("title-text");
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumWidth(0);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    layout->addWidget(label, 1);
    bar.children.push_back(box);
    return bar;
}

FixedTitleBar& FixedTitleBar::child(QWidget* widget) {
    children.push_back(widget);
    return *this;
}

FixedTitleBar& FixedTitleBar::background(std::string color_key) {
    // The key is kept rather than a colour, so every restyle() looks it up again in the current
    // theme.
    style.background_key = std::move(color_key);
    return *this;
}

FixedTitleBar& FixedTitleBar::height(int px) {
    style.height_px = px;
    return *this;
}

// Balances the two sides of the title. With both optional buttons it returns 22 + 34 * 2 = 90; the
// row adds 12, giving 102, which equals the three 34 px buttons at the right.
int titled_left_padding(bool minimizable, bool maximizable) {
    const int optional_buttons = (minimizable ? 1 : 0) + (maximizable ? 1 : 0);
    return kTitledBasePaddingPx + kWindowButtonWidthPx * optional_buttons;
}

DragArea::DragArea(QWidget* parent) : QWidget(parent) {
    setObjectName("bar");
    setMinimumWidth(0);
    // The content's width hint is ignored, so the bar's width comes from the stretch the view
    // gives it: whatever the buttons leave.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    content_ = new QHBoxLayout(this);
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(0);
    make_window_drag_surface(this);
}

FixedTitleBarView::FixedTitleBarView(FixedTitleBar bar, QWidget* parent)
    : QWidget(parent), style_(std::move(bar.style)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    row_ = new QWidget(this);
    row_->setObjectName("title-bar");
    row_->setAttribute(Qt::WA_StyledBackground, true);
    outer->addWidget(row_);
    auto* row = new QHBoxLayout(row_);
    // The bottom pixel is kept free of children because the row's border line is drawn there.
    row->setContentsMargins(kRowLeftPaddingPx, 0, 0, 1);
    row->setSpacing(0);

    // This has to run before restyle(), which skips the title while title_box_ is null.
    for (QWidget* child : bar.children)
        if (child->objectName() == "title-box") title_box_ = child;
    // Styled before the children move in: a sheet set over them would restyle each of them again
    // (and the menu bar measure its titles again).
    restyle();

    drag_ = new DragArea(row_);
    for (QWidget* child : bar.children) {
        // From here the widgets belong to the drag area and are deleted with the view.
        child->setParent(drag_);
        // Only the title box stretches, so it fills the drag area and its label can centre; other
        // content keeps its own width.
        drag_->content()->addWidget(child, child->objectName() == "title-box" ? 1 : 0);
    }
    row->addWidget(drag_, 1);

    auto* buttons = new QWidget(row_);
    buttons->setObjectName("title-buttons");
    buttons->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* group = new QHBoxLayout(buttons);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(0);
    if (bar.minimizable) {
        minimize_ = window_button("title-minimize", "icons/window-minimize.svg",
                                  WindowControl::Minimize, false, buttons);
        group->addWidget(minimize_);
    }
    if (bar.maximizable) {
        maximize_ = window_button("title-maximize", "icons/window-maximize.svg",
                                  WindowControl::Maximize, false, buttons);
        group->addWidget(maximize_);
    }
    close_ =
        window_button("title-close", "icons/window-close.svg", WindowControl::Close, true, buttons);
    group->addWidget(close_);
    row->addWidget(buttons, 0);

    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] { restyle(); });
    if (kit::sheet_free())
        connect(&kit::SheetState::global(), &kit::SheetState::sheets_arrived, this,
                [this] { restyle(); });
}

void FixedTitleBarView::restyle() {
    // A title's colour is its sheet's.
    if (title_box_) kit::SheetState::global().need_sheets();
    // The owner's height is taken as given, with no range check; 34 applies only when none was
    // set.
    const int height = style_.height_px.value_or(kFixedTitleBarHeightPx);
    setFixedHeight(height);
    // Without a background of the owner's, what lies behind the bar shows.
    const QString background = style_.background_key ? kit::theme_css(*style_.background_key)
                                                     : QStringLiteral("transparent");
    // Background and border are passed twice, as sheet text and as plain colours, so a change to
    // one form has to be made in the other too.
    kit::set_face_sheet(row_,
                        QStringLiteral("#title-bar { background: %1; border: none; "
                                       "border-bottom: 1px solid %2; }")
                            .arg(background, kit::theme_css("title_bar.border")),
                        style_.background_key ? kit::Theme::global().color(*style_.background_key)
                                              : QColor(Qt::transparent),
                        Qt::BottomEdge, kit::Theme::global().color("title_bar.border"));
    if (!title_box_) return;
    // Without a selector the rule also reaches the label inside the box.
    title_box_->setStyleSheet(QStringLiteral("color: %1;").arg(kit::theme_css("foreground")));
    // Its size is set here, not at its making, so it follows a change of the text size.
    if (auto* title = title_box_->findChild<QLabel*>(QStringLiteral("title-text"))) {
        // Starting from the label's current font keeps the demi-bold weight given in titled();
        // only the pixel size is replaced.
        QFont font = title->font();
        font.setPixelSize(kit::rem_px(1));
        title->setFont(font);
    }
}

FixedTitleBarView* render_title_bar(FixedTitleBar bar, QWidget* parent) {
    return new FixedTitleBarView(std::move(bar), parent);
}

}  // namespace velmo::ui::title_bar

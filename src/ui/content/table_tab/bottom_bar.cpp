#include "ui/content/table_tab/bottom_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "ui/content/status_bar/status_bar.h"
#include "ui/content/structure/format.h"
#include "ui/content/table_tab/bottom_bar_text.h"
#include "ui/content/table_tab/paging.h"
#include "ui/content/table_tab/paging_group.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/clip_row.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/sizes.h"
#include "ui/kit/spinner.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/whole_label.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::content::table_tab {

using db::structure::StructureSection;

BottomBar::BottomBar(QWidget* parent, bool documents)
    : kit::ClipRow(parent), documents_(documents) {
    setObjectName("table_tab_bottom_bar");
    kit::follow_rem_font(this, 0.875);
    // The line along its top parts it from the rows above.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, qOverload<>(&QWidget::update));
    QWidget* bottom = content();
    paging_ = new PagingGroup(bottom);
    // The middle of the bar may be cut at its right end, where a figure would read as another
    // ("Rows 1–30" for "Rows 1–300 of 500"): the range and the load time show whole or not at all.
    range_ = new kit::WholeLabel(bottom);
    range_->setObjectName("page_range");
    loading_ = new kit::Spinner(kit::Spinner::default_size(), bottom);
    kit::follow_text_size(
        loading_, [spinner = loading_] { spinner->set_size_px(kit::Spinner::default_size()); });
    loading_->setObjectName("page-loading");
    loading_->hide();
    load_failed_ = new QLabel(kit::tr("table.bottom.load_failed"), bottom);
    load_failed_->setObjectName("page-load-failed");
    kit::use_text_color(load_failed_, "danger.background");
    load_failed_->hide();
    count_ = new kit::Button(kit::tr("table.bottom.count_total"), bottom);
    count_->setObjectName("btn-count-rows");
    count_->setToolTip(kit::tr("table.bottom.count_total"));
    count_state_ = new QLabel(bottom);
    count_state_->setObjectName("count_state");
    count_state_->hide();
    count_error_ = new QLabel(bottom);
    count_error_->setObjectName("count_error");
    kit::use_text_color(count_error_, "danger.background");
    count_error_->hide();
    view_data_ = new kit::Button(kit::tr("table.bottom.view_data"), bottom);
    view_data_->setObjectName("btn-view-data");
    view_json_ = new kit::Button(QStringLiteral("JSON"), bottom);
    view_json_->setObjectName("btn-view-json");
    view_tree_ = new kit::Button(kit::tr("table.bottom.view_tree"), bottom);
    view_tree_->setObjectName("btn-view-tree");
    view_indexes_ = new kit::Button(kit::tr("table.bottom.view_indexes"), bottom);
    view_indexes_->setObjectName("btn-view-indexes");
    view_validation_ = new kit::Button(kit::tr("table.bottom.view_validation"), bottom);
    view_validation_->setObjectName("btn-view-validation");
    sections_box_ = new QWidget(bottom);
    sections_box_->setObjectName("structure-sections");
    sections_row_ = new QHBoxLayout(sections_box_);
    sections_row_->setContentsMargins(0, 0, 0, 0);
    section_pick_ = new kit::Button(QString(), bottom);
    section_pick_->setObjectName("btn-view-section");
    section_pick_->setCheckable(true);
    section_menu_button_ = new kit::Button(QString(), bottom);
    section_menu_button_->setObjectName("btn-view-section-menu");
    section_menu_button_->set_icon_path(QStringLiteral("icons/chevron-down.svg"));
    for (const auto& view : view_buttons()) view.first->setCheckable(true);
    view_data_->setChecked(true);
    add_row_ = new kit::Button(kit::tr("table.bottom.row_label"), bottom);
    add_row_->setObjectName("btn-add-row");
    add_row_->set_icon_path(QStringLiteral("icons/plus.svg"));
    shortcuts::follow_keymap(add_row_, [this] {
        add_row_->setToolTip(kit::tr("table.bottom.add_row") + " (" +
                             shortcuts::shortcut_label("data.add_row") + ")");
    });
    export_ = new kit::Button(QString(), bottom);
    export_->setObjectName("btn-export");
    export_->set_icon_path(QStringLiteral("icons/download.svg"));
    export_->setToolTip(kit::tr("table.bottom.export"));
    columns_ = new kit::Button(kit::tr("table.bottom.columns"), bottom);
    columns_->setObjectName("btn-columns");
    columns_->set_icon_path(QStringLiteral("icons/columns-3.svg"));
    // Highlighted while a column of the table is hidden.
    columns_->setCheckable(true);
    elapsed_ = new kit::WholeLabel(bottom);
    elapsed_->setObjectName("load_time");
    filters_ = new kit::Button(kit::tr("table.bottom.filters"), bottom);
    filters_->setObjectName("btn-toggle-filter");
    filters_->set_icon_path(QStringLiteral("icons/search.svg"));
    filters_->setCheckable(true);
    // The default keystroke, whatever the user bound: the tip names the key the docs name.
    filters_->setToolTip(kit::tr("table.bottom.filters") + " (" +
                         shortcuts::keystroke_label("secondary-f") + ")");
    structure_summary_ = new kit::ElidedLabel(QString(), bottom);
    structure_summary_->setObjectName("structure_summary");
    structure_summary_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    structure_summary_->hide();
    summary_ = new kit::ElidedLabel(QString(), bottom);
    summary_->setObjectName("selection_summary");
    // The middle of the bar cuts a long summary with an ellipsis rather than widen the window.
    summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    summary_->setMinimumWidth(0);
    // Each text keeps the bar's size: one polished under a sheet no longer takes the bar's font
    // when it changes.
    for (QLabel* label : {range_, load_failed_, count_state_, count_error_, elapsed_,
                          static_cast<QLabel*>(structure_summary_), static_cast<QLabel*>(summary_)})
        kit::follow_rem_font(label, 0.875);
    // The bar's three parts: the view switch and add-row button, the status, and the buttons
    // at the right. Each keeps its controls together when the bar runs out of width.
    left_ = new QWidget(bottom);
    left_->setObjectName("table_tab_bottom_left");
    auto* left = new QHBoxLayout(left_);
    left->setContentsMargins(0, 0, 0, 0);
    // The views are one segmented control; the folded section picker and add-row stand beside.
    auto* view_switch = new QWidget;
    view_switch_ = view_switch;
    view_switch->setObjectName("view-switch");
    auto* views_row = new QHBoxLayout(view_switch);
    views_row->setContentsMargins(0, 0, 0, 0);
    views_row->setSpacing(0);
    sections_row_->setSpacing(0);
    for (QWidget* view : std::initializer_list<QWidget*>{
             view_data_, view_json_, view_tree_, view_indexes_, view_validation_, sections_box_})
        views_row->addWidget(view);
    left->addWidget(status_bar::segmented_frame(view_switch, left_));
    for (QWidget* part :
         std::initializer_list<QWidget*>{section_pick_, section_menu_button_, add_row_})
        left->addWidget(part);
    // The middle of the bar gives way first: what does not fit there is cut, while the buttons
    // and fields at both ends stay whole.
    auto* middle = new kit::ClipRow(bottom);
    middle_ = middle;
    middle->setObjectName("table_tab_bottom_middle");
    auto* status = new QHBoxLayout(middle->content());
    status->setContentsMargins(0, 0, 0, 0);
    status->addWidget(loading_);
    status->addWidget(load_failed_);
    status->addWidget(range_);
    status->addWidget(count_);
    status->addWidget(count_state_);
    status->addWidget(count_error_);
    status->addWidget(elapsed_);
    status->addWidget(summary_, 1);
    right_ = new QWidget(bottom);
    right_->setObjectName("table_tab_bottom_right");
    auto* right = new QHBoxLayout(right_);
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(export_);
    right->addWidget(filters_);
    right->addWidget(columns_);
    right->addWidget(structure_summary_);
    lines_ = new QVBoxLayout(bottom);
    lines_->setContentsMargins(6, 3, 6, 3);
    lines_->setSpacing(3);
    for (QWidget* part : {left_, middle_->content(), right_, static_cast<QWidget*>(paging_)})
        part->installEventFilter(this);
    fit_lines();

    connect(count_, &QPushButton::clicked, this, &BottomBar::count_requested);
    connect(filters_, &QPushButton::clicked, this, &BottomBar::filters_requested);
    connect(add_row_, &QPushButton::clicked, this, &BottomBar::add_row_requested);
    connect(export_, &QPushButton::clicked, this, &BottomBar::export_requested);
    connect(columns_, &QPushButton::clicked, this, [this] {
        columns_->setChecked(status_.hidden_columns > 0);  // a click opens the menu, no more
        emit columns_requested();
    });
    for (const auto& [button, mode] : view_buttons())
        connect(button, &QPushButton::clicked, this, [this, mode] { emit view_requested(mode); });
    connect(section_pick_, &QPushButton::clicked, this, [this] {
        show_section_parts();  // the tab decides what is checked
        for (const auto& choice : fold_choices())
            if (choice.chosen) choice.pick();
    });
    connect(section_menu_button_, &QPushButton::clicked, this, [this] {
        QMenu* menu = section_menu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(section_menu_button_->mapToGlobal(QPoint(0, section_menu_button_->height())));
    });
    show_section_parts();
    order_tab_stops();
}

std::array<std::pair<kit::Button*, ViewMode>, 5> BottomBar::view_buttons() const {
    return {{{view_data_, ViewMode::Data},
             {view_json_, ViewMode::Json},
             {view_tree_, ViewMode::Tree},
             {view_indexes_, ViewMode::Indexes},
             {view_validation_, ViewMode::Validation}}};
}

// Tab goes along the bar as it reads, left to right, whatever order the buttons were made in.
void BottomBar::order_tab_stops() {
    std::vector<QWidget*> order{view_data_, view_json_, view_tree_, view_indexes_,
                                view_validation_};
    for (const auto& entry : section_buttons_) order.push_back(entry.second);
    for (QWidget* button :
         {section_pick_, section_menu_button_, add_row_, count_, export_, filters_, columns_})
        order.push_back(button);
    for (auto* button : paging_->findChildren<kit::Button*>(Qt::FindDirectChildrenOnly))
        order.push_back(button);
    for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void BottomBar::show_sections(const std::vector<StructureSection>& sections,
                              StructureSection current) {
    section_ = current;
    const bool same = std::ranges::equal(section_buttons_, sections, {},
                                         [](const auto& entry) { return entry.first; });
    if (!same) {
        for (auto& [section, button] : section_buttons_) button->deleteLater();
        section_buttons_.clear();
        for (const StructureSection section : sections) {
            const QString label = structure::format::section_title(section);
            auto* button = new kit::Button(label, sections_box_);
            // The Columns button opens the structure; the others are named by their label.
            button->setObjectName(section == StructureSection::Columns
                                      ? QStringLiteral("btn-view-structure")
                                      : QStringLiteral("structure-section-") + label);
            button->setCheckable(true);
            connect(button, &QPushButton::clicked, this, [this, section] {
                show_section_parts();  // the tab decides what is checked
                emit section_requested(section);
            });
            sections_row_->addWidget(button);
            section_buttons_.emplace_back(section, button);
        }
        order_tab_stops();
    }
    show_section_parts();
}

void BottomBar::show_validation(bool shown) {
    validation_shown_ = shown;
    show_section_parts();
    fit_form();
}

std::vector<BottomBar::FoldChoice> BottomBar::fold_choices() {
    std::vector<FoldChoice> choices;
    if (!documents_) {
        for (const auto& [section, button] : section_buttons_)
            choices.push_back({button->text(), section == section_,
                               [this, section] { emit section_requested(section); }});
        return choices;
    }
    for (const auto& [button, mode] : view_buttons())
        if (mode != ViewMode::Data && (mode != ViewMode::Validation || validation_shown_))
            choices.push_back({button->text(), mode == folded_view_,
                               [this, mode] { emit view_requested(mode); }});
    return choices;
}

QMenu* BottomBar::section_menu() {
    auto* menu = new QMenu(this);
    menu->setObjectName("section-menu");
    for (auto& choice : fold_choices()) {
        QAction* item = menu->addAction(choice.label);
        item->setCheckable(true);
        item->setChecked(choice.chosen);
        connect(item, &QAction::triggered, this, std::move(choice.pick));
    }
    return menu;
}

void BottomBar::show_section_parts() {
    const bool structure = mode_ == ViewMode::Structure;
    sections_box_->setVisible(!documents_ && !narrow_);
    for (const auto& [section, button] : section_buttons_)
        button->setChecked(structure && section == section_);
    const bool views = documents_ && !views_folded_;
    for (auto* button : {view_json_, view_tree_, view_indexes_}) button->setVisible(views);
    view_validation_->setVisible(views && validation_shown_);
    const bool folded = documents_ ? views_folded_ : narrow_;
    section_pick_->setVisible(folded);
    section_menu_button_->setVisible(folded);
    section_pick_->setChecked(documents_ ? mode_ == folded_view_ : structure);
    section_pick_->setText(QString());
    for (const auto& choice : fold_choices())
        if (choice.chosen) section_pick_->setText(choice.label);
}

void BottomBar::show_status(const BottomBarStatus& status) {
    status_ = status;
    filters_->setChecked(status.filter_bar_shown || status.conditions > 0);
    const QString filters_text =
        status.conditions > 0 ? kit::tr("table.bottom.filters_count", {{"n", status.conditions}})
                              : kit::tr("table.bottom.filters");
    filters_->setText(compact_ ? QString() : filters_text);
    const QString columns_text =
        status.hidden_columns == 0
            ? kit::tr("table.bottom.columns")
            : kit::tr("table.bottom.columns_hidden", {{"n", status.hidden_columns}});
    columns_->setText(compact_ ? QString() : columns_text);
    columns_->setToolTip(columns_text);
    columns_->setChecked(status.hidden_columns > 0);
    columns_->setEnabled(status.columns > 0);
    export_->setEnabled(status.can_export);
    paging_->show_paging({status.offset, status.limit, status.has_more, status.total});
    show_mode_parts();
    // Loading turns its indicator; a failure says so in the error colour, its message being
    // the tab's; a page shows its range.
    loading_->setVisible(status.loading);
    load_failed_->setVisible(!status.loading && status.load_failed);
    range_->setVisible(status.loading || !status.load_failed);
    if (status.loading) {
        range_->setText(kit::tr("table.bottom.loading"));
        return;
    }
    if (status.load_failed) return;
    range_->setText(
        QString::fromStdString(rows_range_text(status.offset, status.rows, status.total)));
    show_count_button();
}

void BottomBar::show_mode_parts() {
    const bool data = mode_ == ViewMode::Data;
    // Only the rows' views have a status; only the grid has the right group. The middle keeps
    // its room in the other views, so the buttons at both ends keep their own widths.
    middle_->content()->setVisible(mode_ == ViewMode::Data || mode_ == ViewMode::Json ||
                                   mode_ == ViewMode::Tree);
    for (QWidget* part : {static_cast<QWidget*>(export_), static_cast<QWidget*>(filters_),
                          static_cast<QWidget*>(columns_)})
        part->setVisible(data);
    paging_->setVisible(data && status_.page_loaded);
    structure_summary_->setVisible(mode_ == ViewMode::Structure &&
                                   !structure_summary_->full_text().isEmpty());
    const bool answered = !status_.loading && !status_.load_failed;
    elapsed_->setVisible(!status_.loading);
    // The count: its button until asked, the word while counting, the failure, or nothing once
    // the total is part of the range.
    const bool not_counted = !status_.total && !status_.counting && !status_.count_error;
    count_->setVisible(answered && not_counted);
    count_state_->setVisible(answered && status_.counting);
    count_state_->setText(kit::tr("table.bottom.counting"));
    count_error_->setVisible(answered && !status_.counting && status_.count_error);
    if (status_.count_error)
        count_error_->setText(
            kit::tr("table.bottom.count_failed", {{"err", kit::to_utf8(*status_.count_error)}}));
}

void BottomBar::show_elapsed(std::uint64_t nanoseconds) {
    elapsed_->setText(QString::fromStdString(elapsed_label(nanoseconds)));
}

void BottomBar::show_count_button() {
    count_->setText(compact_ ? QString() : kit::tr("table.bottom.count_total"));
    count_->set_icon_path(compact_ ? QStringLiteral("icons/list-ordered.svg") : QString());
}

void BottomBar::set_read_only(bool read_only) {
    add_row_->setEnabled(!read_only);
}

void BottomBar::show_selection_summary(const QString& summary, std::size_t selected_rows) {
    // The statistics cover the rows of this page only.
    if (!summary.isEmpty()) {
        summary_->set_full_text(
            kit::tr("table.bottom.current_page_summary", {{"summary", kit::to_utf8(summary)}}));
    } else if (selected_rows >= 2) {
        summary_->set_full_text(kit::tr("table.bottom.selected_rows", {{"n", selected_rows}}));
    } else {
        summary_->set_full_text({});
    }
    summary_->setToolTip(summary_->full_text());
}

void BottomBar::show_view_mode(ViewMode mode) {
    for (const auto& [button, view] : view_buttons()) {
        button->setChecked(mode == view);
        if (mode == view && view != ViewMode::Data) folded_view_ = mode;
    }
    add_row_->setVisible(mode == ViewMode::Data);
    mode_ = mode;
    show_mode_parts();
    show_section_parts();
}

void BottomBar::show_structure_summary(const QString& summary) {
    structure_summary_->set_full_text(summary);
    structure_summary_->setToolTip(summary);
    show_mode_parts();
}

QPoint BottomBar::columns_menu_place() const {
    return columns_->mapToGlobal(QPoint(0, columns_->height()));
}

int BottomBar::unfolded_left_width() const {
    const QMargins pad = view_switch_->parentWidget()->contentsMargins();
    int strip = pad.left() + pad.right();
    for (auto* view : {view_data_, view_json_, view_tree_, view_indexes_})
        strip += view->sizeHint().width();
    if (validation_shown_) strip += view_validation_->sizeHint().width();
    // Counted in every view, so that switching views never folds or unfolds them.
    return strip + left_->layout()->spacing() + add_row_->sizeHint().width();
}

void BottomBar::fit_lines() {
    // The status needs room for its row range, which a cut would turn into another figure, its
    // count button, a control, and the load time after it, which reads whole or not at all; the
    // ends of its other texts may be cut.
    const int gap = lines_->spacing();
    const int status_gap = middle_->content()->layout()->spacing();
    int middle = 0;
    if (!range_->isHidden() || !count_->isHidden() || !elapsed_->isHidden()) {
        for (QWidget* part : std::initializer_list<QWidget*>{loading_, load_failed_, range_, count_,
                                                             count_state_, elapsed_})
            if (!part->isHidden())
                middle += (middle > 0 ? status_gap : 0) + part->sizeHint().width();
    }
    const QMargins margins = lines_->contentsMargins();
    const int room = width() - margins.left() - margins.right();
    const std::array<QWidget*, 4> parts{left_, middle_, right_, paging_};
    const std::array<int, 4> widths{left_->minimumSizeHint().width(), middle,
                                    right_->minimumSizeHint().width(),
                                    paging_->minimumSizeHint().width()};
    // Each part goes on the line so far while it fits there, else it starts the next one.
    std::array<int, 4> line_of{};
    int line = 0;
    int used = -1;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        line_of[i] = line;
        if (parts[i]->isHidden()) continue;
        if (used >= 0 && used + gap + widths[i] > room) {
            line_of[i] = ++line;
            used = widths[i];
        } else {
            used = used < 0 ? widths[i] : used + gap + widths[i];
        }
    }
    if (line_of == placed_lines_ && lines_->count() > 0) return;
    placed_lines_ = line_of;
    while (QLayoutItem* item = lines_->takeAt(0)) {
        if (QLayout* row = item->layout())
            while (QLayoutItem* inner = row->takeAt(0)) delete inner;
        delete item;
    }
    // On each line the parts before the status sit at the left and those after it at the right;
    // the status takes what room is left on its line.
    for (int l = 0; l <= line_of.back(); ++l) {
        auto* row = new QHBoxLayout;
        bool spaced = false;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (line_of[i] != l) continue;
            if (i > 1 && !spaced) row->addStretch(1);
            spaced = spaced || i >= 1;
            row->addWidget(parts[i], i == 1 ? 1 : 0);
        }
        if (!spaced) row->addStretch(1);
        lines_->addLayout(row);
    }
}

bool BottomBar::eventFilter(QObject* watched, QEvent* event) {
    // A part's buttons changed their texts or their number: its width moved.
    if (event->type() == QEvent::LayoutRequest &&
        (watched == left_ || watched == right_ || watched == paging_ ||
         watched == middle_->content() || watched == content())) {
        fit_lines();
        fit_form();  // the text size may have moved
    }
    return kit::ClipRow::eventFilter(watched, event);
}

void BottomBar::paintEvent(QPaintEvent* /*event*/) {
    const auto& theme = kit::Theme::global();
    QPainter painter(this);
    painter.fillRect(rect(), theme.color("background"));
    painter.fillRect(QRect(0, 0, width(), 1), theme.color("border"));
}

void BottomBar::resizeEvent(QResizeEvent* event) {
    kit::ClipRow::resizeEvent(event);
    fit_lines();
    fit_form();
}

void BottomBar::fit_form() {
    // The bar's width and text size decide whether its buttons keep their labels and the
    // sections their buttons; a collection's views fold where their strip would be cut.
    const auto form = bottom_bar_form(width(), kit::text_scale());
    const QMargins margins = lines_->contentsMargins();
    const bool views_folded = documents_ && width() > 0 &&
                              unfolded_left_width() > width() - margins.left() - margins.right();
    if (form.narrow != narrow_ || views_folded != views_folded_) {
        narrow_ = form.narrow;
        views_folded_ = views_folded;
        show_section_parts();
    }
    if (form.compact == compact_) return;
    compact_ = form.compact;
    show_status(status_);
}

}  // namespace velmo::ui::content::table_tab

#include "ui/content/chart/chart_pane.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>
#include <functional>

#include "lib/file_io.h"
#include "lib/i18n.h"
#include "ui/appearance/theme_export.h"
#include "ui/content/chart/chart_palette.h"
#include "ui/content/chart/svg_image.h"
#include "ui/content/chart/svg_view.h"
#include "ui/content/chart_model/directive.h"
#include "ui/content/chart_model/points.h"
#include "ui/content/chart_model/recommend.h"
#include "ui/kit/background_task.h"
#include "ui/kit/card.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/kit/weighted_row.h"

namespace velmo::ui::content::chart {

using namespace chart_model;

namespace {

using kit::q;

QString tr_text(std::string_view key) {
    return q(lib::i18n::t(key));
}

QString kind_label(ChartKind kind) {
    return tr_text(std::string("query.query_tab.chart_kind_") + std::string(kind_word(kind)));
}

bool zh_cn() {
    return lib::i18n::locale() == "zh-CN";
}

QToolButton* icon_button(QWidget* parent, const char* id, const char* icon_path,
                         std::string_view tooltip) {
    auto* button = new QToolButton(parent);
    button->setObjectName(id);
    button->setProperty("icon_path", icon_path);
    button->setToolTip(tr_text(tooltip));
    button->setAutoRaise(true);
    return button;
}

// The icon already says the button opens a menu; Qt's own small arrow would say it twice.
void hide_menu_arrow(QToolButton* button) {
    button->setStyleSheet("QToolButton::menu-indicator { image: none; }");
}

// The kit's line icons, tinted to the theme's text colour; drawn again when the theme changes.
void paint_icon(QToolButton* button) {
    const QString path = button->property("icon_path").toString();
    button->setIcon(kit::icon(path.toStdString(), kit::Theme::global().color("foreground")));
}

// A label above its control, as each setting of the popover is laid out.
QWidget* settings_field(QWidget* parent, std::string_view label_key, QWidget* control) {
    auto* field = new QWidget(parent);
    auto* column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(tr_text(label_key), field);
    label->setObjectName("query-chart-setting-label");
    label->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(label);
    control->setParent(field);
    column->addWidget(control);
    return field;
}

// The widest a column's name is shown in the settings: half the screen, so that the popover
// stays inside the screen whatever the names.
int name_room(const QWidget* widget) {
    const QScreen* screen = widget->screen();
    return (screen ? screen->availableGeometry().width() : 800) / 2;
}

// The header's caption and its legend take at most a third of the screen each, so that the pane
// never asks for more than the screen whatever the names.
int header_room(const QWidget* widget) {
    return name_room(widget) * 2 / 3;
}

// The name as it fits in `room` at `font`, cut at a character's edge with "…".
QString fitted_name(const QString& name, const QFont& font, int room) {
    return QFontMetrics(font).elidedText(name, Qt::ElideRight, room);
}

// The result's rows as the chart reads them; kept alive by every job that reads them.
using SharedRows = std::shared_ptr<const RowSource>;

}  // namespace

ChartPane::ChartPane(QWidget* parent, bool on_hold) : QWidget(parent), on_hold_(on_hold) {
    setObjectName("query-chart-pane");
    if (!on_hold) build();
}

ChartPane& ChartPane::built() const {
    auto& pane = const_cast<ChartPane&>(*this);
    if (!built_) pane.build();
    return pane;
}

void ChartPane::build() {
    built_ = true;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new QWidget(this);
    header_->setObjectName("query-chart-header");
    QWidget* header = header_;
    // The caption and legend, and beside them the kinds and buttons; where the header is too
    // narrow for both, the buttons stand on a line of their own below.
    auto* row = new kit::WeightedRow;
    header->setLayout(row);
    auto* names = new QWidget(header);
    names_row_ = new QHBoxLayout(names);
    names_row_->setContentsMargins(0, 0, 0, 0);
    auto* tools = new QWidget(header);
    tools_row_ = new QHBoxLayout(tools);
    tools_row_->setContentsMargins(0, 0, 0, 0);
    tools_row_->addStretch(1);
    row->add_widget(names, 1);
    row->add_widget(tools, 0);
    row->stack_when_short();
    // Cut with "…" where even its line is too narrow for it.
    caption_ = new kit::ElidedLabel({}, header);
    caption_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    caption_->setObjectName("query-chart-caption");
    caption_->setForegroundRole(QPalette::PlaceholderText);
    caption_->installEventFilter(this);
    names_row_->addWidget(caption_);
    names_row_->addStretch(1);
    legend_ = new QWidget(header);
    legend_->setObjectName("query-chart-legend");
    legend_layout_ = new QHBoxLayout(legend_);
    legend_layout_->setContentsMargins(0, 0, 0, 0);
    names_row_->addWidget(legend_);
    note_ = new QLabel(header);
    note_->setObjectName("query-chart-note");
    note_->setForegroundRole(QPalette::PlaceholderText);
    names_row_->addWidget(note_);
    kinds_ = new QWidget(header);
    kinds_->setObjectName("query-chart-kind");
    kinds_layout_ = new QHBoxLayout(kinds_);
    kinds_layout_->setContentsMargins(0, 0, 0, 0);
    kinds_layout_->setSpacing(2);
    tools_row_->addWidget(kinds_);

    copy_button_ = icon_button(header, "chart-copy-image", "icons/copy.svg",
                               "query.query_tab.chart_copy_image");
    connect(copy_button_, &QToolButton::clicked, this, &ChartPane::copy_image);
    tools_row_->addWidget(copy_button_);

    export_button_ =
        icon_button(header, "chart-export", "icons/ellipsis.svg", "query.query_tab.chart_more");
    auto* export_menu = new QMenu(export_button_);
    export_menu->setObjectName("dropdown-menu:chart-export");
    export_menu->addAction(tr_text("query.query_tab.chart_export_png"), this,
                           [this] { export_image(ExportFormat::Png); });
    export_menu->addAction(tr_text("query.query_tab.chart_export_svg"), this,
                           [this] { export_image(ExportFormat::Svg); });
    export_button_->setMenu(export_menu);
    export_button_->setPopupMode(QToolButton::InstantPopup);
    hide_menu_arrow(export_button_);
    tools_row_->addWidget(export_button_);

    settings_button_ = icon_button(header, "query-chart-settings-btn", "icons/settings-2.svg",
                                   "query.query_tab.chart_settings");
    settings_menu_ = new QMenu(settings_button_);
    settings_menu_->setObjectName("query-chart-settings");
    settings_ = new QWidget(settings_menu_);
    auto* fields = new QVBoxLayout(settings_);
    fields->setContentsMargins(12, 12, 12, 12);
    fields->setSpacing(6);
    x_button_ = new QToolButton;
    x_button_->setObjectName("query-chart-setting-x");
    x_button_->setPopupMode(QToolButton::InstantPopup);
    x_button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    x_button_->setProperty("icon_path", "icons/chevron-down.svg");
    hide_menu_arrow(x_button_);
    x_button_->setMenu(new QMenu(x_button_));
    x_field_ = settings_field(settings_, "query.query_tab.chart_setting_x", x_button_);
    fields->addWidget(x_field_);
    auto* scroll = y_scroll_ = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(200);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    y_list_ = new QWidget(scroll);
    y_list_->setObjectName("query-chart-setting-y");
    y_layout_ = new QVBoxLayout(y_list_);
    y_layout_->setContentsMargins(0, 0, 0, 0);
    y_layout_->setSpacing(4);
    scroll->setWidget(y_list_);
    y_field_ = settings_field(settings_, "query.query_tab.chart_setting_y", scroll);
    fields->addWidget(y_field_);
    series_limit_ = new QLabel(settings_);
    series_limit_->setForegroundRole(QPalette::PlaceholderText);
    fields->addWidget(series_limit_);
    auto* holder = new QWidgetAction(settings_menu_);
    holder->setDefaultWidget(settings_);
    settings_menu_->addAction(holder);
    settings_button_->setMenu(settings_menu_);
    // The names' room is the screen's the popover opens on.
    connect(settings_menu_, &QMenu::aboutToShow, this, &ChartPane::rebuild_settings);
    settings_button_->setPopupMode(QToolButton::InstantPopup);
    hide_menu_arrow(settings_button_);
    tools_row_->addWidget(settings_button_);
    column->addWidget(header);

    plot_ = new SvgView(this);
    plot_->installEventFilter(this);
    column->addWidget(plot_, 1);
    truncated_ = new QLabel(this);
    truncated_->setObjectName("query-chart-truncated");
    truncated_->setForegroundRole(QPalette::PlaceholderText);
    truncated_->setWordWrap(true);
    column->addWidget(truncated_);
    // The picture carries the theme's colours: a new theme draws it again.
    const auto paint_icons = [this] {
        for (QToolButton* button : {copy_button_, export_button_, settings_button_, x_button_})
            paint_icon(button);
    };
    paint_icons();
    size_to_theme();
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this, paint_icons] {
        paint_icons();
        size_to_theme();
        fit_caption();
        rebuild_legend();
        draw_plot();
    });
    keep_tab_place();
    redraw();
}

void ChartPane::keep_tab_place() {
    // Widgets made after the window's others go to the end of its focus chain; Tab should reach
    // the header's buttons where the pane sits, as when they were made with it. The pane takes no
    // focus itself, so the buttons follow the last widget before it that does.
    QWidget* before = previousInFocusChain();
    while (before != window() && (before->focusPolicy() == Qt::NoFocus || isAncestorOf(before)))
        before = before->previousInFocusChain();
    if (before == window()) return;
    QWidget::setTabOrder(before, copy_button_);
    QWidget::setTabOrder(copy_button_, export_button_);
    QWidget::setTabOrder(export_button_, settings_button_);
}

void ChartPane::size_to_theme() {
    using kit::rem_px;
    // The header's texts are a size smaller than the base text, its notes smaller still.
    QLayout* row = header_->layout();
    row->setContentsMargins(rem_px(0.75), rem_px(0.5), rem_px(0.75), rem_px(0.5));
    for (QHBoxLayout* line : {names_row_, tools_row_}) line->setSpacing(rem_px(0.5));
    row->setSpacing(rem_px(0.5));
    kit::follow_rem_font(caption_, 0.875);
    for (QToolButton* button : kind_buttons()) kit::follow_rem_font(button, 0.875);
    legend_layout_->setSpacing(rem_px(0.75));
    for (QLabel* small : {note_, truncated_, series_limit_}) kit::follow_rem_font(small, 0.75);
    truncated_->setContentsMargins(rem_px(0.5), rem_px(0.5), rem_px(0.5), rem_px(0.5));
    for (QLabel* label : settings_->findChildren<QLabel*>("query-chart-setting-label")) {
        kit::follow_rem_font(label, 0.75);
        label->parentWidget()->layout()->setSpacing(rem_px(0.375));
    }
}

bool ChartPane::show_result(Result result) {
    rows_ = std::move(result.rows);
    static const RowList kNoRows({});
    const RowSource& rows = rows_ ? *rows_ : kNoRows;
    const auto found = remembered_.find(result.statement_index);
    chart_ = apply_directive({result.statement_index, result.sql, result.names, result.types, rows},
                             found == remembered_.end() ? nullptr : &found->second);
    copying_ = false;
    redraw();
    return chart_.has_value();
}

void ChartPane::clear() {
    chart_.reset();
    rows_.reset();
    copying_ = false;
    redraw();
}

void ChartPane::set_on_hold(bool hold) {
    on_hold_ = hold;
    if (!hold && !built_) build();
    if (!hold && plot_stale_) draw_plot();
}

void ChartPane::switch_kind(ChartKind kind) {
    chart_model::switch_kind(chart_, kind, remembered_);
    redraw();
}

void ChartPane::set_x(std::size_t column) {
    if (!rows_) return;
    chart_model::set_x(chart_, column, *rows_, remembered_);
    redraw();
}

void ChartPane::toggle_y(std::size_t column) {
    if (!rows_) return;
    chart_model::toggle_y(chart_, column, *rows_, remembered_);
    redraw();
}

std::vector<QToolButton*> ChartPane::kind_buttons() const {
    const auto list =
        built().kinds_->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
    return {list.begin(), list.end()};
}

std::vector<QCheckBox*> ChartPane::y_boxes() const {
    const auto list =
        built().y_list_->findChildren<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly);
    return {list.begin(), list.end()};
}

void ChartPane::redraw() {
    if (!built_) {
        // Made later with what it holds then; a pane with nothing to draw says so as drawn.
        if (!chart_ || !rows_) {
            document_ = {};
            emit drawn();
        }
        return;
    }
    rebuild_header();
    rebuild_settings();
    draw_plot();
}

void ChartPane::rebuild_legend() {
    while (QLayoutItem* item = legend_layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Only a line chart with several series needs telling which colour is which.
    const bool shown =
        chart_ && chart_->choice.kind == ChartKind::Line && chart_->choice.y.size() > 1;
    legend_->setVisible(shown);
    if (!shown) return;
    const ChartPalette palette = svg_palette();
    for (std::size_t i = 0; i < chart_->choice.y.size(); ++i) {
        auto* entry = new QWidget(legend_);
        auto* line = new QHBoxLayout(entry);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(kit::rem_px(0.375));
        auto* dot = new QLabel(entry);
        dot->setObjectName("query-chart-legend-dot");
        const int side = kit::rem_px(0.5);
        dot->setFixedSize(side, side);
        dot->setStyleSheet(q("background-color: " + palette.series[i % 5] +
                             "; border-radius: " + std::to_string(side / 2) + "px;"));
        line->addWidget(dot);
        auto* name = new QLabel(entry);
        name->setForegroundRole(QPalette::PlaceholderText);
        kit::follow_rem_font(name, 0.75);
        // The names share the legend's room; one cut ends in "…" and its tooltip tells it whole.
        const QString whole = q(column_name(chart_->column_names, chart_->choice.y[i]));
        const int share = header_room(this) / static_cast<int>(chart_->choice.y.size());
        name->setText(fitted_name(whole, name->font(), share));
        if (name->text() != whole) name->setToolTip(whole);
        line->addWidget(name);
        legend_layout_->addWidget(entry);
    }
}

std::vector<QString> ChartPane::legend_names() const {
    std::vector<QString> names;
    const ChartPane& pane = built();
    if (pane.legend_->isHidden()) return names;
    for (QLabel* label : pane.legend_->findChildren<QLabel*>())
        if (label->objectName() != "query-chart-legend-dot") names.push_back(label->text());
    return names;
}

void ChartPane::rebuild_header() {
    for (QToolButton* button : kind_buttons()) delete button;
    rebuild_legend();
    if (!chart_) {
        caption_->set_full_text({});
        caption_->setMinimumWidth(0);
        note_->hide();
        truncated_->hide();
        kinds_->hide();
        copy_button_->setEnabled(false);
        export_button_->setEnabled(false);
        settings_button_->setEnabled(false);
        return;
    }
    fit_caption();
    note_->setText(chart_->note ? q(*chart_->note) : QString());
    note_->setVisible(chart_->note.has_value());
    // One kind or none: nothing to switch between.
    kinds_->setVisible(chart_->allowed_kinds.size() > 1);
    if (chart_->allowed_kinds.size() > 1) {
        for (const ChartKind kind : chart_->allowed_kinds) {
            auto* button = new QToolButton(kinds_);
            button->setObjectName(q("query-chart-kind-" + std::string(kind_word(kind))));
            button->setText(kind_label(kind));
            kit::follow_rem_font(button, 0.875);
            button->setCheckable(true);
            button->setChecked(kind == chart_->choice.kind);
            button->setAutoRaise(kind != chart_->choice.kind);
            connect(button, &QToolButton::clicked, this,
                    [this, kind] { kit::post_to(this, [this, kind] { switch_kind(kind); }); });
            kinds_layout_->addWidget(button);
        }
    }
    copy_button_->setEnabled(!copying_);
    export_button_->setEnabled(true);
    settings_button_->setEnabled(true);
    const bool truncated = rows_ && exceeds_item_limit(chart_->choice, *rows_);
    truncated_->setText(
        tr_text("query.query_tab.chart_truncated").replace("%{max}", QString::number(kItemLimit)));
    truncated_->setVisible(truncated);
}

void ChartPane::fit_caption() {
    if (!chart_) return;
    const QString caption = q(join_values(chart_->choice, chart_->column_names));
    caption_->set_full_text(fitted_name(caption, caption_->font(), header_room(this)));
    // Room for its first 8 rem before the buttons move below it.
    caption_->setMinimumWidth(std::min(caption_->sizeHint().width(), kit::rem_px(8)));
    tell_cut_caption();
}

void ChartPane::tell_cut_caption() {
    if (!chart_) return;
    const QString caption = q(join_values(chart_->choice, chart_->column_names));
    const QString tip = caption_->shown_text() == caption ? QString() : caption;
    if (caption_->toolTip() != tip) caption_->setToolTip(tip);
}

void ChartPane::setVisible(bool visible) {
    // Made before it shows, so its widgets show and are laid out with it.
    if (visible && !built_) build();
    QWidget::setVisible(visible);
}

void ChartPane::showEvent(QShowEvent* event) {
    // The room follows the screen the pane shows on, which may not be the one it was built on.
    fit_caption();
    rebuild_legend();
    QWidget::showEvent(event);
}

void ChartPane::rebuild_settings() {
    QMenu* x_menu = x_button_->menu();
    x_menu->clear();
    for (QCheckBox* box : y_boxes()) delete box;
    series_limit_->hide();
    if (!chart_) return;
    const ChartChoice& choice = chart_->choice;
    // A metric has no X axis to pick; a result without candidates offers no picker at all.
    x_field_->setVisible(choice.kind != ChartKind::Metric && !chart_->x_candidates.empty());
    y_field_->setVisible(!chart_->y_candidates.empty());
    // A name too wide for the room ends in "…"; its tooltip tells it whole.
    const int room = name_room(this);
    const QString x_name = q(column_name(chart_->column_names, choice.x));
    x_button_->setText(fitted_name(x_name, x_button_->font(), room));
    x_button_->setToolTip(x_button_->text() == x_name ? QString() : x_name);
    x_menu->setToolTipsVisible(true);
    for (const std::size_t column : chart_->x_candidates) {
        const QString name = q(column_name(chart_->column_names, column));
        QAction* action = x_menu->addAction(fitted_name(name, x_menu->font(), room));
        if (action->text() != name) action->setToolTip(name);
        action->setCheckable(true);
        action->setChecked(choice.x == column);
        connect(action, &QAction::triggered, this,
                [this, column] { kit::post_to(this, [this, column] { set_x(column); }); });
    }
    const bool limit = series_limit_reached(choice);
    for (const std::size_t column : chart_->y_candidates) {
        const QString name = q(column_name(chart_->column_names, column));
        auto* box = new QCheckBox(y_list_);
        box->setText(fitted_name(name, box->font(), room));
        if (box->text() != name) box->setToolTip(name);
        box->setObjectName(q("query-chart-setting-y" + std::to_string(column)));
        const bool checked = std::ranges::find(choice.y, column) != choice.y.end();
        box->setChecked(checked);
        box->setEnabled(checked || !limit);
        connect(box, &QCheckBox::clicked, this,
                [this, column] { kit::post_to(this, [this, column] { toggle_y(column); }); });
        y_layout_->addWidget(box);
    }
    series_limit_->setText(tr_text("query.query_tab.chart_series_limit").replace("%{max}", "5"));
    series_limit_->setVisible(limit);
    // The scroll area keeps the size its list had when first asked, and the menu the layout it
    // was first shown with: the scroll area asks for the width of these names, the popover's
    // layouts take it in now, and the menu, told its entry changed, lays itself out again. The
    // boxes are measured one by one: while the menu is open, new boxes show only after this
    // returns, and a layout leaves boxes not yet shown out of its width.
    int widest = 0;
    for (QCheckBox* box : y_boxes()) widest = std::max(widest, box->sizeHint().width());
    const QMargins margins = y_layout_->contentsMargins();
    y_scroll_->setMinimumWidth(widest + margins.left() + margins.right() +
                               y_scroll_->verticalScrollBar()->sizeHint().width());
    for (QWidget* level : {y_field_, settings_}) level->layout()->activate();
    for (QAction* entry : settings_menu_->actions()) {
        entry->setVisible(false);
        entry->setVisible(true);
    }
}

void ChartPane::draw_plot() {
    const std::uint64_t generation = ++generation_;
    // Nobody looks: building the points of a large result would only hold its rows.
    plot_stale_ = on_hold_ && chart_ && rows_;
    if (plot_stale_) return;
    if (!chart_ || !rows_) {
        document_ = {};
        plot_->set_document({});
        emit drawn();
        return;
    }
    const ChartSpec spec = *chart_;
    const SharedRows rows = rows_;
    const ChartPalette palette = svg_palette();
    const bool chinese = zh_cn();
    const chart_model::ScreenFonts fonts{kit::rem(1),
                                         kit::Theme::global().mono_font_family().toStdString()};
    // The screen's document is drawn at the plot's own size (above it the heading band, which
    // the plot leaves out), so that nothing is scaled; before the plot is laid out, the export's.
    const QSize size = plot_->size();
    const bool laid_out = plot_->isVisible() && size.width() > 1 && size.height() > 1;
    const float width = laid_out ? static_cast<float>(size.width()) : chart_model::kExportWidth;
    const float height = laid_out ? static_cast<float>(size.height()) + chart_model::kHeadingBand
                                  : chart_model::kExportHeight;
    plot_size_ = laid_out ? size : QSize();
    const auto both = [spec, rows, palette, chinese, width, height, fonts] {
        auto points = chart_model::column_numbers(spec.choice, *rows);
        auto shown = export_document(spec, points, *rows, palette, chinese, width, height,
                                     chart_model::ChartLayout::Screen, fonts);
        return std::pair{export_document(spec, std::move(points), *rows, palette, chinese),
                         std::move(shown.svg)};
    };
    const auto show = [this](std::pair<ExportDocument, std::string> made) {
        document_ = std::move(made.first);
        plot_->set_document(made.second);
        emit drawn();
    };
    if (rows->row_count() <= kBackgroundRows) {
        show(both());
        return;
    }
    // Large results: points, their sort and the document are made off the UI thread; an answer
    // for an older chart is dropped.
    kit::run_in_background(this, both,
                           [this, generation, show](std::pair<ExportDocument, std::string> made) {
                               if (generation != generation_) return;
                               show(std::move(made));
                           });
}

bool ChartPane::eventFilter(QObject* watched, QEvent* event) {
    // Cut to its line's width, the caption tells itself whole in its tooltip.
    if (watched == caption_ && event->type() == QEvent::Resize) tell_cut_caption();
    // A new plot size draws the chart again at that size.
    if (watched == plot_ && event->type() == QEvent::Resize && plot_->size() != plot_size_ &&
        chart_ && rows_)
        draw_plot();
    return QWidget::eventFilter(watched, event);
}

void ChartPane::notify(bool ok, const QString& text) {
    if (QWidget* w = window())
        kit::push_notification(
            w, kit::make_notification(ok ? kit::ToastKind::Success : kit::ToastKind::Error, text));
}

void ChartPane::export_image(ExportFormat format) {
    if (!chart_ || document_.svg.empty()) return;
    // Downloads, else Documents: the first that is there.
    const auto folder = appearance::export_start_folder();
    const QString name = q(document_.file_stem) + (format == ExportFormat::Png ? ".png" : ".svg");
    const QString path = QFileDialog::getSaveFileName(
        this, QString(),
        folder ? QDir(QString::fromStdString(folder->string())).filePath(name) : name);
    if (path.isEmpty()) return;
    export_to(format, path);
}

void ChartPane::export_to(ExportFormat format, QString path) {
    if (document_.svg.empty()) return;
    // The text is taken now: a later change of the chart does not reach a running export.
    std::string svg = document_.svg;
    kit::run_in_background(
        this,
        [svg = std::move(svg), format, path = std::move(path)]() -> std::pair<bool, QString> {
            QByteArray bytes;
            if (format == ExportFormat::Svg) {
                bytes = QByteArray(svg.data(), static_cast<qsizetype>(svg.size()));
            } else {
                auto png = to_png(svg, 2);
                if (!png) return {false, q(png.error())};
                bytes = std::move(*png);
            }
            // Replaced whole: a failed write keeps an earlier export at that path intact.
            const std::filesystem::path target(QFile::encodeName(path).toStdString());
            if (auto written = lib::write_file_atomic(
                    target, std::string_view(bytes.constData(), bytes.size()));
                !written)
                return {false, QString::fromStdString(written.error().message())};
            return {true, path};
        },
        [this](const std::pair<bool, QString>& outcome) {
            const auto& [ok, text] = outcome;
            notify(ok,
                   ok ? tr_text("query.query_tab.chart_exported")
                            .replace("%{path}", QDir::toNativeSeparators(text))
                      : tr_text("query.query_tab.chart_export_failed").replace("%{reason}", text));
            emit exported(text, ok);
        });
}

void ChartPane::copy_image() {
    if (!chart_ || copying_ || document_.svg.empty()) return;
    copying_ = true;
    copy_button_->setEnabled(false);
    const std::uint64_t generation = generation_;
    kit::run_in_background(
        this, [svg = document_.svg] { return to_png(svg, 2); },
        [this, generation](std::expected<QByteArray, std::string> png) {
            if (chart_) {
                copying_ = false;
                copy_button_->setEnabled(true);
            }
            (void)generation;
            if (!png) {
                notify(false, tr_text("query.query_tab.chart_export_failed")
                                  .replace("%{reason}", q(png.error())));
                return;
            }
            auto* data = new QMimeData;
            data->setData("image/png", *png);
            data->setImageData(QImage::fromData(*png, "PNG"));
            QApplication::clipboard()->setMimeData(data);
            notify(true, tr_text("query.query_tab.chart_copied"));
        });
}

}  // namespace velmo::ui::content::chart

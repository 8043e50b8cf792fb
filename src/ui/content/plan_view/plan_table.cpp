#include "ui/content/plan_view/plan_table.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>

#include "ui/content/plan_model/plan_figures.h"
#include "ui/content/plan_view/summary_bar.h"
#include "ui/content/status_bar/status_bar.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::plan_view {

using plan_model::PlanRow;

namespace {

constexpr int kRowIndexRole = Qt::UserRole + 1;
constexpr int kToggle = 12;
// Sizes that follow the root text size.
int indent_step() {
    return kit::rem_px(1.25);
}
// The rows' and the header's padding at both ends, and the gap between their cells.
int edge_padding() {
    return kit::rem_px(0.75);
}
int cell_gap() {
    return kit::rem_px(0.5);
}
// A row is one line high: details over several lines are read as one.
QString one_line(const std::string& text) {
    QString line = QString::fromStdString(text);
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return line;
}

// The figure columns after the tree cell, in the header's order.
struct FigureColumn {
    std::optional<double> plan_model::PlanMeasures::*measure;
    double rem;  // the column's width where its figures fit
};
constexpr FigureColumn kFigureColumns[] = {{&plan_model::PlanMeasures::est_rows, 7},
                                           {&plan_model::PlanMeasures::cost, 9},
                                           {&plan_model::PlanMeasures::actual_rows, 7},
                                           {&plan_model::PlanMeasures::time_ms, 7},
                                           {&plan_model::PlanMeasures::loops, 5}};

QString figure(const std::optional<double>& value) {
    return value ? QString::fromStdString(plan_model::format_decimal(*value)) : QString();
}

// A figure wider than its cell ends in an ellipsis: cut by the cell, it would read as another
// number.
void draw_figure(QPainter& painter, const QRect& cell, const QString& text) {
    painter.drawText(cell, Qt::AlignRight | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(text, Qt::ElideRight, cell.width()));
}

// The cost in `cell` and, beneath it, its share of the plan's largest cost as a bar.
void paint_cost(QPainter& painter, const QRect& cell, const std::optional<double>& cost,
                double max_cost) {
    const kit::Theme& theme = kit::Theme::global();
    painter.setFont(QFont(theme.mono_font_family()));
    painter.setPen(theme.color("foreground"));
    draw_figure(painter, cell.adjusted(0, 2, 0, -6), figure(cost));
    if (!cost) return;
    const QRect track(cell.left(), cell.bottom() - 5, cell.width(), 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.color("border"));
    painter.drawRoundedRect(track, 1, 1);
    double share = max_cost > 0 ? *cost / max_cost : 0;
    share = std::isnan(share) ? 0 : std::clamp(share, 0.0, 1.0);
    const int fill = static_cast<int>(std::lround(share * track.width()));
    if (fill <= 0) return;
    const QRect bar(track.left(), track.top(), fill, track.height());
    painter.setBrush(kit::with_opacity(theme.color("primary.background"), 0.6));
    painter.drawRoundedRect(bar, 1, 1);
}

// What a row's cell reads as to an assistive tool: the tree cell's operator, object and details
// (a row's widget paints some of it), then the figures under the header's columns.
QString cell_text(const PlanRow& row, int column) {
    if (column == 0) {
        QStringList parts;
        for (const auto* text : {row.op.get(), row.object.get(), row.details.get()})
            if (text && !text->empty()) parts << one_line(*text).trimmed();
        return parts.join(QStringLiteral(" \u00b7 "));
    }
    if (column < 1 || column > static_cast<int>(std::size(kFigureColumns))) return {};
    return figure(row.measures.*kFigureColumns[column - 1].measure);
}

// A row's item answers an assistive tool with the row's texts, read when asked.
class PlanItem : public QTreeWidgetItem {
  public:
    PlanItem(const std::vector<PlanRow>* rows, std::size_t index) : rows_(rows), index_(index) {}

    QVariant data(int column, int role) const override {
        if (role != Qt::AccessibleTextRole) return QTreeWidgetItem::data(column, role);
        // The table's rows are replaced before its items are.
        if (index_ >= rows_->size()) return {};
        return cell_text((*rows_)[index_], column);
    }

  private:
    const std::vector<PlanRow>* rows_;
    std::size_t index_;
};

// A figure column's room in a row: as wide as its header section, and spaced as a widget is (the
// layout leaves a spacer without the gap between cells).
class FigureRoom : public QLayoutItem {
  public:
    explicit FigureRoom(int width) : width_(width) {}
    void set_width(int width) { width_ = width; }
    QSize sizeHint() const override { return {width_, 0}; }
    QSize minimumSize() const override { return {width_, 0}; }
    QSize maximumSize() const override { return {width_, QLAYOUTSIZE_MAX}; }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool isEmpty() const override { return false; }
    void setGeometry(const QRect& rect) override { geometry_ = rect; }
    QRect geometry() const override { return geometry_; }

  private:
    int width_;
    QRect geometry_;
};

// The tree cell: the operator is painted in its room, the chip, object, badges and details are
// widgets for their tooltips and elision.
class TreeCell : public QWidget {
  public:
    explicit TreeCell(QWidget* parent) : QWidget(parent) {}

    // The operator's room, as wide as the text, for the cell's layout to take.
    FigureRoom* set_operator(const QString& text) {
        text_ = text;
        room_ = new FigureRoom(text_width());
        return room_;
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!room_ || text_.isEmpty()) return;
        QPainter painter(this);
        painter.setFont(medium());
        painter.setPen(kit::Theme::global().color("foreground"));
        painter.drawText(room_->geometry(), Qt::AlignLeft | Qt::AlignVCenter, text_);
    }
    // A new text size reaches the row after it was built: the room follows it as a label would.
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() != QEvent::FontChange || !room_) return;
        room_->set_width(text_width());
        if (layout()) layout()->invalidate();
        update();
    }

  private:
    QFont medium() const {
        QFont weighted = font();
        weighted.setWeight(QFont::Medium);
        return weighted;
    }
    int text_width() const {
        return QFontMetrics(medium())
            .boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::AlignVCenter, text_)
            .width();
    }

    QString text_;
    FigureRoom* room_ = nullptr;
};

// One row: the tree cell (fold toggle, operator, hidden-children chip, object, warnings,
// details), then the figures under the header's columns. Shaded under the pointer.
class RowWidget : public QWidget {
  public:
    RowWidget(const PlanRow& row, std::size_t index, bool analyzed, double max_cost,
              const std::vector<int>& widths, std::function<void()> toggle, QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("plan-row-%1").arg(index));
        setAttribute(Qt::WA_Hover);
        const kit::Theme& theme = kit::Theme::global();
        const QString muted = kit::css_color(theme.color("muted.foreground"));
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(edge_padding(), 0, edge_padding(), 0);
        line->setSpacing(cell_gap());

        auto* tree = new TreeCell(this);
        tree->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* cell = new QHBoxLayout(tree);
        cell->setContentsMargins(static_cast<int>(row.depth) * indent_step(), 0, 0, 0);
        cell->setSpacing(kit::rem_px(0.5));
        if (row.has_children) {
            auto* fold = new QToolButton(tree);
            fold->setObjectName(QStringLiteral("plan-fold-%1").arg(index));
            fold->setAutoRaise(true);
            fold->setFixedWidth(kToggle);
            fold->setIcon(
                kit::icon(row.collapsed ? "icons/chevron-right.svg" : "icons/chevron-down.svg",
                          theme.color("muted.foreground"), kToggle));
            fold->setStyleSheet(
                QStringLiteral("QToolButton { border: none; padding: 0; border-radius: %1px; } "
                               "QToolButton:hover { background: %2; }")
                    .arg(theme.radius())
                    .arg(kit::css_color(theme.color("muted.background"))));
            QObject::connect(fold, &QToolButton::clicked, tree, std::move(toggle));
            cell->addWidget(fold);
        } else {
            // Siblings' operators line up whether or not they fold.
            cell->addSpacing(kToggle);
        }
        cell->addItem(tree->set_operator(row.op ? QString::fromStdString(*row.op) : QString()));
        if (row.collapsed) {
            auto* chip = new QLabel(QStringLiteral("+%1").arg(row.hidden_count), tree);
            chip->setObjectName(QStringLiteral("plan-hidden-%1").arg(index));
            chip->setFixedHeight(kit::rem_px(1.25));
            chip->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; "
                                               "border-radius: 3px; padding: 0 %3px; "
                                               "font-size: %4px; }")
                                    .arg(muted, kit::css_color(theme.color("muted.background")))
                                    .arg(kit::rem_px(0.375))
                                    .arg(kit::rem_px(0.75)));
            chip->setToolTip(kit::tr("query.plan_view.hidden_children_tip",
                                     {{"p0", std::to_string(row.hidden_count)}}));
            cell->addWidget(chip);
        }
        if (row.object) {
            auto* object = new kit::ElidedLabel(QString::fromStdString(*row.object), tree);
            object->setObjectName(QStringLiteral("plan-object-%1").arg(index));
            object->setFont(QFont(theme.mono_font_family()));
            object->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            object->setToolTip(object->full_text());
            cell->addWidget(object, 0);
        }
        if (!row.warnings.empty()) {
            auto* badges = new QWidget(tree);
            badges->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            badges->setMinimumWidth(0);
            auto* row_of_badges = new QHBoxLayout(badges);
            row_of_badges->setContentsMargins(0, 0, 0, 0);
            row_of_badges->setSpacing(kit::rem_px(0.25));
            for (const std::uint8_t kind : row.warnings) {
                QLabel* badge = warning_badge(kit::tr(warning_key(kind)), kind, badges);
                badge->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
                badge->setMinimumWidth(0);
                badge->setObjectName("plan-badge");
                row_of_badges->addWidget(badge);
            }
            cell->addWidget(badges);
        }
        if (row.details) {
            auto* details = new kit::ElidedLabel(one_line(*row.details), tree);
            details->setObjectName(QStringLiteral("plan-detail-%1").arg(index));
            // The application's sheet inks it: a sheet of its own costs each row a parse and a
            // style of its own.
            details->setProperty("tone", "muted");
            details->setToolTip(QString::fromStdString(*row.details));
            cell->addWidget(details, 1);
        } else {
            cell->addStretch(1);
        }
        line->addWidget(tree, 1);

        // A figure is painted in its cell's room, not a label of its own: a row builds and
        // polishes fewer widgets as it scrolls into view.
        const auto figure_cell = [&](const std::optional<double>& value, int width) {
            auto* room = new FigureRoom(width);
            line->addItem(room);
            figures_.push_back({room, figure(value)});
        };
        figure_cell(row.measures.est_rows, widths[0]);
        cost_room_ = new FigureRoom(widths[1]);
        line->addItem(cost_room_);
        cost_ = row.measures.cost;
        max_cost_ = max_cost;
        if (analyzed) {
            figure_cell(row.measures.actual_rows, widths[2]);
            figure_cell(row.measures.time_ms, widths[3]);
            figure_cell(row.measures.loops, widths[4]);
        }
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const kit::Theme& theme = kit::Theme::global();
        if (underMouse()) painter.fillRect(rect(), theme.color("muted.background"));
        // The same pixels as a one-pixel line at every scale (a line is centred on the pixel's
        // middle), but filled as one span: a line's pixels go one span each, and so many spans
        // are blended on Qt's paint threads, started and woken for every row.
        const QRect bottom = rect();
        painter.fillRect(QRectF(bottom.left() - 0.5, bottom.bottom() - 0.5, bottom.width(), 1.0),
                         kit::with_opacity(theme.color("border"), 0.5));
        {
            // Painted as the cell's own widget painted it, from the room's corner.
            const QRect room = cost_room_->geometry();
            painter.save();
            painter.translate(room.topLeft());
            paint_cost(painter, QRect(QPoint(0, 0), room.size()), cost_, max_cost_);
            painter.restore();
        }
        if (figures_.empty()) return;
        painter.setFont(QFont(theme.mono_font_family()));
        painter.setPen(theme.color("foreground"));
        for (const Figure& cell : figures_) draw_figure(painter, cell.room->geometry(), cell.text);
    }
    // An ellipsed figure reads whole in its tooltip.
    bool event(QEvent* event) override {
        if (event->type() != QEvent::ToolTip) return QWidget::event(event);
        const QPoint at = static_cast<QHelpEvent*>(event)->pos();
        const QString text = cut_figure_at(at);
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, this);
        }
        return true;
    }

  private:
    struct Figure {
        FigureRoom* room;
        QString text;
    };
    // The whole figure under `at` where its cell shows it ellipsed, else nothing.
    QString cut_figure_at(const QPoint& at) const {
        const QFontMetrics metrics(QFont(kit::Theme::global().mono_font_family()).resolve(font()),
                                   const_cast<RowWidget*>(this));
        const auto cut = [&](const QRect& cell, const QString& text) {
            return cell.contains(at) && metrics.horizontalAdvance(text) > cell.width() ? text
                                                                                       : QString();
        };
        if (QString text = cut(cost_room_->geometry(), figure(cost_)); !text.isEmpty()) return text;
        for (const Figure& cell : figures_)
            if (QString text = cut(cell.room->geometry(), cell.text); !text.isEmpty()) return text;
        return {};
    }
    std::vector<Figure> figures_;
    FigureRoom* cost_room_ = nullptr;
    std::optional<double> cost_;
    double max_cost_ = 0;
};

}  // namespace

PlanTable::PlanTable(QWidget* parent) : QWidget(parent) {
    setObjectName("plan-table");
    stack_ = new QStackedLayout(this);
    auto* empty =
        status_bar::icon_item("icons/activity.svg", QString(), std::nullopt, nullptr, this);
    empty_ = empty;
    empty_->setObjectName("plan-empty");
    empty_title_ = empty->title_label();
    empty_title_->setObjectName("plan-empty-title");
    stack_->addWidget(empty_);

    table_ = new QWidget(this);
    auto* column = new QVBoxLayout(table_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bar_ = new SummaryBar(table_);
    connect(bar_, &SummaryBar::expand_all, this, &PlanTable::expand_all);
    connect(bar_, &SummaryBar::collapse_all, this, &PlanTable::collapse_all);
    column->addWidget(bar_);

    list_ = new QTreeWidget(table_);
    list_->setObjectName("plan-rows");
    list_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setIndentation(0);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setMouseTracking(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->header()->setStretchLastSection(false);
    list_->header()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The header reads as a muted caption over the rows, one row high.
    list_->header()->setFixedHeight(kit::rem_px(1.75));
    style_header();
    // Only the rows in view are built, as they come into view.
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &PlanTable::build_rows_in_view);
    connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &PlanTable::build_rows_in_view);
    list_->viewport()->installEventFilter(this);
    column->addWidget(list_, 1);
    stack_->addWidget(table_);
    show_plan(nullptr, nullptr);
    // The header, the bar and the empty state read their texts anew in the new language.
    kit::follow_language(this, [this] { rebuild(); });
    connect(&kit::Theme::global(), &kit::Theme::changed, this, &PlanTable::restyle);
}

void PlanTable::style_header() {
    const kit::Theme& theme = kit::Theme::global();
    list_->header()->setStyleSheet(
        QStringLiteral(
            "QHeaderView::section { color: %1; font-size: %2px; background: transparent; "
            "border: none; border-bottom: 1px solid %3; padding: 0; } "
            "QHeaderView::section:first { padding-left: %4px; } "
            "QHeaderView::section:last { padding-right: %4px; }")
            .arg(kit::css_color(theme.color("muted.foreground")))
            .arg(kit::rem_px(0.75))
            .arg(kit::css_color(theme.color("border")))
            .arg(edge_padding()));
}

void PlanTable::restyle() {
    style_header();
    list_->header()->setFixedHeight(kit::rem_px(1.75));
    // The rows bake the theme's colours and sizes into their widgets, and the items and header
    // sections its sizes: all is made again as a fresh table is, at the scroll the user had.
    QScrollBar* down = list_->verticalScrollBar();
    const int at = down->value();
    rebuild();
    down->setValue(at);
}

QLabel* PlanTable::summary() const {
    return bar_->summary();
}

kit::Button* PlanTable::expand_all_button() const {
    return bar_->expand_all_button();
}

kit::Button* PlanTable::collapse_all_button() const {
    return bar_->collapse_all_button();
}

void PlanTable::show_plan(const db::explain::ExplainPlan* plan, plan_model::NodeMarks* marks) {
    plan_.reset();
    if (plan) plan_ = *plan;
    marks_ = marks;
    nodes_ = plan ? plan_model::view_nodes(plan->roots) : std::vector<plan_model::PlanNode>{};
    rebuild();
}

void PlanTable::toggle(std::size_t index) {
    if (!marks_ || index >= rows_.size() || !rows_[index].has_children) return;
    const auto& path = rows_[index].path;
    if (!marks_->erase(path)) marks_->insert(path);
    rebuild();
}

void PlanTable::expand_all() {
    if (!marks_) return;
    marks_->clear();
    rebuild();
}

void PlanTable::collapse_all() {
    if (!marks_ || nodes_.empty()) return;
    *marks_ = plan_model::collapse_all(nodes_);
    rebuild();
}

void PlanTable::rebuild() {
    static const plan_model::NodeMarks kNone;
    std::vector<PlanRow> all = plan_model::flatten_plan(nodes_, kNone);
    if (!plan_ || all.empty()) {
        rows_.clear();
        list_->clear();
        empty_title_->setText(kit::tr("query.plan_view.execution_plan_empty"));
        stack_->setCurrentWidget(empty_);
        return;
    }
    stack_->setCurrentWidget(table_);
    max_cost_ = 0;
    for (const PlanRow& row : all)
        if (row.measures.cost && !std::isnan(*row.measures.cost))
            max_cost_ = std::max(max_cost_, *row.measures.cost);
    bar_->set_plan(*plan_);
    figure_widths_ = figure_widths(all);

    // Nothing folded: the rows are the whole plan's, already at hand.
    const plan_model::NodeMarks& marks = marks_ ? *marks_ : kNone;
    rows_ = marks.empty() ? std::move(all) : plan_model::flatten_plan(nodes_, marks);
    QStringList labels{kit::tr("query.plan_view.plan_columns"),
                       kit::tr("query.plan_view.estimated_rows"), kit::tr("query.plan_view.cost")};
    if (plan_->analyzed)
        labels << kit::tr("query.plan_view.actual_rows") << kit::tr("query.plan_view.time_ms")
               << kit::tr("query.plan_view.loops");
    list_->clear();
    list_->setColumnCount(static_cast<int>(labels.size()));
    list_->setHeaderLabels(labels);
    list_->headerItem()->setTextAlignment(0, Qt::AlignLeft | Qt::AlignVCenter);
    QHeaderView* header = list_->header();
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // A figure's section also holds the gap before its cell, and the last one the row's end
    // padding, so each label ends where its cells end.
    for (int c = 1; c < labels.size(); ++c) {
        header->setSectionResizeMode(c, QHeaderView::Fixed);
        const int end = c + 1 == labels.size() ? edge_padding() : 0;
        header->resizeSection(c,
                              cell_gap() + figure_widths_[static_cast<std::size_t>(c - 1)] + end);
    }
    widest_operator_ = widest_operator();
    fit_plan_section();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows_.size()));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        auto* item = new PlanItem(&rows_, i);
        item->setData(0, kRowIndexRole, static_cast<qulonglong>(i));
        item->setSizeHint(0, QSize(0, kit::rem_px(1.75)));
        items.push_back(item);
    }
    list_->addTopLevelItems(items);
    build_rows_in_view();
}

void PlanTable::build_rows_in_view() {
    const int count = list_->topLevelItemCount();
    if (count == 0 || !plan_) return;
    const QModelIndex first = list_->indexAt(QPoint(0, 0));
    const QModelIndex last = list_->indexAt(QPoint(0, list_->viewport()->height() - 1));
    const int from = first.isValid() ? first.row() : 0;
    const int to = last.isValid() ? last.row() : count - 1;
    std::vector<int> fresh;
    for (int r = from; r <= to && r < count && static_cast<std::size_t>(r) < rows_.size(); ++r)
        if (!list_->itemWidget(list_->topLevelItem(r), 0)) fresh.push_back(r);
    // The row widget runs under every column; the header names its cells. Only rows about to get
    // a widget are spanned (a row out of view shows nothing), all before any widget is set: a
    // span after a widget lays every row out again.
    for (const int r : fresh) list_->topLevelItem(r)->setFirstColumnSpanned(true);
    for (const int r : fresh) {
        if (list_->itemWidget(list_->topLevelItem(r), 0)) continue;
        const auto index = static_cast<std::size_t>(r);
        list_->setItemWidget(list_->topLevelItem(r), 0,
                             new RowWidget(
                                 rows_[index], index, plan_->analyzed, max_cost_, figure_widths_,
                                 [this, index] {
                                     // The rebuild deletes the clicked button.
                                     QMetaObject::invokeMethod(
                                         this, [this, index] { toggle(index); },
                                         Qt::QueuedConnection);
                                 },
                                 list_->viewport()));
    }
}

QWidget* PlanTable::row_widget(std::size_t index) const {
    if (index >= static_cast<std::size_t>(list_->topLevelItemCount())) return nullptr;
    return list_->itemWidget(list_->topLevelItem(static_cast<int>(index)), 0);
}

void PlanTable::fit_plan_section() {
    QHeaderView* header = list_->header();
    if (header->count() == 0) return;
    int figures = 0;
    for (int c = 1; c < header->count(); ++c) figures += header->sectionSize(c);
    // The operators are what a plan is read by: a narrow table scrolls sideways rather than cut
    // them to a few letters. Wider, the column stretches as the header keeps it, through every
    // change of size, scroll bar and theme.
    const int floor = std::max(kit::rem_px(kMinPlanColumnRem), widest_operator_);
    if (list_->viewport()->width() - figures >= floor) {
        if (header->sectionResizeMode(0) != QHeaderView::Stretch)
            header->setSectionResizeMode(0, QHeaderView::Stretch);
        return;
    }
    if (header->sectionResizeMode(0) != QHeaderView::Fixed)
        header->setSectionResizeMode(0, QHeaderView::Fixed);
    if (header->sectionSize(0) != floor) header->resizeSection(0, floor);
}

int PlanTable::widest_operator() const {
    // As a row lays out its tree cell: the operator keeps its whole text, the object, badges and
    // details after it may shrink to their gaps, a hidden-children chip keeps its count. At the
    // theme's text size: the labels take a new one only after the table is made again.
    QFont medium = list_->viewport()->font();
    medium.setPixelSize(std::max(8, kit::rem_px(1)));
    medium.setWeight(QFont::Medium);
    const QFontMetricsF operators(medium);
    QFont small = medium;
    small.setWeight(QFont::Normal);
    small.setPixelSize(kit::rem_px(0.75));
    const QFontMetricsF chips(small);
    const int gap = kit::rem_px(0.5);
    // A large plan repeats a few operators: each is measured once.
    std::unordered_map<std::string, double> measured;
    const auto operator_width = [&](const std::string& op) {
        auto [at, added] = measured.try_emplace(op, 0.0);
        if (added) at->second = operators.horizontalAdvance(QString::fromStdString(op));
        return at->second;
    };
    double widest = 0;
    for (const PlanRow& row : rows_) {
        double need = edge_padding() + static_cast<double>(row.depth) * indent_step() + kToggle +
                      gap + (row.op ? operator_width(*row.op) : 0);
        if (row.collapsed)
            need += gap + 2 * kit::rem_px(0.375) +
                    chips.horizontalAdvance(QStringLiteral("+%1").arg(row.hidden_count));
        if (row.object) need += gap;
        if (!row.warnings.empty()) need += gap;
        if (row.details) need += gap;
        widest = std::max(widest, need);
    }
    return static_cast<int>(std::ceil(widest));
}

std::vector<int> PlanTable::figure_widths(const std::vector<PlanRow>& rows) const {
    // As the rows paint their figures, at the theme's text size (see widest_operator).
    QFont mono(kit::Theme::global().mono_font_family());
    mono.setPixelSize(std::max(8, kit::rem_px(1)));
    const QFontMetricsF metrics(mono);
    // Where the digits are all as wide, figures of one shape (the digits' count and the places of
    // their signs, separators and points) are as wide: each shape is measured once.
    bool even_digits = true;
    const double zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit)
        even_digits = even_digits && metrics.horizontalAdvance(QLatin1Char(digit)) == zero;
    std::unordered_map<std::string, double> measured;
    const auto width = [&](const std::optional<double>& value) {
        if (!value) return 0.0;
        std::string shape = plan_model::format_decimal(*value);
        if (even_digits)
            std::replace_if(
                shape.begin(), shape.end(), [](char c) { return c >= '1' && c <= '9'; }, '0');
        auto [at, added] = measured.try_emplace(std::move(shape), 0.0);
        if (added) at->second = metrics.horizontalAdvance(QString::fromStdString(at->first));
        return at->second;
    };
    std::vector<int> widths;
    for (const auto& column : kFigureColumns) {
        double widest = 0;
        for (const PlanRow& row : rows)
            widest = std::max(widest, width(row.measures.*column.measure));
        // A figure past the cap (hundreds of digits) is ellipsed, whole in its tooltip.
        const int need =
            std::min(static_cast<int>(std::ceil(widest)) + 1, kit::rem_px(kMaxFigureRem));
        widths.push_back(std::max(kit::rem_px(column.rem), need));
    }
    return widths;
}

bool PlanTable::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::Resize) {
        fit_plan_section();
        QMetaObject::invokeMethod(this, &PlanTable::build_rows_in_view, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace velmo::ui::content::plan_view

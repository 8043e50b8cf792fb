#include "ui/content/plan_view/plan_table.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

#include "ui/content/plan_model/plan_figures.h"
#include "ui/content/plan_view/summary_bar.h"
#include "ui/content/status_bar/status_bar.h"
#include "ui/kit/button.h"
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
constexpr int kCellPadding = 6;
// A row is one line high: details over several lines are read as one.
QString one_line(const std::string& text) {
    QString line = QString::fromStdString(text);
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return line;
}

QString figure(const std::optional<double>& value) {
    return value ? QString::fromStdString(plan_model::format_decimal(*value)) : QString();
}

// A badge: the label in the kind's colour over a faint fill of it, drawn at `x`; returns its width.
int paint_badge(QPainter& painter, const QRect& cell, int x, const QString& label,
                std::uint8_t kind) {
    const QFont font = kit::scaled_font(painter.font(), 0.8);
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(label) + 12;
    const int height = std::min(cell.height() - 4, metrics.height() + 4);
    const QRect box(x, cell.center().y() - height / 2, width, height);
    const QColor color = warning_color(kind);
    painter.save();
    painter.setPen(kit::with_opacity(color, 0.4));
    painter.setBrush(kit::with_opacity(color, 0.12));
    painter.drawRoundedRect(box.adjusted(0, 0, -1, -1), 3, 3);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, label);
    painter.restore();
    return width;
}

class RowDelegate : public QStyledItemDelegate {
  public:
    RowDelegate(const std::vector<PlanRow>& rows, const double& max_cost, QObject* parent)
        : QStyledItemDelegate(parent), rows_(rows), max_cost_(max_cost) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto row_index = index.data(kRowIndexRole).toULongLong();
        if (row_index >= rows_.size()) return;
        const PlanRow& row = rows_[row_index];
        const kit::Theme& theme = kit::Theme::global();
        painter->save();
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(option.rect, theme.color("muted.background"));
        painter->setPen(kit::with_opacity(theme.color("border"), 0.5));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        const QRect cell = option.rect.adjusted(kCellPadding, 0, -kCellPadding, 0);
        if (index.column() == 0) {
            paint_tree_cell(*painter, cell, row, option);
        } else if (index.column() == 2) {
            paint_cost_cell(*painter, cell, row);
        } else {
            painter->setFont(QFont(theme.mono_font_family()));
            painter->setPen(theme.color("foreground"));
            painter->drawText(cell, Qt::AlignRight | Qt::AlignVCenter, index.data().toString());
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), kit::rem_px(1.75)));
        return size;
    }

    // The chevron's box of a row, in the cell's coordinates.
    static QRect toggle_box(const QRect& rect, const PlanRow& row) {
        const int x = rect.left() + kCellPadding + static_cast<int>(row.depth) * indent_step();
        return {x, rect.top(), kToggle, rect.height()};
    }

  private:
    void paint_tree_cell(QPainter& painter, const QRect& cell, const PlanRow& row,
                         const QStyleOptionViewItem& option) const {
        const kit::Theme& theme = kit::Theme::global();
        int x = cell.left() + static_cast<int>(row.depth) * indent_step();
        if (row.has_children) {
            const QIcon chevron =
                kit::icon(row.collapsed ? "icons/chevron-right.svg" : "icons/chevron-down.svg",
                          theme.color("muted.foreground"), kToggle);
            chevron.paint(&painter, QRect(x, cell.center().y() - kToggle / 2, kToggle, kToggle));
        }
        x += kToggle + 8;
        const int right = cell.right();
        QFont bold = option.font;
        bold.setWeight(QFont::Medium);
        painter.setFont(bold);
        painter.setPen(theme.color("foreground"));
        const QString op = row.op ? QString::fromStdString(*row.op) : QString();
        const int op_width =
            std::min(QFontMetrics(bold).horizontalAdvance(op), std::max(0, right - x));
        painter.drawText(QRect(x, cell.top(), op_width, cell.height()), Qt::AlignVCenter, op);
        x += op_width + 8;
        if (row.collapsed) {
            const QString chip = QStringLiteral("+%1").arg(row.hidden_count);
            const QFont small = kit::scaled_font(option.font, 0.8);
            const int width = QFontMetrics(small).horizontalAdvance(chip) + 12;
            const QRect box(x, cell.center().y() - 9, width, 18);
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme.color("muted.background"));
            painter.drawRoundedRect(box, 3, 3);
            painter.setFont(small);
            painter.setPen(theme.color("muted.foreground"));
            painter.drawText(box, Qt::AlignCenter, chip);
            x += width + 8;
        }
        if (row.object && x < right) {
            QFont mono(theme.mono_font_family());
            painter.setFont(mono);
            painter.setPen(theme.color("foreground"));
            const QString text =
                QFontMetrics(mono).elidedText(QString::fromStdString(*row.object), Qt::ElideRight,
                                              std::max(0, std::min(260, right - x)));
            painter.drawText(QRect(x, cell.top(), right - x, cell.height()), Qt::AlignVCenter,
                             text);
            x += QFontMetrics(mono).horizontalAdvance(text) + 8;
        }
        painter.setFont(option.font);
        for (const std::uint8_t kind : row.warnings) {
            if (x >= right) break;
            x += paint_badge(painter, cell, x, kit::tr(warning_key(kind)), kind) + 4;
        }
        if (row.details && x < right) {
            painter.setFont(option.font);
            painter.setPen(theme.color("muted.foreground"));
            const QString text =
                option.fontMetrics.elidedText(one_line(*row.details), Qt::ElideRight, right - x);
            painter.drawText(QRect(x + 4, cell.top(), right - x - 4, cell.height()),
                             Qt::AlignVCenter, text);
        }
    }

    void paint_cost_cell(QPainter& painter, const QRect& cell, const PlanRow& row) const {
        const kit::Theme& theme = kit::Theme::global();
        painter.setFont(QFont(theme.mono_font_family()));
        painter.setPen(theme.color("foreground"));
        const QRect text_box = cell.adjusted(0, 2, 0, -6);
        painter.drawText(text_box, Qt::AlignRight | Qt::AlignVCenter, figure(row.measures.cost));
        if (!row.measures.cost) return;
        const QRect track(cell.left(), cell.bottom() - 5, cell.width(), 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.color("border"));
        painter.drawRoundedRect(track, 1, 1);
        double share = max_cost_ > 0 ? *row.measures.cost / max_cost_ : 0;
        share = std::isnan(share) ? 0 : std::clamp(share, 0.0, 1.0);
        const int fill = static_cast<int>(std::lround(share * track.width()));
        if (fill <= 0) return;
        const QRect bar(track.right() - fill + 1, track.top(), fill, track.height());
        painter.setBrush(kit::with_opacity(theme.color("primary.background"), 0.6));
        painter.drawRoundedRect(bar, 1, 1);
    }

    const std::vector<PlanRow>& rows_;
    const double& max_cost_;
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
    list_->setItemDelegate(new RowDelegate(rows_, max_cost_, list_));
    list_->header()->setStretchLastSection(false);
    list_->header()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The header reads as a muted caption over the rows, one row high.
    list_->header()->setFixedHeight(kit::rem_px(1.75));
    list_->header()->setStyleSheet(
        QStringLiteral(
            "QHeaderView::section { color: %1; font-size: %2px; background: transparent; "
            "border: none; border-bottom: 1px solid %3; padding: 0 %4px; }")
            .arg(kit::css_color(kit::Theme::global().color("muted.foreground")))
            .arg(kit::rem_px(0.75))
            .arg(kit::css_color(kit::Theme::global().color("border")))
            .arg(kCellPadding));
    connect(list_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
        if (column != 0) return;
        const auto index = item->data(0, kRowIndexRole).toULongLong();
        if (index >= rows_.size() || !rows_[index].has_children) return;
        const QRect rect = list_->visualItemRect(item);
        const QPoint at = list_->viewport()->mapFromGlobal(QCursor::pos());
        const QRect chevron = RowDelegate::toggle_box(rect, rows_[index]).adjusted(-4, 0, 4, 0);
        // A click on the chevron folds; one elsewhere on the row does nothing. Synthetic clicks
        // (keyboard, tests) carry no pointer and count as the chevron's.
        if (rect.contains(at) && !chevron.contains(at)) return;
        toggle(index);
    });
    column->addWidget(list_, 1);
    stack_->addWidget(table_);
    show_plan(nullptr, nullptr);
    // The header, the bar and the empty state read their texts anew in the new language.
    kit::follow_language(this, [this] { rebuild(); });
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
    const double widths[] = {0, 7, 9, 7, 7, 5};  // in rem
    for (int c = 1; c < labels.size(); ++c) {
        header->setSectionResizeMode(c, QHeaderView::Fixed);
        header->resizeSection(c, kit::rem_px(widths[c]));
    }
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows_.size()));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const PlanRow& row = rows_[i];
        auto* item = new QTreeWidgetItem;
        item->setData(0, kRowIndexRole, static_cast<qulonglong>(i));
        for (int c = 0; c < labels.size(); ++c)
            item->setData(c, kRowIndexRole, static_cast<qulonglong>(i));
        QString tip = row.op ? QString::fromStdString(*row.op) : QString();
        if (row.object) tip += QStringLiteral(" ") + QString::fromStdString(*row.object);
        if (row.details) tip += QStringLiteral("\n") + QString::fromStdString(*row.details);
        if (row.collapsed)
            tip += QStringLiteral("\n") + kit::tr("query.plan_view.hidden_children_tip",
                                                  {{"p0", std::to_string(row.hidden_count)}});
        item->setToolTip(0, tip);
        item->setText(1, figure(row.measures.est_rows));
        item->setText(2, figure(row.measures.cost));
        if (plan_->analyzed) {
            item->setText(3, figure(row.measures.actual_rows));
            item->setText(4, figure(row.measures.time_ms));
            item->setText(5, figure(row.measures.loops));
        }
        items.push_back(item);
    }
    list_->addTopLevelItems(items);
}

}  // namespace velmo::ui::content::plan_view

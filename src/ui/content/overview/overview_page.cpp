#include "ui/content/overview/overview_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/actions/action.h"
#include "ui/content/overview/overview_figures.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/icons.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::content::overview {

namespace {

constexpr std::size_t kLargestShown = 5;
const QString kDash = QStringLiteral("\u2014");

QString text_of(const std::string& text) {
    return QString::fromStdString(text);
}

QString muted_css() {
    return QStringLiteral("color: %1;").arg(kit::css_color(kit::Theme::global().color("muted.foreground")));
}

// A thin bar filled to the table's share of the largest table's rows.
class RatioBar : public QWidget {
  public:
    RatioBar(float ratio, QWidget* parent) : QWidget(parent), ratio_(ratio) { setFixedHeight(6); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const kit::Theme& theme = kit::Theme::global();
        painter.setBrush(theme.color("muted.background"));
        painter.drawRoundedRect(rect(), 3, 3);
        if (ratio_ <= 0) return;
        QRect fill = rect();
        fill.setWidth(std::max(2, static_cast<int>(rect().width() * ratio_)));
        painter.setBrush(kit::with_opacity(theme.color("primary.background"), 0.7));
        painter.drawRoundedRect(fill, 3, 3);
    }

  private:
    float ratio_;
};

// A clickable row: hover background, pointer cursor.
class RowButton : public QPushButton {
  public:
    explicit RowButton(QWidget* parent) : QPushButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
        setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; border-radius: 6px; padding: 0; }"
                                     "QPushButton:hover { background: %1; }")
                          .arg(kit::css_color(kit::Theme::global().color("muted.background"))));
        setMinimumHeight(30);
    }
};

QWidget* action_row(const char* id, const char* icon, const QString& label, const QString& key, QWidget* parent) {
    auto* row = new RowButton(parent);
    row->setObjectName(id);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 4, 8, 4);
    line->setSpacing(8);
    line->addWidget(new kit::IconLabel(icon, "muted.foreground", 16, row));
    auto* text = new QLabel(label, row);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(text, 1);
    if (!key.isEmpty()) {
        auto* chip = new QLabel(key, row);
        chip->setAttribute(Qt::WA_TransparentForMouseEvents);
        chip->setStyleSheet(muted_css() + QStringLiteral("border: 1px solid %1; border-radius: 4px; padding: 0 4px;")
                                              .arg(kit::css_color(kit::Theme::global().color("border"))));
        line->addWidget(chip);
    }
    return row;
}

}  // namespace

OverviewPage::OverviewPage(OverviewSource source, QWidget* parent) : QWidget(parent), source_(std::move(source)) {
    setObjectName("overview");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("overview-scroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* holder = new QWidget(scroll);
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(24, 32, 24, 32);
    auto* content = new QWidget(holder);
    content->setMaximumWidth(72 * 16);
    centre->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    auto* header = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    title_ = new QLabel(text_of(source_.database), content);
    title_->setObjectName("overview-title");
    QFont big = title_->font();
    big.setPointSizeF(big.pointSizeF() * 1.25);
    big.setWeight(QFont::DemiBold);
    title_->setFont(big);
    names->addWidget(title_);
    meta_ = new QLabel(content);
    meta_->setObjectName("overview-meta");
    meta_->setStyleSheet(muted_css());
    names->addWidget(meta_);
    header->addLayout(names, 1);
    auto* new_query = new kit::Button(
        kit::ButtonStyle::Primary,
        kit::tr("table.tab.new_query") + QStringLiteral("  ") + QString::fromStdString(shortcuts::display_keystroke("secondary-t")),
        content);
    new_query->setObjectName("overview-new-query");
    connect(new_query, &QPushButton::clicked, this, &OverviewPage::new_query);
    header->addWidget(new_query, 0, Qt::AlignVCenter);
    column->addLayout(header);

    stats_ = new QWidget(content);
    stats_->setObjectName("overview-stats");
    auto* stat_row = new QHBoxLayout(stats_);
    stat_row->setContentsMargins(0, 0, 0, 0);
    stat_row->setSpacing(12);
    column->addWidget(stats_);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(16);
    left_ = new QVBoxLayout;
    left_->setSpacing(16);
    right_ = new QVBoxLayout;
    right_->setSpacing(16);
    columns->addLayout(left_, 3);
    columns->addLayout(right_, 2);
    column->addLayout(columns);
    column->addStretch(1);
    scroll->setWidget(holder);
    load();
}

void OverviewPage::load() {
    loading_ = true;
    redraw();
    auto driver = source_.driver;
    const std::string schema = source_.schema;
    QPointer<OverviewPage> self(this);
    load_task_.run(
        this,
        [driver, schema] {
            Summary summary;
            if (!driver) return summary;
            if (auto sizes = driver->table_sizes(schema)) summary.sizes = std::move(*sizes);
            if (auto version = driver->server_version(); version && !version->empty()) summary.version = *version;
            return summary;
        },
        [self](Summary summary) {
            if (!self) return;
            self->loading_ = false;
            self->sizes_ = std::move(summary.sizes);
            self->version_ = std::move(summary.version);
            self->redraw();
            emit self->loaded();
        });
}

std::vector<kit::MetricCard*> OverviewPage::stat_cards() const {
    const auto list = stats_->findChildren<kit::MetricCard*>(QString(), Qt::FindDirectChildrenOnly);
    return {list.begin(), list.end()};
}

std::vector<QWidget*> OverviewPage::largest_rows() const {
    std::vector<QWidget*> rows;
    for (int i = 0; i < static_cast<int>(kLargestShown); ++i)
        if (auto* row = findChild<QWidget*>(QStringLiteral("overview-largest%1").arg(i))) rows.push_back(row);
    return rows;
}

void OverviewPage::clear_layout(QVBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void OverviewPage::redraw() {
    QStringList meta;
    if (source_.kind_label) meta << text_of(*source_.kind_label);
    if (version_) meta << text_of(*version_);
    meta_->setText(meta.join(QStringLiteral(" \u00B7 ")));

    auto* stat_row = static_cast<QHBoxLayout*>(stats_->layout());
    while (QLayoutItem* item = stat_row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    stats_->setVisible(loading_ || sizes_.has_value());
    const OverviewFigures figures = sizes_ ? overview_figures(*sizes_) : OverviewFigures{};
    const TableSizeRow* largest = figures.by_size.empty() ? nullptr : figures.by_size.front();
    const bool known = sizes_.has_value();
    const auto add_card = [&](const char* id, const char* label, QString value, std::optional<QString> detail) {
        auto* card = kit::metric_card(kit::tr(label), std::move(value), std::move(detail), stats_);
        card->setObjectName(id);
        stat_row->addWidget(card, 1);
    };
    add_card("overview-stat-0", "table.overview.stat_tables",
             known ? text_of(format_thousands(figures.table_count)) : kDash, std::nullopt);
    add_card("overview-stat-1", "table.overview.stat_rows", known ? text_of(format_thousands(figures.row_total)) : kDash,
             std::nullopt);
    std::optional<QString> size_detail;
    if (figures.data_total)
        size_detail = kit::tr("table.overview.size_detail", {{"data", format_bytes(*figures.data_total)},
                                                             {"index", format_bytes(figures.index_total.value_or(0))}});
    add_card("overview-stat-2", "table.overview.stat_size", known ? text_of(format_bytes(figures.size_total)) : kDash,
             size_detail);
    std::optional<QString> largest_detail;
    if (largest)
        largest_detail = kit::tr("table.overview.rows_count",
                                 {{"count", format_thousands(largest->row_estimate.value_or(0))}});
    add_card("overview-stat-3", "table.overview.stat_largest", largest ? text_of(largest->table) : kDash,
             largest_detail);

    clear_layout(left_);
    clear_layout(right_);
    if (sizes_) {
        auto* body = new QWidget;
        auto* rows = new QVBoxLayout(body);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(2);
        const std::uint64_t most = largest ? largest->row_estimate.value_or(0) : 0;
        const QFont mono(kit::Theme::global().mono_font_family());
        for (std::size_t i = 0; i < figures.by_size.size() && i < kLargestShown; ++i) {
            const TableSizeRow& table = *figures.by_size[i];
            auto* row = new RowButton(body);
            row->setObjectName(QStringLiteral("overview-largest%1").arg(i));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(8, 6, 8, 6);
            line->setSpacing(12);
            auto* name = new kit::ElidedLabel(text_of(table.table), row);
            name->setFixedWidth(9 * 16);
            name->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(name);
            auto* bar = new RatioBar(row_ratio(table, most), row);
            bar->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(bar, 1);
            auto* count = new QLabel(text_of(format_thousands(table.row_estimate.value_or(0))), row);
            count->setFont(mono);
            count->setFixedWidth(6 * 16);
            count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            count->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(count);
            auto* size = new QLabel(text_of(format_bytes(table_bytes(table))), row);
            QFont small = mono;
            small.setPointSizeF(small.pointSizeF() * 0.85);
            size->setFont(small);
            size->setStyleSheet(muted_css());
            size->setFixedWidth(5 * 16);
            size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            size->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(size);
            const QString table_name = text_of(table.table);
            connect(row, &QPushButton::clicked, this, [this, table_name] { emit open_table(table_name); });
            rows->addWidget(row);
        }
        left_->addWidget(kit::stat_card(kit::tr("table.overview.largest_tables"),
                                        kit::tr("table.overview.largest_tables_hint"), body));
    }
    auto* actions = new QWidget;
    auto* action_rows = new QVBoxLayout(actions);
    action_rows->setContentsMargins(0, 0, 0, 0);
    action_rows->setSpacing(2);
    auto* query = action_row("overview-action-new-query", "icons/square-code.svg", kit::tr("shell.sidebar.new_query"),
                             QString::fromStdString(shortcuts::display_keystroke("secondary-t")), actions);
    connect(static_cast<QPushButton*>(query), &QPushButton::clicked, this, &OverviewPage::new_query);
    action_rows->addWidget(query);
    auto* open = action_row("overview-action-open-table", "icons/table.svg", kit::tr("table.overview.open_table_or_view"),
                            QString::fromStdString(shortcuts::display_keystroke("secondary-p")), actions);
    connect(static_cast<QPushButton*>(open), &QPushButton::clicked, this,
            [this] { actions::dispatch("quick_open::QuickOpenTable", this); });
    action_rows->addWidget(open);
    right_->addWidget(kit::stat_card(kit::tr("table.overview.actions"), std::nullopt, actions));
}

}  // namespace velmo::ui::content::overview

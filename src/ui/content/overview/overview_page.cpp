/*
 * Shows a database at a glance: a header with buttons, a row of figures, and two columns of cards
 * for the largest tables, recent queries, actions and relationships. The constructor builds the
 * lasting frame once and ends in load, which asks the driver for a summary and stores it in
 * members. redraw then throws the cards away and builds them anew from those members, so a change
 * of state is made by setting a member and calling redraw. Changes of language, theme and query
 * library end in the same redraw, and clicks leave the page as signals or dispatched actions.
 */
#include "ui/content/overview/overview_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>
#include <functional>

#include "library/library_rows.h"
#include "ui/actions/action.h"
#include "ui/content/overview/overview_figures.h"
#include "ui/content/overview/overview_sections.h"
#include "ui/kit/action_row.h"
#include "ui/kit/badge.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/fraction_bar.h"
#include "ui/kit/icons.h"
#include "ui/kit/key_activation.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/weighted_row.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::content::overview {

namespace {

constexpr std::size_t kLargestShown = 5;
// Stands for a figure that is not known, as opposed to a known 0.
const QString kDash = QStringLiteral("\u2014");

using kit::q;

// Reads the theme at each call, so a text styled again after a theme change gets the new colour.
QString muted_css() {
    return QStringLiteral("color: %1;")
        .arg(kit::css_color(kit::Theme::global().color("muted.foreground")));
}

// A clickable row: hover background, pointer cursor, Enter or Space once Tab reached it; its
// layout sizes it.
class RowButton : public QFrame {
  public:
    explicit RowButton(QWidget* parent) : QFrame(parent) {
        // Looks on_click up at the key press, not here, so the creator can assign it after
        // construction and a row without one does nothing.
        kit::activate_on_keys(this, [this] {
            if (on_click) on_click();
        });
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the row as the pointer enters and leaves, which the :hover rule below
        // relies on.
        setAttribute(Qt::WA_Hover);
        setAttribute(Qt::WA_StyledBackground);
        // The selector asks for this property because QLabel is a QFrame too: a plain QFrame rule
        // would also give the labels inside the row a hover background of their own.
        setProperty("overviewRow", true);
        // arg fills the lowest number first, so the colour goes to %1 and the radius to %2,
        // although %2 stands earlier in the text.
        setStyleSheet(QStringLiteral("QFrame[overviewRow=\"true\"] { border-radius: %2px; }"
                                     "QFrame[overviewRow=\"true\"]:hover { background: %1; }")
                          .arg(kit::css_color(kit::Theme::global().color("muted.background")))
                          .arg(kit::Theme::global().radius()));
    }
    // May be empty; both the key and the mouse path test it before the call.
    std::function<void()> on_click;

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acts on release, so pressing the row and letting go outside its rectangle cancels the
        // click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            on_click)
            on_click();
    }
};

// A largest table's bar asks for a short length of its own, so its column claims a share of the
// room the page has to spare without taking the actions' beside it; it needs none, so a page that
// fits without the bars fits with them.
class LargestBar : public kit::FractionBar {
  public:
    LargestBar(float fraction, QWidget* parent) : kit::FractionBar(fraction, parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHorizontalStretch(1);
        setSizePolicy(policy);
    }
    QSize sizeHint() const override {
        return {kit::rem_px(3), kit::FractionBar::sizeHint().height()};
    }
    QSize minimumSizeHint() const override { return {0, kit::FractionBar::sizeHint().height()}; }
};

QLabel* small_muted(const QString& text, QWidget* parent) {
    auto* label = new kit::ElidedLabel(text, parent);
    // Rounded to whole pixels: a theme size of 14 gives 10.5, which lround takes to 11.
    label->setStyleSheet(muted_css() +
                         QStringLiteral("font-size: %1px;")
                             .arg(std::lround(kit::Theme::global().font_size() * 0.75)));
    // Lets the mouse through to the row underneath, which gets the click even when the pointer is
    // on the text.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The layout set here is what callers reach through body->layout() to add their rows; tour_card
// also changes its spacing.
QWidget* card_body(QWidget* parent = nullptr) {
    auto* body = new QWidget(parent);
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    return body;
}

std::uint64_t seconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 counts negative and would turn into a huge unsigned number, so it
    // becomes 0.
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

}  // namespace

OverviewPage::OverviewPage(OverviewSource source, QWidget* parent)
    : QWidget(parent), source_(std::move(source)) {
    setObjectName("overview");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("overview-scroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page's rows and buttons take the Tab; the area itself shows no focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);
    auto* holder = new QWidget(scroll);
    // The frame's layouts are kept in members because size_frame sets their margins and spacing
    // again on each theme change.
    centre_ = new QHBoxLayout(holder);
    content_ = new QWidget(holder);
    auto* content = content_;
    centre_->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);

    auto* header = new QHBoxLayout;
    names_ = new QVBoxLayout;
    auto* names = names_;
    // A file database has no name of its own: its schema names it.
    title_ = new QLabel(q(source_.database.empty() ? source_.schema : source_.database), content);
    title_->setObjectName("overview-title");
    names->addWidget(title_);
    meta_ = new QLabel(content);
    meta_->setObjectName("overview-meta");
    names->addWidget(meta_);
    header->addLayout(names, 1);
    er_button_ = new kit::Button(kit::ButtonStyle::Secondary, QString(), content);
    kit::set_text_following_language(er_button_, "shell.sidebar.view_er_diagram");
    er_button_->setObjectName("overview-er");
    connect(er_button_, &QPushButton::clicked, this, &OverviewPage::open_er_diagram);
    header->addWidget(er_button_, 0, Qt::AlignVCenter);
    auto* new_query = new kit::Button(kit::ButtonStyle::Primary, QString(), content);
    // The key sits in a badge inside the button, right of its label.
    new_query_inside_ = new QHBoxLayout(new_query);
    auto* inside = new_query_inside_;
    inside->addStretch(1);
    auto* key = kit::badge(QString(), new_query);
    key->setObjectName("overview-new-query-key");
    // Without this the badge would take clicks meant for the button around it.
    key->setAttribute(Qt::WA_TransparentForMouseEvents);
    inside->addWidget(key);
    // Room for the badge on both sides of the centred label, measured in the texts' sizes.
    const auto fit = [new_query, key] {
        new_query->setMinimumWidth(0);
        // The label is centred, so the badge's room is needed twice to keep the two apart. With a
        // hint of 80, a badge of 20 and half a rem of 8, the minimum is 80 + 2 * (20 + 8) = 136.
        new_query->setMinimumWidth(new_query->sizeHint().width() +
                                   2 * (key->sizeHint().width() + kit::rem_px(0.5)));
    };
    // Both texts are written before fit runs, since it measures them; a new shortcut or label
    // therefore also changes the width.
    shortcuts::follow_keymap(new_query, [new_query, key, fit] {
        new_query->setText(kit::tr("table.tab.new_query"));
        key->setText(shortcuts::shortcut_label("tabs.new_query"));
        fit();
    });
    kit::follow_text_size(new_query, fit);
    new_query->setObjectName("overview-new-query");
    connect(new_query, &QPushButton::clicked, this, &OverviewPage::new_query);
    header->addWidget(new_query, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // Holds only the metric cards, which redraw replaces; the widget and its layout stay, so
    // redraw can hide the whole strip at once.
    stats_ = new QWidget(content);
    stats_->setObjectName("overview-stats");
    auto* stat_row = new QHBoxLayout(stats_);
    stat_row->setContentsMargins(0, 0, 0, 0);
    column->addWidget(stats_);

    // Three parts to two, unless the right column's cards need more to read whole; one above the
    // other where the two cannot stand side by side whole with a rem for the largest tables' bars.
    columns_ = new kit::WeightedRow;
    columns_->stack_when_short(1);
    left_ = new QVBoxLayout;
    right_ = new QVBoxLayout;
    columns_->add_layout(left_, 3);
    columns_->add_layout(right_, 2);
    column->addLayout(columns_);
    column->addStretch(1);
    // Handed over after its layout is complete, as QScrollArea expects; the area owns the holder
    // from here on.
    scroll->setWidget(holder);
    // Settled before load and the first redraw, which both branch on it. A page without a driver
    // takes the MySQL dialect, so it shows tables and rows rather than collections and documents.
    dialect_ = source_.driver ? source_.driver->dialect() : db::driver::kDialectMySql;
    if (source_.library)
        connect(source_.library.data(), &query_library::QueryLibrary::changed, this, [this] {
            // Behind a query tab the page would redraw for every batch of a long script.
            if (isVisible()) {
                redraw();
            } else {
                // Only noted here; showEvent catches up with one redraw, however many changes came
                // in while the page was hidden.
                library_stale_ = true;
            }
        });
    // The cards and panels are drawn from the state; the first drawing waits for the load.
    kit::follow_language(this, [this, built = false]() mutable {
        // The first run merely sets the flag, which the mutable closure keeps between calls; each
        // later run redraws.
        if (built) redraw();
        built = true;
    });
    // Needs the layouts and labels created above, as it dereferences them without a test.
    size_frame();
    // Sized in rem: the frame is sized again and the cards drawn again in the new size.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] {
        size_frame();
        redraw();
    });
    // Comes last, because load redraws at once and so needs the whole frame, the dialect and the
    // sizes set above.
    load();
}

void OverviewPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // redraw clears the flag, so showing the page again without a new change costs nothing.
    if (library_stale_) redraw();
}

// Sets the measures of the parts that live as long as the page. The cards take theirs in redraw,
// so a theme change has to run both.
void OverviewPage::size_frame() {
    centre_->setContentsMargins(kit::rem_px(1.5), kit::rem_px(2), kit::rem_px(1.5), kit::rem_px(2));
    content_->setMaximumWidth(kit::rem_px(72));
    content_->layout()->setSpacing(kit::rem_px(1.5));
    names_->setSpacing(kit::rem_px(0.25));
    title_->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 600;")
                              .arg(std::lround(kit::Theme::global().font_size() * 1.25)));
    meta_->setStyleSheet(muted_css() + QStringLiteral("font-size: %1px;").arg(kit::rem_px(0.875)));
    new_query_inside_->setContentsMargins(0, 0, kit::rem_px(0.25), 0);
    stats_->layout()->setSpacing(kit::rem_px(0.75));
    columns_->setSpacing(kit::rem_px(1));
    left_->setSpacing(kit::rem_px(1));
    right_->setSpacing(kit::rem_px(1));
}

void OverviewPage::dismiss_tour() {
    // Set before the redraw, which passes it to tour_shown to decide whether the tour is drawn. It
    // lives in this page object.
    tour_dismissed_ = true;
    redraw();
}

void OverviewPage::load() {
    loading_ = true;
    // Draws the page before the answers arrive: with loading_ set, the figures' strip is visible
    // and unknown values show a dash.
    redraw();
    auto driver = source_.driver;
    const std::string schema = source_.schema;
    // Worked out here so the work below does not read the page. For the two excluded dialects no
    // relations are asked for, relationships_ stays empty and the card is left out.
    const bool relations_wanted =
        dialect_ != db::driver::kDialectClickHouse && dialect_ != db::driver::kDialectNone;
    QPointer<OverviewPage> self(this);
    load_task_.run(
        this,
        [driver, schema, relations_wanted] {
            Summary summary;
            // Without a driver the summary stays empty, and the redraw that follows hides the
            // figures and the largest tables.
            if (!driver) return summary;
            // Each answer stands alone: if the sizes cannot be had, the version, security and
            // relations are still asked for.
            if (auto sizes = driver->table_sizes(schema)) summary.sizes = std::move(*sizes);
            // An empty version counts as none, so the line under the title gets no blank entry
            // between two dots.
            if (auto version = driver->server_version(); version && !version->empty())
                summary.version = *version;
            summary.security = session_security(*driver);
            if (relations_wanted)
                summary.relationships =
                    relationship_summary(driver->list_relations(schema), schema);
            return summary;
        },
        [self](Summary summary) {
            // The page may have been closed while the driver was answering; the QPointer is null
            // then and the result is dropped.
            if (!self) return;
            self->loading_ = false;
            self->sizes_ = std::move(summary.sizes);
            self->version_ = std::move(summary.version);
            self->security_ = std::move(summary.security);
            self->relationships_ = std::move(summary.relationships);
            self->redraw();
            // Sent after the redraw, so a listener already finds the new cards and rows.
            emit self->loaded();
        });
}

std::vector<kit::MetricCard*> OverviewPage::stat_cards() const {
    // Direct children only, which is where redraw puts the cards, so nothing nested inside a card
    // is returned.
    const auto list = stats_->findChildren<kit::MetricCard*>(QString(), Qt::FindDirectChildrenOnly);
    return {list.begin(), list.end()};
}

std::vector<QWidget*> OverviewPage::largest_rows() const {
    std::vector<QWidget*> rows;
    for (int i = 0; i < static_cast<int>(kLargestShown); ++i)
        if (auto* row = findChild<QWidget*>(QStringLiteral("overview-largest%1").arg(i)))
            rows.push_back(row);
    return rows;
}

std::vector<QWidget*> OverviewPage::recent_rows() const {
    std::vector<QWidget*> rows;
    // The names come from recent_card. Where it drew no card the result is empty.
    for (int i = 0; i < static_cast<int>(kRecentShown); ++i)
        if (auto* row = findChild<QWidget*>(QStringLiteral("overview-recent%1").arg(i)))
            rows.push_back(row);
    return rows;
}

std::vector<QWidget*> OverviewPage::action_rows() const {
    std::vector<QWidget*> rows;
    // Asks the same function as redraw with the same arguments, so the ids looked up here are
    // those of the rows drawn there, in the same order.
    for (const auto& action : overview::action_rows(dialect_, source_.read_only))
        if (auto* row = findChild<QWidget*>(action.id)) rows.push_back(row);
    return rows;
}

QWidget* OverviewPage::tour() const {
    return tour_;
}

QWidget* OverviewPage::tour_card() {
    auto* card = kit::card_frame();
    tour_ = card;
    card->column()->setSpacing(kit::rem_px(0.75));
    auto* header = new QHBoxLayout;
    header->setSpacing(kit::rem_px(0.5));
    auto* title = new QLabel(kit::tr("table.overview.tour_title"), card);
    title->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 600;")
                             .arg(std::lround(kit::Theme::global().font_size() * 0.875)));
    header->addWidget(title, 1);
    auto* close = new kit::Button(kit::ButtonStyle::Ghost, QString(), card);
    close->setObjectName("overview-tour-close");
    close->set_icon_path("icons/x.svg");
    close->set_compact(true);
    close->setToolTip(kit::tr("table.overview.tour_close"));
    // Deferred: the button is deleted by the redraw its click causes.
    connect(close, &QPushButton::clicked, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { dismiss_tour(); }, Qt::QueuedConnection);
    });
    header->addWidget(close);
    card->column()->addLayout(header);
    struct Item {
        const char* icon;
        const char* title;
        const char* hint;
        std::function<void()> click;
    };
    // Titles and hints are translation keys, looked up in the loop below; that way each redraw
    // shows them in the current language. The first two entries ask for a query to be run, the
    // third for the ER diagram.
    const Item items[] = {
        {"icons/activity.svg", "table.overview.tour_revenue", "table.overview.tour_line",
         [this] {
             emit run_query(kit::tr(kRevenueQuery.title_key), QString::fromUtf8(kRevenueQuery.sql));
         }},
        {"icons/columns-3.svg", "table.overview.tour_products", "table.overview.tour_bar",
         [this] {
             emit run_query(kit::tr(kProductsQuery.title_key),
                            QString::fromUtf8(kProductsQuery.sql));
         }},
        {"icons/network.svg", "table.overview.tour_er", "table.overview.tour_er_hint",
         [this] { emit open_er_diagram(); }},
    };
    auto* list = card_body(card);
    list->layout()->setSpacing(kit::rem_px(0.125));
    for (std::size_t i = 0; i < std::size(items); ++i) {
        auto* row = new RowButton(list);
        row->setObjectName(QStringLiteral("overview-tour%1").arg(i));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(kit::rem_px(0.5), kit::rem_px(0.375), kit::rem_px(0.5),
                                 kit::rem_px(0.375));
        line->setSpacing(kit::rem_px(0.75));
        line->addWidget(new kit::IconLabel(items[i].icon, "muted.foreground", 16, row));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* name = new kit::ElidedLabel(kit::tr(items[i].title), row);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(name);
        texts->addWidget(small_muted(kit::tr(items[i].hint), row));
        line->addLayout(texts, 1);
        // Copies the function, because the items array is gone once this method returns while the
        // row lives on.
        row->on_click = items[i].click;
        list->layout()->addWidget(row);
    }
    card->column()->addWidget(list);
    return card;
}

// Gives null when there is no library or no query for this connection, and redraw then leaves the
// card out rather than showing an empty one.
QWidget* OverviewPage::recent_card() {
    if (!source_.library) return nullptr;
    const auto recent = recent_queries(source_.library->history(), source_.connection_id);
    if (recent.empty()) return nullptr;
    auto* body = card_body();
    const QFont mono(kit::Theme::global().mono_font_family());
    // Read once before the loop, so that the ages in one drawing are all measured from the same
    // moment.
    const std::uint64_t now = seconds_now();
    for (std::size_t i = 0; i < recent.size(); ++i) {
        auto* row = new RowButton(body);
        row->setObjectName(QStringLiteral("overview-recent%1").arg(i));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(kit::rem_px(0.5), kit::rem_px(0.375), kit::rem_px(0.5),
                                 kit::rem_px(0.375));
        line->setSpacing(kit::rem_px(0.75));
        auto* sql = new kit::ElidedLabel(recent[i].summary, row);
        QFont font = mono;
        // QFont refuses a pixel size of 0 or less, so a tiny theme size is held at 1.
        font.setPixelSize(
            std::max(1, static_cast<int>(std::lround(kit::Theme::global().font_size() * 0.875))));
        sql->setFont(font);
        sql->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(sql, 1);
        auto* when = small_muted(
            QString::fromStdString(library::format_relative_time(now, recent[i].executed_at)), row);
        // The same width in each row lines the times up in a column and leaves the rest of the
        // line to the SQL, which has the stretch.
        when->setFixedWidth(kit::rem_px(6));
        when->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        when->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(when);
        // Title and SQL are copied into the closure, since the list of recent queries ends with
        // this method. The row shows the summary but opens the full text.
        row->on_click = [this, title = recent[i].title,
                         text = QString::fromStdString(recent[i].sql)] {
            emit open_query(title, text);
        };
        body->layout()->addWidget(row);
    }
    return kit::stat_card(kit::tr("table.overview.recent_queries"), std::nullopt, body);
}

// Empties a column but keeps the layout itself. takeAt only detaches an item, so the widget and
// the item are each deleted here. A stretch has no widget, and deleting null does nothing, so the
// stretch redraw adds at the end goes too. The widgets die at once, not later, so a search by name
// afterwards finds only new ones.
void OverviewPage::clear_layout(QVBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// Rebuilds what depends on state, in the order meta line, figures, left column, right column. It
// deletes the former cards at once, so it must not be called directly from a handler of a widget
// inside them.
void OverviewPage::redraw() {
    library_stale_ = false;
    // Parts that are unknown are not added, so join puts dots only between parts that are there.
    QStringList meta;
    if (source_.kind_label) meta << q(*source_.kind_label);
    if (version_) meta << q(*version_);
    if (const auto badge =
            connection_status::security_badge_text(security_, source_.via_ssh_tunnel))
        meta << q(badge->label);
    meta_->setText(meta.join(QStringLiteral(" \u00B7 ")));

    // The cast holds because the constructor gave stats_ this very layout. It is emptied here by
    // hand, as clear_layout takes a vertical one.
    auto* stat_row = static_cast<QHBoxLayout*>(stats_->layout());
    while (QLayoutItem* item = stat_row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // After a load that brought no sizes the strip disappears, instead of showing dashes for good.
    stats_->setVisible(loading_ || sizes_.has_value());
    const bool mongo = dialect_ == db::driver::kDialectNone;
    // A model without nodes counts as no relationships. The result decides on the card at the end
    // and is passed on for the ER button.
    const bool relationships_shown = relationships_ && !relationships_->model.nodes.empty();
    er_button_->setVisible(shows_er_button(dialect_, relationships_shown));
    // by_size points into *sizes_, so the figures are used only within this call; handlers that
    // outlive it take copies.
    const OverviewFigures figures = sizes_ ? overview_figures(*sizes_) : OverviewFigures{};
    const TableSizeRow* largest = figures.by_size.empty() ? nullptr : figures.by_size.front();
    const bool known = sizes_.has_value();
    const auto add_card = [&](const char* id, const char* label, QString value,
                              std::optional<QString> detail, bool figure = true) {
        auto* card = kit::metric_card(kit::tr(label), std::move(value), std::move(detail), stats_);
        card->setObjectName(id);
        // A figure cut before its unit misleads: the page scrolls sideways instead. A long
        // table name may still end in "…".
        if (figure) card->keep_value_whole();
        stat_row->addWidget(card, 1);
    };
    add_card("overview-stat-0",
             mongo ? "table.overview.stat_collections" : "table.overview.stat_tables",
             known ? q(format_thousands(figures.table_count)) : kDash, std::nullopt);
    add_card("overview-stat-1",
             mongo ? "table.overview.stat_documents" : "table.overview.stat_rows",
             known ? q(format_thousands(figures.row_total)) : kDash, std::nullopt);
    // Data and index totals are set together, so testing one is enough. Where tables give only a
    // total size, the figure stands without a detail.
    std::optional<QString> size_detail;
    if (figures.data_total)
        size_detail = kit::tr("table.overview.size_detail",
                              {{"data", format_bytes(*figures.data_total)},
                               {"index", format_bytes(figures.index_total.value_or(0))}});
    // The size can be unknown while the count is known, so it has a test of its own; a database
    // without tables shows 0 B, not a dash.
    add_card("overview-stat-2", "table.overview.stat_size",
             figures.size_total ? q(format_bytes(*figures.size_total)) : kDash, size_detail);
    std::optional<QString> largest_detail;
    if (largest)
        largest_detail = kit::tr(mongo ? "table.overview.docs_count" : "table.overview.rows_count",
                                 {{"count", format_thousands(largest->row_estimate.value_or(0))}});
    add_card("overview-stat-3",
             mongo ? "table.overview.stat_largest_collection" : "table.overview.stat_largest",
             largest ? q(largest->table) : kDash, largest_detail, false);

    clear_layout(left_);
    clear_layout(right_);
    if (tour_shown(tour_dismissed_, dialect_, source_.connection_id)) left_->addWidget(tour_card());
    // Needs only a known list: with no tables the card is still drawn, without rows.
    if (sizes_) {
        auto* body = new QWidget;
        auto* rows = new QVBoxLayout(body);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(2);
        // The first table in the order has the most rows, so its estimate is the full length of
        // the bars. With 2000 there, a table of 500 gets 0.25; with 0, all bars stay empty.
        const std::uint64_t most = largest ? largest->row_estimate.value_or(0) : 0;
        const QFont mono(kit::Theme::global().mono_font_family());
        for (std::size_t i = 0; i < figures.by_size.size() && i < kLargestShown; ++i) {
            const TableSizeRow& table = *figures.by_size[i];
            auto* row = new RowButton(body);
            row->setObjectName(QStringLiteral("overview-largest%1").arg(i));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(kit::rem_px(0.5), kit::rem_px(0.375), kit::rem_px(0.5),
                                     kit::rem_px(0.375));
            line->setSpacing(kit::rem_px(0.75));
            auto* name = new kit::ElidedLabel(q(table.table), row);
            name->setObjectName(QStringLiteral("overview-largest-name%1").arg(i));
            // Fixed, so the row lays the bar out beside the name rather than over it.
            name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
            name->setFixedWidth(kit::rem_px(9));
            // The name is cut at the fixed width, so the tooltip gives it in full.
            name->setToolTip(q(table.table));
            name->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(name);
            auto* bar = new LargestBar(row_ratio(table, most), row);
            bar->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(bar, 1);
            auto* count = new QLabel(q(format_thousands(table.row_estimate.value_or(0))), row);
            count->setFont(mono);
            count->setFixedWidth(kit::rem_px(6));
            count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            count->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(count);
            const auto bytes = table_bytes(table);
            auto* size = new QLabel(bytes ? q(format_bytes(*bytes)) : kDash, row);
            size->setObjectName(QStringLiteral("overview-largest-size%1").arg(i));
            size->setStyleSheet(muted_css() +
                                QStringLiteral("font-family: \"%1\"; font-size: %2px;")
                                    .arg(kit::Theme::global().mono_font_family())
                                    .arg(kit::rem_px(0.75)));
            size->setFixedWidth(kit::rem_px(5));
            size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            size->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(size);
            const QString table_name = q(table.table);
            // Captures a copy of the name, because `table` refers into sizes_, which a finished
            // load replaces.
            row->on_click = [this, table_name] { emit open_table(table_name); };
            rows->addWidget(row);
        }
        left_->addWidget(kit::stat_card(
            kit::tr(mongo ? "table.overview.largest_collections" : "table.overview.largest_tables"),
            kit::tr(mongo ? "table.overview.largest_collections_hint"
                          : "table.overview.largest_tables_hint"),
            body));
    }
    if (auto* recent = recent_card()) left_->addWidget(recent);
    auto* actions = card_body();
    for (const auto& action : overview::action_rows(dialect_, source_.read_only)) {
        auto* row = kit::action_row(
            action.id, action.icon, kit::tr(action.label_key),
            *action.key
                ? std::optional(QString::fromStdString(shortcuts::display_keystroke(action.key)))
                : std::nullopt,
            actions);
        // A named action goes through the dispatcher with this page as its origin; one without a
        // name stands for a new query, which the page signals itself. The name is copied into a
        // string so the handler owns it.
        if (*action.action)
            connect(row, &QPushButton::clicked, this,
                    [this, name = std::string(action.action)] { actions::dispatch(name, this); });
        else
            connect(row, &QPushButton::clicked, this, [this] { emit new_query(); });
        actions->layout()->addWidget(row);
    }
    right_->addWidget(kit::stat_card(kit::tr("table.overview.actions"), std::nullopt, actions));
    if (relationships_shown) {
        // Built without a parent and then placed in the right column, so the next clear_layout
        // deletes it with the other cards.
        relationship_card_ = overview::relationship_card(
            *relationships_, [this] { emit open_er_diagram(); }, nullptr);
        right_->addWidget(relationship_card_);
    }
    // Each column keeps its cards at their own height.
    left_->addStretch(1);
    right_->addStretch(1);
}

}  // namespace velmo::ui::content::overview

/*
 * Loads the server's status in the background and draws it as cards, a counter table and the raw
 * reply. Timer ticks, the Refresh button and the constructor lead to refresh(), which numbers the
 * load; apply_result() accepts only the newest number, stores status, rates or error, and calls
 * repaint_tab(). That method draws from the stored state alone, so the toggle and a language
 * change reuse it without loading. The last good status is kept through failures.
 */
#include "ui/content/mongo_admin/server_status_tab.h"

#include <fmt/format.h>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "lib/decimal_text.h"
#include "ui/content/mongo_admin/admin_page_state.h"
#include "ui/content/mongo_admin/index_texts.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/copy.h"
#include "ui/kit/duration_text.h"
#include "ui/kit/flow_layout.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/mono_font.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/wrapped_label.h"

namespace velmo::ui::content::mongo_admin {

namespace admin = db::mongo::admin;

namespace {

constexpr int kRefreshMillis = 5000;
// Compared strictly with the time since the last drawing. For a tab last drawn at second 0, ticks
// at seconds 4 and 9 still load, while one at second 14 does not.
constexpr auto kDrawnWithin = std::chrono::seconds(10);

// Makes a table cell that is enabled but can be neither selected nor edited. The caller passes it
// to setItem(), which takes ownership.
QTableWidgetItem* cell(const std::string& text, bool right) {
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    item->setTextAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

}  // namespace

// The clamp comes before the cast: -1 cast straight to an unsigned type would become an enormous
// duration instead of 0.
std::string uptime_text(std::int64_t seconds) {
    return kit::format_duration_short(
        static_cast<std::uint64_t>(std::max<std::int64_t>(seconds, 0)));
}

// Clamped before the unsigned cast for the same reason as in uptime_text().
std::string count_text(std::int64_t value) {
    return lib::format_thousands(static_cast<std::uint64_t>(std::max<std::int64_t>(value, 0)));
}

std::string rate_text(std::optional<double> rate) {
    // No rate is different from a rate of zero: the first gives a dash, the second "0.0".
    if (!rate) return "\u2014";
    // The limit is tested before rounding, so 99.96 stays on the decimal path and reads "100.0",
    // while exactly 100 reads "100" and 1234.6 reads "1,235".
    if (*rate >= 100.0)
        return lib::format_thousands(static_cast<std::uint64_t>(std::llround(*rate)));
    return fmt::format("{:.1f}", *rate);
}

// Builds all widgets first and loads last, because repaint_tab(), which refresh() calls, uses the
// buttons, the error box, the body, the cards and the table without null checks.
MongoServerTab::MongoServerTab(std::shared_ptr<db::driver::Driver> driver,
                               std::string connection_id, QWidget* parent)
    : QWidget(parent), driver_(std::move(driver)), connection_id_(std::move(connection_id)) {
    setObjectName("mongo-server-tab");
    auto* column = scrolled_column(this, "mongo-server-scroll", 1);
    // The widget inside the scroll area. It is the parent of what follows, so that the header,
    // error and body scroll together.
    auto* content = column->parentWidget();

    auto* header = new QHBoxLayout;
    // A narrow tab at a large text size wraps the header's texts rather than scrolling the
    // whole page sideways; a wide one keeps each on its line.
    auto* title = new kit::LineOrWrapLabel(content);
    title->setObjectName("mongo-server-title");
    kit::set_text_following_language(title, "admin.mongo_server_tab.server_status_title");
    title->setFont(title_font(title->font()));
    auto* note = new kit::LineOrWrapLabel(content);
    note->setObjectName("mongo-server-note");
    kit::set_text_following_language(note, "admin.mongo_server_tab.auto_refresh_5s");
    style_caption(note, 0.75);
    refresh_ = new kit::Button(kit::ButtonStyle::Secondary, QString(), content);
    kit::set_text_following_language(refresh_, "admin.mongo_server_tab.refresh");
    refresh_->setObjectName("mongo-server-refresh");
    refresh_->set_icon_path("icons/refresh-cw.svg");
    header->setSpacing(kit::rem_px(0.5));
    header->addWidget(title);
    header->addWidget(note);
    header->addStretch(1);
    header->addWidget(refresh_);
    column->addLayout(header);

    error_box_ = new QLabel(content);
    error_box_->setObjectName("mongo-server-error");
    error_box_->setWordWrap(true);
    // Server messages are shown literally; markup characters in them are not interpreted.
    error_box_->setTextFormat(Qt::PlainText);
    error_box_->hide();
    column->addWidget(error_box_);

    // Holds everything that needs a status. It stays hidden until the first successful load and is
    // then kept visible, since status_ is never cleared.
    body_ = new QWidget(content);
    auto* body = new QVBoxLayout(body_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(16);
    // The cards wrap onto further lines in a narrow tab and share each line's width.
    auto* cards = new QWidget(body_);
    cards->setObjectName("mongo-server-cards");
    auto* flow = new kit::FlowLayout(cards, kit::rem_px(0.75));
    flow->set_fill_lines(true);
    // The order is a contract with repaint_tab(), which fills the cards by index from its own
    // lists of labels and values.
    const char* const ids[] = {"mongo-server-card-version",     "mongo-server-card-host",
                               "mongo-server-card-uptime",      "mongo-server-card-engine",
                               "mongo-server-card-connections", "mongo-server-card-memory"};
    for (int i = 0; i < 6; ++i) {
        // Only cards 4 and 5, connections and memory, get a detail line; repaint_tab() writes to
        // detail() on just these two.
        auto* card = kit::metric_card(
            QString(), QString(), i >= 4 ? std::optional<QString>(QString()) : std::nullopt, cards);
        card->setObjectName(ids[i]);
        // 11 rem at the text size of the moment, not of the tab's making.
        kit::follow_text_size(card, [card] { card->setMinimumWidth(kit::rem_px(11)); });
        flow->addWidget(card);
        cards_.push_back(card);
    }
    body->addWidget(cards);

    counters_ = new QTableWidget(0, 3, body_);
    counters_->setObjectName("mongo-server-opcounters");
    counters_->verticalHeader()->hide();
    counters_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    counters_->setSelectionMode(QAbstractItemView::NoSelection);
    counters_->setFocusPolicy(Qt::NoFocus);  // a read-only table: no current cell to mark
    counters_->setFont(kit::mono_font());
    // The name column takes the width left over by the two number columns, which are fixed at 9
    // rem each.
    counters_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    counters_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    counters_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Fixed);
    counters_->setColumnWidth(1, kit::rem_px(9));
    counters_->setColumnWidth(2, kit::rem_px(9));
    style_caption_header(counters_->horizontalHeader(), 0.375, 0.5);
    kit::follow_language(counters_, [table = counters_] {
        // The labels must be set before the alignments: a new table has no header items, and
        // horizontalHeaderItem() would return null.
        table->setHorizontalHeaderLabels({kit::tr("admin.mongo_server_tab.operations"),
                                          kit::tr("admin.mongo_server_tab.cumulative_counts"),
                                          kit::tr("admin.mongo_server_tab.per_second")});
        // The number columns' titles stand over their right-aligned figures.
        table->horizontalHeaderItem(0)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        for (int column = 1; column < 3; ++column)
            table->horizontalHeaderItem(column)->setTextAlignment(Qt::AlignRight |
                                                                  Qt::AlignVCenter);
    });
    part_rows(counters_);
    auto* counters_card = kit::stat_card(QString(), std::nullopt, counters_, body_);
    kit::set_text_following_language(counters_card->title_label(),
                                     "admin.mongo_server_tab.opcounters");
    body->addWidget(counters_card);

    auto* raw_box = new QFrame(body_);
    raw_box->setObjectName("mongo-server-raw");
    raw_box->setFrameShape(QFrame::StyledPanel);
    auto* raw_column = new QVBoxLayout(raw_box);
    raw_column->setSpacing(8);
    auto* raw_header = new QHBoxLayout;
    auto* raw_title = new kit::LineOrWrapLabel(raw_box);
    raw_title->setObjectName("mongo-server-raw-title");
    kit::set_text_following_language(raw_title, "admin.mongo_server_tab.full_server_status");
    raw_title->setFont(title_font(raw_title->font()));
    copy_ = new kit::Button(kit::ButtonStyle::Secondary, QString(), raw_box);
    kit::set_text_following_language(copy_, "admin.mongo_server_tab.copy");
    copy_->setObjectName("mongo-server-copy-raw");
    copy_->set_icon_path("icons/copy.svg");
    // Has no fixed text: repaint_tab() sets label and icon, since both depend on raw_expanded_.
    toggle_ = new kit::Button(kit::ButtonStyle::Secondary, QString(), raw_box);
    toggle_->setObjectName("mongo-server-toggle-raw");
    raw_header->addWidget(raw_title);
    raw_header->addStretch(1);
    raw_header->addWidget(copy_);
    raw_header->addWidget(toggle_);
    raw_column->addLayout(raw_header);
    raw_ = new QPlainTextEdit(raw_box);
    raw_->setObjectName("mongo-server-raw-text");
    raw_->setReadOnly(true);
    raw_->setFont(kit::mono_font());
    // A longer reply scrolls inside the box instead of stretching the page.
    raw_->setMaximumHeight(kit::rem_px(24));
    raw_column->addWidget(raw_);
    body->addWidget(raw_box);
    body_->hide();
    column->addWidget(body_);
    column->addStretch(1);

    connect(refresh_, &QPushButton::clicked, this, [this] { refresh(); });
    // Copies from the stored status rather than from the text box, so it works while the box is
    // collapsed. Before the first successful load it does nothing.
    connect(copy_, &QPushButton::clicked, this, [this] {
        if (status_)
            kit::copy_with_notice_in_window(QString::fromStdString(status_->raw_text),
                                            QStringLiteral("serverStatus"), window());
    });
    // Folding only flips the flag and draws again; no load is started.
    connect(toggle_, &QPushButton::clicked, this, [this] {
        raw_expanded_ = !raw_expanded_;
        repaint_tab();
    });
    connect(&auto_refresh_, &QTimer::timeout, this,
            [this] { auto_refresh(std::chrono::steady_clock::now()); });
    // The timer is a member, so it stops when the tab is destroyed.
    auto_refresh_.start(kRefreshMillis);
    kit::follow_language(this, [this] { repaint_tab(); });
    // The first load starts here instead of waiting for the first tick.
    refresh();
}

void MongoServerTab::paintEvent(QPaintEvent* event) {
    // auto_refresh() takes its time from the caller, so last_render_ may already lie ahead of the
    // clock; the maximum keeps a paint from moving it back.
    last_render_ = std::max(last_render_, std::chrono::steady_clock::now());
    QWidget::paintEvent(event);
}

// Marks a visible tab as drawn before testing its age, so the age limit only ever stops a tab that
// is hidden or minimised.
void MongoServerTab::auto_refresh(std::chrono::steady_clock::time_point now) {
    // The scroll area covers the tab, so its own paint runs only when it is exposed: a tab on
    // screen counts as drawn now.
    if (isVisible() && !window()->isMinimized()) last_render_ = now;
    // A load that runs is neither repeated nor cancelled; a tab out of sight does not load.
    if (!loading_ && now - last_render_ < kDrawnWithin) refresh();
}

// Starts a load without asking whether one runs; auto_refresh() makes that check itself. Raising
// the number outdates an earlier load: if load 3 is running and this starts load 4, the answer of
// load 3 is ignored.
void MongoServerTab::refresh() {
    ++generation_;
    loading_ = true;
    const auto generation = generation_;
    // The work captures the driver alone, not the tab, and so touches no widget. The second
    // function receives the outcome with the number copied above, because generation_ may have
    // moved on by then.
    load_.run(
        this,
        [driver = driver_]() -> std::expected<admin::MongoServerStatus, std::string> {
            auto client = mongo_client(driver);
            if (!client) return std::unexpected(client.error());
            auto status = admin::server_status(**client);
            if (!status) return std::unexpected(status.error().display());
            return std::move(*status);
        },
        [this, generation](std::expected<admin::MongoServerStatus, std::string> result) {
            apply_result(generation, std::move(result));
        });
    // Draws at once so that the Refresh button is disabled during the load; the previous status or
    // error stays on view.
    repaint_tab();
}

void MongoServerTab::apply_result(std::uint64_t generation,
                                  std::expected<admin::MongoServerStatus, std::string> result) {
    // Returns before loading_ is cleared, since the newer load is still running.
    if (generation != generation_) return;
    loading_ = false;
    if (!result) {
        // Leaves status_, rates_ and previous_sample_ alone, so the last good figures remain below
        // the message.
        error_ = result.error();
    } else {
        // Timed by when the result got here; a failure in between keeps the older sample, so
        // the rates average over the whole gap.
        admin::CounterSample sample{std::chrono::steady_clock::now(), result->opcounters};
        // Must come before previous_sample_ is replaced, or the sample would be compared with
        // itself. With one failed cycle between two good ones, a counter that grew by 600 in 10
        // seconds comes to 60 per second, not 120.
        rates_ = admin::counter_rates(previous_sample_, sample);
        previous_sample_ = std::move(sample);
        // The result is moved from only here, after the sample has copied the counters out of it.
        status_ = std::move(*result);
        error_.reset();
    }
    // Drawn before the signal, so a listener to applied() finds the widgets already up to date.
    repaint_tab();
    emit applied();
}

// Brings every changing part in line with the stored state. It starts no load and changes no
// state, so it may run at any time after construction.
void MongoServerTab::repaint_tab() {
    refresh_->setEnabled(!loading_);
    error_box_->setVisible(error_.has_value());
    if (error_) {
        error_box_->setText(QString::fromStdString(*error_));
        style_danger_box(error_box_, true);
    }
    body_->setVisible(status_.has_value());
    toggle_->setText(kit::tr(raw_expanded_ ? "admin.mongo_server_tab.collapse_section"
                                           : "admin.mongo_server_tab.expand_section"));
    toggle_->set_icon_path(raw_expanded_ ? "icons/chevron-up.svg" : "icons/chevron-down.svg");
    raw_->setVisible(raw_expanded_);
    // Everything below reads the status; before the first success the body is hidden and there is
    // nothing to fill.
    if (!status_) return;
    const auto& s = *status_;
    // Looked up again on each pass, so a language change reaches the cards too.
    const QString labels[] = {kit::tr("admin.mongo_server_tab.server_version"),
                              kit::tr("admin.mongo_server_tab.server_host"),
                              kit::tr("admin.mongo_server_tab.server_uptime"),
                              kit::tr("admin.mongo_server_tab.storage_engine"),
                              kit::tr("admin.mongo_server_tab.connections_current_available"),
                              kit::tr("admin.mongo_server_tab.memory_resident_virtual")};
    const std::string values[] = {s.version,
                                  s.host,
                                  uptime_text(s.uptime_secs),
                                  s.storage_engine,
                                  count_text(s.connections_current),
                                  count_text(s.mem_resident_mb) + " MB"};
    // Runs over the cards, not the lists, so a seventh card would also need a seventh label and
    // value; otherwise this would read past their ends.
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        cards_[i]->label()->setText(labels[i]);
        cards_[i]->value()->set_full_text(QString::fromStdString(values[i]));
    }
    cards_[4]->detail()->set_full_text(
        kit::tr("admin.mongo_server_tab.connections_available_detail",
                {{"count", count_text(s.connections_available)}}));
    cards_[5]->detail()->set_full_text(kit::tr("admin.mongo_server_tab.memory_virtual_detail",
                                               {{"mb", count_text(s.mem_virtual_mb)}}));
    // Adds or drops rows when the server reports a different number of counters.
    counters_->setRowCount(static_cast<int>(s.opcounters.size()));
    // Read on each pass, so the next drawing uses the colour of the theme then set.
    const QColor muted = kit::Theme::global().color("muted.foreground");
    for (int row = 0; row < static_cast<int>(s.opcounters.size()); ++row) {
        const auto& [name, count] = s.opcounters[static_cast<std::size_t>(row)];
        // Rates are matched to counters by position. When rates_ is shorter than the list, the
        // remaining rows count as having no rate and show a dash.
        const auto rate = static_cast<std::size_t>(row) < rates_.size()
                              ? rates_[static_cast<std::size_t>(row)]
                              : std::optional<double>();
        // setItem() deletes the item it replaces, so repeated drawing does not pile up cells.
        counters_->setItem(row, 0, cell(name, false));
        counters_->setItem(row, 1, cell(count_text(count), true));
        auto* rate_cell = cell(rate_text(rate), true);
        if (!rate) rate_cell->setForeground(muted);
        counters_->setItem(row, 2, rate_cell);
    }
    fit_rows(counters_);
    // Setting the text resets the cursor and the scroll position. After a toggle or a language
    // change the text is the same, and the reader's place is kept.
    if (raw_->toPlainText() != QString::fromStdString(s.raw_text))
        raw_->setPlainText(QString::fromStdString(s.raw_text));
}

}  // namespace velmo::ui::content::mongo_admin

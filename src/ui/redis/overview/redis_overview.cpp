/*
 * Shows the overview page of one database and fills it from the last collected data. The
 * constructor builds the fixed frame once; set_connection and reload start a background
 * collect_data, and its answer is stored in data_ and drawn by render, which rewrites the cards
 * and rebuilds the rows of three panels. Each panel asks `loaded` for its own part and shows a
 * loading or error text in place of a missing one. A generation number drops answers that a newer
 * load has overtaken. Clicks do not act on the page itself but leave it as OverviewEvent values
 * through raise.
 */
#include "ui/redis/overview/redis_overview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "db/redis/display_key.h"
#include "lib/decimal_text.h"
#include "ui/content/overview/overview_figures.h"
#include "ui/kit/action_row.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/flow_layout.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/fraction_bar.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/redis/key_browser.h"
#include "ui/redis/server/server_summary.h"
#include "ui/redis/type_tag.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::redis::overview {

namespace {

using content::overview::format_bytes;
using lib::format_thousands;
using server::kDash;

// The loaded value of a part, or the text shown in its place ("Loading…" or the error).
template <typename T>
const T* loaded(const std::optional<OverviewData>& data, Part<T> OverviewData::*part,
                QString* message) {
    // Null data means that no load has finished yet. On success *message is left untouched and the
    // returned pointer leads into `data`, so it must not be kept past the next load.
    if (!data) {
        *message = kit::tr("redis.overview.loading");
        return nullptr;
    }
    const auto& value = (*data).*part;
    // The string alternative is the failure text. Once it is ruled out the variant holds T, so the
    // std::get below finds its value.
    if (const auto* error = std::get_if<std::string>(&value)) {
        *message = QString::fromStdString(*error);
        return nullptr;
    }
    return &std::get<T>(value);
}

// Looked up in the theme at each call, so the type bar takes new theme colours at its next
// repaint.
QColor type_color(const KeyType& type) {
    return kit::Theme::global().color(key_browser::type_color_key(type));
}

// Used for errors as well as fixed texts, hence the plain format and the word wrap: an error can
// be long and may contain characters that look like markup.
QLabel* placeholder(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName("redis-overview-placeholder");
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    kit::follow_rem_font(label, 0.875);
    kit::use_text_color(label, "muted.foreground");
    return label;
}

QLabel* small_muted(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    kit::follow_rem_font(label, 0.75);
    kit::use_text_color(label, "muted.foreground");
    return label;
}

// Widgets are released with deleteLater because a render can be the result of a click on one of
// these very rows, and a button must not be destroyed while its signal is still being delivered.
// Until the event loop runs again the old widgets remain children of the body, so a search by
// object name directly after a render can still find them.
void clear(QVBoxLayout* layout) {
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) widget->deleteLater();
        if (auto* inner = item->layout()) delete inner;
        delete item;
    }
}

// The key-type bar: one segment per type, as wide as its share.
class TypeBar : public QWidget {
  public:
    // `total` must be the sum of the counts; a larger one would leave part of the track uncovered,
    // a smaller one would push segments past the right edge.
    TypeBar(std::vector<TypeCount> counts, std::uint64_t total, QWidget* parent)
        : QWidget(parent), counts_(std::move(counts)), total_(total) {
        setObjectName("redis-overview-type-bar");
        setFixedHeight(kit::rem_px(0.5));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        // A radius of half the height makes the ends round. The clip is set before any painting so
        // that the first and last segments follow the same curve as the track.
        clip.addRoundedRect(rect(), height() / 2.0, height() / 2.0);
        painter.setClipPath(clip);
        painter.fillRect(rect(), kit::Theme::global().color("muted"));
        // The position stays fractional so that rounding errors do not pile up from one segment to
        // the next. In a bar 300 wide, counts of 3, 2 and 1 out of 6 start at 0, 150 and 250 and
        // are 150, 100 and 50 wide.
        double x = 0;
        for (const auto& c : counts_) {
            const double w = static_cast<double>(share_of(c.count, total_)) * width();
            painter.fillRect(QRectF(x, 0, w, height()), type_color(c.type));
            x += w;
        }
    }

  private:
    std::vector<TypeCount> counts_;
    std::uint64_t total_;
};

// A button as large as its row: a push button's own hint knows only its text, none here, so a
// narrow page would otherwise lay the row's parts over each other.
class RowButton : public QPushButton {
  public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override { return with_row(QPushButton::sizeHint()); }
    QSize minimumSizeHint() const override { return with_row(QPushButton::minimumSizeHint()); }

  private:
    QSize with_row(QSize own) const {
        // expandedTo takes the larger value in each direction: an own hint of 20x24 with a row
        // needing 180x30 gives 180x30. Before a layout is installed the button's own hint is used
        // alone.
        if (layout()) own = own.expandedTo(layout()->minimumSize());
        return own;
    }
};

// Callers cast the result to QPushButton to connect its click, and its layout to QHBoxLayout to
// add the parts. Both static casts depend on the types created here, so they must change together.
QWidget* row_widget(const QString& id, QWidget* parent) {
    auto* row = new RowButton(parent);
    row->setObjectName(id);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 6px; "
                                      "text-align: left; } QPushButton:hover { background: %1; }")
                           .arg(kit::theme_css("muted")));
    row->setMinimumHeight(kit::rem_px(1.9));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(kit::rem_px(0.5), kit::rem_px(0.375), kit::rem_px(0.5),
                               kit::rem_px(0.375));
    layout->setSpacing(kit::rem_px(0.75));
    return row;
}

}  // namespace

// Everything render() touches (title, status, cards and the panel bodies) is created here, before
// the language hook at the end that calls it. Figures stay empty until then; fixed captions follow
// the language by themselves.
RedisOverview::RedisOverview(QWidget* parent) : tabs::OverviewView(parent) {
    setObjectName("redis-overview");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("redis-overview-scroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* holder = new QWidget(scroll);
    scroll->setWidget(holder);
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(kit::rem_px(1.5), kit::rem_px(2), kit::rem_px(1.5), kit::rem_px(2));
    auto* content = new QWidget(holder);
    // In a wider window the content stops growing here and the surrounding layout centres it; in a
    // narrower one it uses the full width between the margins.
    content->setMaximumWidth(kit::rem_px(72));
    centre->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::rem_px(1.5));

    auto* header = new QHBoxLayout;
    header->setSpacing(kit::rem_px(1));
    auto* heading = new QVBoxLayout;
    heading->setSpacing(kit::rem_px(0.25));
    title_ = new QLabel(content);
    title_->setObjectName("redis-overview-title");
    QFont big = kit::rem_font(title_->font(), 1.25);
    big.setWeight(QFont::DemiBold);
    title_->setFont(big);
    heading->addWidget(title_);
    status_ = new QLabel(content);
    status_->setObjectName("redis-overview-status");
    kit::follow_rem_font(status_, 0.875);
    kit::use_text_color(status_, "muted.foreground");
    heading->addWidget(status_);
    header->addLayout(heading, 1);
    auto* console = new kit::Button(kit::ButtonStyle::Secondary, QString(), content);
    console->setObjectName("redis-overview-console");
    kit::set_text_following_language(console, "redis.overview.open_console");
    console->set_size(kit::ButtonSize::Small);
    auto* new_key = new kit::Button(kit::ButtonStyle::Primary, QString(), content);
    new_key->setObjectName("redis-overview-new-key");
    kit::set_text_following_language(new_key, "redis.overview.new_key");
    new_key->set_size(kit::ButtonSize::Small);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kit::rem_px(0.5));
    buttons->addWidget(console);
    buttons->addWidget(new_key);
    header->addLayout(buttons);
    column->addLayout(header);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(kit::rem_px(0.75));
    // The order is a contract with render_cards, which addresses the cards by index: 0 keys, 1
    // memory, 2 operations, 3 hit rate.
    const char* const ids[] = {"redis-overview-stat-keys", "redis-overview-stat-memory",
                               "redis-overview-stat-ops", "redis-overview-stat-hit"};
    for (const char* id : ids) {
        auto* card = kit::metric_card({}, {}, QString(), content);
        card->setObjectName(id);
        // A figure cut before its unit misleads: the overview scrolls sideways instead.
        card->keep_value_whole();
        cards->addWidget(card, 1);
        cards_.push_back(card);
    }
    column->addLayout(cards);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(kit::rem_px(1));
    auto* left = new QVBoxLayout;
    left->setSpacing(kit::rem_px(1));
    auto* right = new QVBoxLayout;
    right->setSpacing(kit::rem_px(1));
    // Makes a titled card around a new empty column and hands the column back through `body`, so
    // the caller can fill it. With std::nullopt for `hint` the card gets no subtitle; a text key
    // gives a subtitle that follows the language.
    const auto panel = [content](const char* title, std::optional<const char*> hint,
                                 QVBoxLayout** body) {
        auto* box = new QWidget;
        *body = new QVBoxLayout(box);
        (*body)->setContentsMargins(0, 0, 0, 0);
        (*body)->setSpacing(kit::rem_px(0.125));
        auto* card =
            kit::stat_card(QString(), hint ? std::optional(QString()) : std::nullopt, box, content);
        kit::set_text_following_language(card->title_label(), title);
        // An empty hint is the key types' sample line, which the render sets.
        if (hint && **hint) {
            // Only the pointer to the key is captured, so a hint must outlive the card, as the
            // string literals passed below do.
            kit::follow_language(
                card, [card, key = *hint] { card->subtitle_label()->set_full_text(kit::tr(key)); });
        }
        return card;
    };
    key_types_ = panel("redis.overview.key_types", "", &key_types_body_);
    key_types_->setObjectName("redis-overview-key-types");
    largest_ =
        panel("redis.overview.largest_keys", "redis.overview.largest_keys_hint", &largest_body_);
    largest_->setObjectName("redis-overview-largest-keys");
    left->addWidget(key_types_);
    left->addWidget(largest_);
    left->addStretch(1);
    // A local is enough: the action rows are added once below and not rebuilt, while the other
    // three bodies are members because every render empties them.
    QVBoxLayout* actions_body = nullptr;
    auto* actions = panel("redis.overview.actions", std::nullopt, &actions_body);
    actions->setObjectName("redis-overview-actions");
    auto* keyspace = panel("redis.overview.keyspace", std::nullopt, &keyspace_body_);
    keyspace->setObjectName("redis-overview-keyspace");
    right->addWidget(actions);
    right->addWidget(keyspace);
    right->addStretch(1);
    // The free width is split 3 to 2, so 1000 pixels give 600 to the left column and 400 to the
    // right.
    columns->addLayout(left, 3);
    columns->addLayout(right, 2);
    column->addLayout(columns);
    column->addStretch(1);

    QPointer<RedisOverview> self(this);
    // Builds a click handler that owns a copy of the event. The page is held by a guarded pointer,
    // and the handler does nothing once it is gone.
    const auto emit_event = [self](const tabs::OverviewEvent& event) {
        return [self, event] {
            if (self) self->raise(event);
        };
    };
    connect(console, &QPushButton::clicked, this, emit_event({tabs::OverviewEvent::OpenConsole{}}));
    connect(new_key, &QPushButton::clicked, this, emit_event({tabs::OverviewEvent::NewKey{}}));
    // One entry describes a whole action row, its event included, so the loop below needs no case
    // for a particular action.
    struct Tile {
        const char* id;
        const char* icon;
        const char* label;
        const char* command;  // whose key the row names, or null
        tabs::OverviewEvent event;
    };
    const Tile tiles[] = {
        {"redis-overview-action-console",
         "icons/square-code.svg",
         "redis.overview.open_console",
         "tabs.new_query",
         {tabs::OverviewEvent::OpenConsole{}}},
        {"redis-overview-action-search",
         "icons/search.svg",
         "redis.overview.action_search_keys",
         nullptr,
         {tabs::OverviewEvent::SearchKeys{}}},
        {"redis-overview-action-server",
         "icons/info.svg",
         "redis.overview.action_server_info",
         nullptr,
         {tabs::OverviewEvent::OpenServer{0}}},
        {"redis-overview-action-slowlog",
         "icons/clock.svg",
         "redis.overview.action_slowlog",
         nullptr,
         {tabs::OverviewEvent::OpenServer{2}}},
    };
    for (const auto& tile : tiles) {
        auto* row =
            kit::action_row(tile.id, tile.icon, QString(),
                            tile.command ? std::optional(QString()) : std::nullopt, content);
        // The two pointers are copied out of `tile` because the array ends with the constructor
        // while this callback runs again later; the literals they point to remain. The hint is
        // written only for a row with a command, since the others were created without one.
        shortcuts::follow_keymap(row, [row, key = tile.label, command = tile.command] {
            row->label()->set_full_text(kit::tr(key));
            if (command) row->hint()->setText(shortcuts::shortcut_label(command));
        });
        actions_body->addWidget(row);
        connect(row, &QPushButton::clicked, this, emit_event(tile.event));
    }
    // The figures' texts are drawn again in the new language from what the last load brought.
    kit::follow_language(this, [this] { render(); });
}

void RedisOverview::set_connection(std::shared_ptr<db::redis::KvDriver> driver,
                                   std::uint32_t database, bool cluster) {
    driver_ = std::move(driver);
    database_ = database;
    cluster_ = cluster;
    // Dropped before the render so that figures of the previous connection or database never
    // appear under the new title. The page shows its loading texts until the answer arrives.
    data_.reset();
    render();
    reload();
}

// data_ is kept during a reload, so the old figures stay visible until the new ones replace them
// in one step. Does nothing without a driver.
void RedisOverview::reload() {
    if (!driver_) return;
    // Two quick reloads take, say, 4 and 5; whichever answer comes first, the one carrying 4 no
    // longer matches and is ignored.
    const auto generation = ++generation_;
    QPointer<RedisOverview> self(this);
    kit::run_in_background(
        this, [driver = driver_, db = database_] { return collect_data(*driver, db); },
        [self, generation](OverviewData data) {
            if (!self || self->generation_ != generation) return;
            self->data_ = std::move(data);
            self->render();
        });
}

// Draws everything from data_ and asks the server for nothing, so it can be called at any time,
// also before the first load.
void RedisOverview::render() {
    title_->setText(QStringLiteral("db%1").arg(database_));
    // The INFO error is not repeated beside the title; the cards show it.
    QString unused;
    const auto* info = loaded(data_, &OverviewData::info, &unused);
    std::optional<std::string> version;
    if (data_) {
        // A failed version request leaves `version` empty, and the status line is then drawn
        // without it.
        if (const auto* v = std::get_if<std::optional<std::string>>(&data_->version)) version = *v;
    }
    // The line depends on INFO: without it the text is empty even when the version is known.
    status_->setText(info ? QString::fromStdString(status_line(version, *info)) : QString());
    render_cards();
    render_key_types();
    render_largest_keys();
    render_keyspace();
}

void RedisOverview::render_cards() {
    // Rewrites a card in place. Labels are translated at each call, so the language change that
    // triggers a render reaches them too.
    const auto set = [this](std::size_t i, const char* label, const QString& value,
                            const QString& detail) {
        cards_[i]->label()->setText(kit::tr(label));
        cards_[i]->value()->set_full_text(value);
        cards_[i]->detail()->set_full_text(detail);
    };
    QString message;
    // The key count has its own source, the database list, so this card can show a figure while
    // the other three show an error, and the other way round.
    if (const auto* rows = loaded(data_, &OverviewData::keyspace, &message)) {
        const KeyspaceRow* current = nullptr;
        std::uint64_t with_keys = 0;
        for (const auto& row : *rows) {
            // The shown database may be absent from the list, and then both its figures are 0. The
            // detail counts databases with keys over the whole list: with 12 keys in db0, 5 in db3
            // and db1 shown, the value is 0 and the count is 2.
            if (!current && row.index == database_) current = &row;
            if (row.keys != 0) ++with_keys;
        }
        set(0, "redis.overview.stat_keys",
            QString::fromStdString(format_thousands(current ? current->keys : 0)),
            kit::tr(
                with_keys == 1 ? "redis.overview.stat_keys_detail_one"
                               : "redis.overview.stat_keys_detail_other",
                {{"count", with_keys}, {"ttl", format_thousands(current ? current->expires : 0)}}));
    } else {
        set(0, "redis.overview.stat_keys", kDash, message);
    }
    const auto* info = loaded(data_, &OverviewData::info, &message);
    // The remaining cards are all read from INFO, so they share one message.
    if (!info) {
        set(1, "redis.overview.stat_memory", kDash, message);
        set(2, "redis.overview.stat_ops", kDash, message);
        set(3, "redis.overview.stat_hit_rate", kDash, message);
        return;
    }
    // Redis reports a maxmemory of 0 when no limit is set; a missing or unreadable field gets the
    // same text.
    const auto maxmemory = db::redis::info_number(*info, "maxmemory");
    const auto limit = maxmemory && *maxmemory > 0
                           ? format_bytes(*maxmemory)
                           : kit::to_utf8(kit::tr("redis.server_tab.filter_no_limit"));
    set(1, "redis.overview.stat_memory", QString::fromStdString(info_bytes(*info, "used_memory")),
        kit::tr("redis.overview.memory_peak_limit",
                {{"peak", info_bytes(*info, "used_memory_peak")}, {"limit", limit}}));
    const auto summary = server::redis_server_summary(*info);
    // INFO comes from one node, so in a cluster the operations and hit rate cards say which one
    // their figures describe.
    const QString suffix =
        cluster_ ? QStringLiteral(" \u00b7 ") + kit::tr("redis.overview.from_first_primary")
                 : QString();
    set(2, "redis.overview.stat_ops", QString::fromStdString(summary.ops_per_sec),
        kit::tr(summary.clients == "1" ? "redis.overview.clients_connected_one"
                                       : "redis.overview.clients_connected_other",
                {{"count", summary.clients}}) +
            suffix);
    // Shown as the server wrote it, without digit grouping; a missing field becomes a dash.
    const auto* evicted = db::redis::info_value(*info, "evicted_keys");
    set(3, "redis.overview.stat_hit_rate", QString::fromStdString(summary.hit_rate),
        kit::tr("redis.overview.hit_rate_detail",
                {{"count", evicted ? *evicted : std::string(kDash)}}) +
            suffix);
}

void RedisOverview::render_key_types() {
    clear(key_types_body_);
    auto* parent = key_types_body_->parentWidget();
    QString message;
    const auto* sample = loaded(data_, &OverviewData::sample, &message);
    // Emptied before the early returns, so a failed, unfinished or empty sample does not stand
    // under the hint of the previous one.
    key_types_->subtitle_label()->set_full_text({});
    if (!sample) {
        key_types_body_->addWidget(placeholder(message, parent));
        return;
    }
    if (sample->empty()) {
        key_types_body_->addWidget(placeholder(kit::tr("redis.overview.no_keys"), parent));
        return;
    }
    const auto counts = type_counts(*sample);
    // Shares are taken of the sampled keys, not of all keys in the database; the subtitle states
    // that number.
    const auto total = static_cast<std::uint64_t>(sample->size());
    key_types_->subtitle_label()->set_full_text(kit::tr(
        total == 1 ? "redis.overview.key_types_hint_one" : "redis.overview.key_types_hint_other",
        {{"count", total}}));
    // Applied only when there is a bar and a legend to separate. The spacing stays on the layout
    // afterwards, which has no effect on a lone placeholder.
    key_types_body_->setSpacing(kit::rem_px(0.75));
    key_types_body_->addWidget(new TypeBar(counts, total, parent));
    auto* legend = new QWidget(parent);
    legend->setObjectName("redis-overview-legend");
    auto* flow = new kit::FlowLayout(legend, kit::rem_px(1));
    flow->set_line_spacing(kit::rem_px(0.25));
    // Numbers the entries in the order of type_counts, so type-0 is the most frequent type.
    int i = 0;
    for (const auto& c : counts) {
        auto* entry = new QWidget(legend);
        entry->setObjectName(QStringLiteral("redis-overview-type-%1").arg(i));
        auto* row = new QHBoxLayout(entry);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kit::rem_px(0.375));
        auto* dot = new QLabel(entry);
        const int size = kit::rem_px(0.5);
        dot->setFixedSize(size, size);
        // Half the side as radius turns the square label into a dot: 8 pixels get a radius of 4.
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                               .arg(kit::css_color(type_color(c.type)))
                               .arg(size / 2));
        row->addWidget(dot);
        auto* name =
            new QLabel(c.type.kind == KeyType::Kind::Other ? QString::fromStdString(c.type.other)
                                                           : key_browser::type_name(c.type),
                       entry);
        name->setObjectName("redis-overview-type-name");
        kit::follow_rem_font(name, 0.75);
        row->addWidget(name);
        auto* share = small_muted(QString::fromStdString(type_share_text(c.count, total)), entry);
        share->setObjectName("redis-overview-type-share");
        row->addWidget(share);
        flow->addWidget(entry);
        ++i;
    }
    key_types_body_->addWidget(legend);
}

void RedisOverview::render_largest_keys() {
    clear(largest_body_);
    auto* parent = largest_body_->parentWidget();
    QString message;
    const auto* sample = loaded(data_, &OverviewData::sample, &message);
    if (!sample) {
        largest_body_->addWidget(placeholder(message, parent));
        return;
    }
    // The pointers lead into data_, which stays unchanged during this method; anything a click
    // needs later has to be copied.
    const auto keys = largest_keys(*sample);
    // Also true for a sample that has keys but no known sizes; both cases show the same text.
    if (keys.empty()) {
        largest_body_->addWidget(placeholder(kit::tr("redis.overview.no_keys"), parent));
        return;
    }
    // The keys come sorted, so the first has the greatest size and every bar is drawn relative to
    // it: 400 bytes beside a largest of 1600 fill a quarter. If all sizes are 0, share_of returns
    // 0 and the bars stay empty.
    const auto largest = keys.front()->details.memory.value_or(0);
    QPointer<RedisOverview> self(this);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto& key = *keys[i];
        auto* row = row_widget(QStringLiteral("redis-overview-largest%1").arg(i), parent);
        auto* layout = static_cast<QHBoxLayout*>(row->layout());
        auto* name =
            new kit::ElidedLabel(QString::fromStdString(db::redis::display_key(key.key)), row);
        // 12 rem where the row has room; at a large text size the name and the bar share what
        // the fixed columns leave, so the bar never shrinks to a stub. Every row alike, so the
        // columns line up.
        name->setMinimumWidth(kit::rem_px(4));
        name->setMaximumWidth(kit::rem_px(12));
        // Ignored keeps the length of the key out of the layout, so the width comes from the
        // stretch factor and the two limits above, and a long key is elided.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(name, 1);
        auto* tag_column = new QWidget(row);
        // The tag sits in a column of fixed width, so bars begin at the same place however wide
        // the tag is.
        tag_column->setFixedWidth(kit::rem_px(4.5));
        auto* tag_line = new QHBoxLayout(tag_column);
        tag_line->setContentsMargins(0, 0, 0, 0);
        auto* tag = new TypeTag(key.details.key_type, tag_column);
        tag->setObjectName("redis-overview-largest-type");
        tag_line->addWidget(tag);
        tag_line->addStretch(1);
        layout->addWidget(tag_column);
        const auto memory = key.details.memory.value_or(0);
        layout->addWidget(kit::fraction_bar(share_of(memory, largest), row), 1);
        auto* size = small_muted(QString::fromStdString(format_bytes(memory)), row);
        size->setObjectName("redis-overview-largest-size");
        // Fixed for the same reason, at the other end of the bar.
        size->setFixedWidth(kit::rem_px(5));
        size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(size);
        // Captures the key as sampled, not the display text in the label, which may differ from
        // it. The copy is needed because the next load replaces the sample.
        connect(static_cast<QPushButton*>(row), &QPushButton::clicked, this, [self, key = key.key] {
            if (self) self->raise({tabs::OverviewEvent::OpenKey{key, self->database_}});
        });
        largest_body_->addWidget(row);
    }
}

void RedisOverview::render_keyspace() {
    clear(keyspace_body_);
    auto* parent = keyspace_body_->parentWidget();
    QString message;
    const auto* rows = loaded(data_, &OverviewData::keyspace, &message);
    if (!rows) {
        keyspace_body_->addWidget(placeholder(message, parent));
        return;
    }
    QPointer<RedisOverview> self(this);
    bool any = false;
    for (const auto& db : *rows) {
        // Empty databases get no row, so the list may hold entries and the panel still end up with
        // none; `any` records that for the placeholder below.
        if (db.keys == 0) continue;
        any = true;
        auto* row = row_widget(QStringLiteral("redis-overview-db%1").arg(db.index), parent);
        auto* layout = static_cast<QHBoxLayout*>(row->layout());
        layout->addWidget(new QLabel(QStringLiteral("db%1").arg(db.index), row));
        auto* ttl = new kit::ElidedLabel(
            kit::tr("redis.overview.keyspace_ttl", {{"count", format_thousands(db.expires)}}), row);
        ttl->setObjectName("redis-overview-keyspace-ttl");
        kit::follow_rem_font(ttl, 0.75);
        kit::use_text_color(ttl, "muted.foreground");
        // Takes all spare width, which pushes the key counts into one right-aligned column.
        layout->addWidget(ttl, 1);
        auto* count = new QLabel(QString::fromStdString(format_thousands(db.keys)), row);
        count->setFixedWidth(kit::rem_px(6));
        count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(count);
        // The index is copied because `db` refers into data_. The click only raises the event and
        // leaves database_ alone; the page moves to another database through set_connection.
        connect(static_cast<QPushButton*>(row), &QPushButton::clicked, this,
                [self, index = db.index] {
                    if (self) self->raise({tabs::OverviewEvent::SelectDatabase{index}});
                });
        keyspace_body_->addWidget(row);
    }
    if (!any) keyspace_body_->addWidget(placeholder(kit::tr("redis.overview.no_keys"), parent));
}

}  // namespace velmo::ui::redis::overview

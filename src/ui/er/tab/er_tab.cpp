/*
 * Builds the ER tab's toolbar, related-only strip and body, and holds the model, view and join
 * state that the canvas draws from. reload() reads the relations in the background, apply_load()
 * stores them, rebuild() turns them into a model under the current options, and apply() carries
 * the state over to the widgets. Framing that needs a painted canvas and a loaded model waits in
 * needs_fit_, pending_focus_ and pending_frame_ until settle() takes it up. Card indices hold for
 * one model only, so rebuild() finds the selection again by name and drops the hover, the drag and
 * the join pick.
 */
#include "ui/er/tab/er_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <utility>

#include "lib/fuzzy/search_fold.h"
#include "ui/actions/action.h"
#include "ui/content/status_bar/status_bar.h"
#include "ui/er/tab/er_canvas.h"
#include "ui/kit/button.h"
#include "ui/kit/card.h"
#include "ui/kit/copy.h"
#include "ui/kit/error_panel.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/panel_motion.h"
#include "ui/kit/placeholder_edit.h"
#include "ui/kit/row_fold.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::er::tab {

namespace {

QString key_text(std::string_view keystroke) {
    return QString::fromStdString(shortcuts::display_keystroke(keystroke));
}

kit::Button* tool_button(const char* id, const char* icon, const QString& tooltip,
                         QWidget* parent) {
    auto* button = new kit::Button(kit::ButtonStyle::Ghost, {}, parent);
    button->setObjectName(id);
    if (icon) button->set_icon_path(icon);
    button->set_compact(true);
    button->setToolTip(tooltip);
    return button;
}

// A busy button shows the loader in place of its icon and takes no clicks.
void show_busy(kit::Button* button, bool busy, const char* icon) {
    // apply() calls this on every pass, so the property remembers the last state and spares the
    // icon and the enabled flag a needless change. An unset property reads as false, which matches
    // a button that has never been busy.
    if (button->property("busy").toBool() == busy) return;
    button->setProperty("busy", busy);
    button->set_icon_path(busy ? "icons/loader.svg" : icon);
    button->setEnabled(!busy);
}

}  // namespace

QString columns_mode_text(diagram::ColumnsMode mode) {
    switch (mode) {
        case diagram::ColumnsMode::All:
            return kit::tr("query.tab.columns_all");
        case diagram::ColumnsMode::KeyColumns:
            return kit::tr("query.tab.columns_keys");
        default:
            return kit::tr("query.tab.columns_none");
    }
}

// The order of the steps matters. build_toolbar() and the strip come before style_edges() and
// apply_sizes(), which dereference their widgets, and the body's three pages exist before
// reload(), whose apply() switches between them and updates the canvas.
ErTab::ErTab(storage::DriverHandle driver, std::string database, std::string schema,
             std::optional<std::string> focus_table, QWidget* parent)
    : QWidget(parent),
      driver_(std::move(driver)),
      database_(std::move(database)),
      schema_(std::move(schema)) {
    setObjectName("er-tab");
    shortcuts::set_key_context(this, "ErDiagram");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    build_toolbar();
    column->addWidget(toolbar_);

    related_strip_ = new QWidget(this);
    related_strip_->setObjectName("er-related-strip");
    auto* strip = new QHBoxLayout(related_strip_);
    related_text_ = new QLabel(related_strip_);
    kit::use_text_color(related_text_, "muted.foreground");
    related_text_->setFont(kit::scaled_font(related_text_->font(), 0.875));
    strip->addWidget(related_text_);
    strip->addStretch(1);
    auto* show_all_button =
        new kit::Button(kit::ButtonStyle::Secondary, kit::tr("query.tab.show_all"), related_strip_);
    show_all_button->setObjectName("er-show-all");
    show_all_button->set_size(kit::ButtonSize::Small);
    connect(show_all_button, &QPushButton::clicked, this, [this] { show_all(); });
    strip->addWidget(show_all_button);
    column->addWidget(related_strip_);

    body_ = new QStackedWidget(this);
    error_page_ =
        content::status_bar::error_item(QString(), QStringLiteral("er-error-text"), body_);
    error_page_->setObjectName("er-error");
    body_->addWidget(error_page_);
    loading_label_ =
        content::status_bar::label_item(kit::tr("query.tab.loading_table_relationships"), body_);
    loading_label_->setObjectName("er-loading");
    body_->addWidget(loading_label_);
    canvas_ = new ErCanvas(this, body_);
    body_->addWidget(canvas_);
    column->addWidget(body_, 1);

    // The factors 1.25 and 0.8 are inverses, so a step in followed by a step out returns to the
    // same zoom (1.0, 1.25, 1.0) unless a limit cut one of them short.
    actions::on_action(this, "er_diagram::ZoomIn",
                       [this](const actions::Action&) { zoom_by(1.25f); });
    actions::on_action(this, "er_diagram::ZoomOut",
                       [this](const actions::Action&) { zoom_by(0.8f); });
    actions::on_action(this, "er_diagram::ZoomToFit",
                       [this](const actions::Action&) { fit_all(); });
    actions::on_action(this, "er_diagram::FocusSearch", [this](const actions::Action&) {
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });
    actions::on_action(this, "er_diagram::OpenSelected",
                       [this](const actions::Action&) { open_selected(); });
    style_edges();
    apply_sizes();
    // The sheets contain literal colours and the sizes are plain pixels, so neither follows the
    // theme by itself. apply() comes last and renews the accent on the join button.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] {
        style_edges();
        apply_sizes();
        apply();
    });

    // Stored before the load starts; settle() frames this table once the model is there and the
    // first fit has been made.
    pending_focus_ = std::move(focus_table);
    reload();
}

ErTab::~ErTab() = default;

// The toolbar and the related-only strip end in a 1-pixel line of the theme's border colour.
void ErTab::style_edges() {
    const QString border = kit::css_color(kit::Theme::global().color("border"));
    for (QWidget* bar : {toolbar_, related_strip_}) {
        // The attribute lets a plain QWidget draw what its sheet asks for. Selecting by object
        // name keeps the line off the child widgets, which would otherwise inherit the rule.
        bar->setAttribute(Qt::WA_StyledBackground, true);
        bar->setStyleSheet(
            QStringLiteral("#%1 { border-bottom: 1px solid %2; }").arg(bar->objectName(), border));
    }
}

// Turns rem sizes into pixels at the moment of the call, so it has to run again after a change of
// the text size. fit_toolbar() later narrows some of the same values when the row is short of
// room.
void ErTab::apply_sizes() {
    toolbar_->setFixedHeight(kit::rem_px(2.5));
    toolbar_->layout()->setContentsMargins(kit::rem_px(0.5), 0, kit::rem_px(0.5), 0);
    toolbar_->layout()->setSpacing(kit::rem_px(0.5));
    search_->setMaximumWidth(kit::rem_px(14));
    zoom_group_->setSpacing(kit::rem_px(0.125));
    // A vertical ellipsis needs no more than its own width: the narrowest row keeps its zoom.
    more_button_->setFixedWidth(kit::rem_px(1.5));
    zoom_label_->setFixedWidth(kit::rem_px(2.5));
    kit::follow_rem_font(zoom_label_, 0.875);
    related_strip_->layout()->setContentsMargins(kit::rem_px(0.75), kit::rem_px(0.25),
                                                 kit::rem_px(0.75), kit::rem_px(0.25));
    related_strip_->layout()->setSpacing(kit::rem_px(0.5));
}

// Widgets appear in the row in the order they are added. The counts and the search both have
// stretch 1 and share the spare width, while the buttons keep their own size.
void ErTab::build_toolbar() {
    toolbar_ = new QWidget(this);
    toolbar_->setObjectName("er-toolbar");
    // A narrow tab drops the button labels and then cuts the row; it never holds the tab wide.
    toolbar_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(toolbar_);
    // A narrow tab ends the counts with "…" instead of clipping them inside a letter.
    counts_ = new kit::ElidedLabel({}, toolbar_);
    counts_->setObjectName("er-counts");
    kit::use_text_color(counts_, "muted.foreground");
    counts_->setMinimumWidth(0);
    counts_->setSizePolicy(QSizePolicy::Ignored,
                           QSizePolicy::Preferred);  // narrow tabs cut it first
    row->addWidget(counts_, 1);

    view_button_ = new kit::Button(kit::ButtonStyle::Ghost, {}, toolbar_);
    view_button_->setObjectName("er-view");
    view_button_->set_compact(true);
    connect(view_button_, &QPushButton::clicked, this, [this] {
        auto* menu = new QMenu(this);
        menu->setObjectName("er-view-menu");
        // The menu is built anew for each click, so its ticks match the current state, and it
        // deletes itself on closing instead of piling up under the tab.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        fill_view_menu(menu);
        menu->popup(view_button_->mapToGlobal(QPoint(0, view_button_->height())));
    });
    row->addWidget(view_button_);

    join_button_ = tool_button("er-join", "icons/git-fork.svg",
                               kit::tr("query.tab.join_path_toggle"), toolbar_);
    join_button_->setCheckable(true);
    connect(join_button_, &QPushButton::clicked, this, [this] { toggle_join_mode(); });
    row->addWidget(join_button_);

    refresh_button_ = tool_button("er-refresh", "icons/refresh-cw.svg", {}, toolbar_);
    shortcuts::set_tooltip_naming_key(refresh_button_, "query.tab.refresh_shortcut",
                                      "data.refresh");
    connect(refresh_button_, &QPushButton::clicked, this, [this] { reload(); });
    row->addWidget(refresh_button_);

    // Ends its placeholder with "…" where the row gives it less than the whole.
    search_ = new kit::PlaceholderEdit(toolbar_);
    search_->setObjectName("er-search");
    search_->setPlaceholderText(kit::tr("query.tab.find_tables_placeholder"));
    // canvas_ does not exist yet when this is connected, so nothing may set the search text before
    // the constructor has made it. A repaint is enough, because marks() reads the text afresh on
    // each call.
    connect(search_, &QLineEdit::textChanged, this, [this] { canvas_->update(); });
    connect(search_, &QLineEdit::returnPressed, this, [this] { find_table(); });
    row->addWidget(search_, 1);

    export_button_ =
        tool_button("er-export", "icons/download.svg", kit::tr("query.tab.export"), toolbar_);
    connect(export_button_, &QPushButton::clicked, this, [this] {
        auto* menu = new QMenu(this);
        menu->setObjectName("er-export-menu");
        menu->setAttribute(Qt::WA_DeleteOnClose);
        fill_export_menu(menu);
        menu->popup(export_button_->mapToGlobal(QPoint(0, export_button_->height())));
    });
    row->addWidget(export_button_);

    more_button_ = tool_button("er-more", "icons/ellipsis-vertical.svg",
                               kit::tr("query.tab.more_actions"), toolbar_);
    // Starts hidden; it is handed to the RowFold in fit_toolbar() as the way to reach the buttons
    // that stepped out.
    more_button_->hide();
    connect(more_button_, &QPushButton::clicked, this, [this] { show_more_menu(); });
    row->addWidget(more_button_);

    auto* zoom_out = tool_button(
        "er-zoom-out", "icons/minus.svg",
        kit::tr("query.tab.zoom_out", {{"key", kit::to_utf8(key_text("secondary--"))}}), toolbar_);
    connect(zoom_out, &QPushButton::clicked, this, [this] { zoom_by(0.8f); });
    zoom_label_ = new QLabel(toolbar_);
    zoom_label_->setObjectName("er-zoom-level");
    zoom_label_->setAlignment(Qt::AlignCenter);
    kit::use_text_color(zoom_label_, "muted.foreground");
    auto* zoom_in = tool_button(
        "er-zoom-in", "icons/plus.svg",
        kit::tr("query.tab.zoom_in", {{"key", kit::to_utf8(key_text("secondary-="))}}), toolbar_);
    connect(zoom_in, &QPushButton::clicked, this, [this] { zoom_by(1.25f); });
    auto* fit = tool_button(
        "er-fit", "icons/maximize.svg",
        kit::tr("query.tab.fit_window", {{"key", kit::to_utf8(key_text("secondary-0"))}}),
        toolbar_);
    connect(fit, &QPushButton::clicked, this, [this] { fit_all(); });
    auto* zoom_group = new QHBoxLayout;
    zoom_group->setObjectName("er-zoom-group");
    zoom_group_ = zoom_group;
    zoom_group->addWidget(zoom_out);
    zoom_group->addWidget(zoom_label_);
    zoom_group->addWidget(zoom_in);
    zoom_group->addWidget(fit);
    row->addLayout(zoom_group);
}

// Fills both the view button's own menu and the submenu of the overflow menu, so an entry added
// here turns up in both.
void ErTab::fill_view_menu(QMenu* menu) {
    for (const auto mode : {diagram::ColumnsMode::All, diagram::ColumnsMode::KeyColumns,
                            diagram::ColumnsMode::NamesOnly}) {
        auto* item = menu->addAction(kit::plain_label(columns_mode_text(mode)),
                                     [this, mode] { set_columns_mode(mode); });
        item->setCheckable(true);
        item->setChecked(mode == columns_mode_);
    }
    menu->addSeparator();
    auto* views = menu->addAction(kit::plain_label(kit::tr("query.tab.show_views")),
                                  [this] { toggle_show_views(); });
    views->setCheckable(true);
    views->setChecked(show_views_);
    // The entry keeps its tick but cannot be changed while the diagram is narrowed to one table's
    // relations.
    views->setEnabled(!related_table_);
}

void ErTab::fill_export_menu(QMenu* menu) {
    menu->addAction(kit::plain_label(kit::tr("query.tab.export_svg")), [this] { export_svg(); });
    menu->addAction(kit::plain_label(kit::tr("query.tab.export_png")), [this] { export_png(); });
    menu->addAction(kit::plain_label(kit::tr("query.tab.copy_image")), [this] { copy_image(); });
}

// Offers just the buttons that fit_toolbar() took out of the row. isHidden() asks for a button's
// own flag, whereas isVisible() would also depend on whether its parents are on screen.
void ErTab::show_more_menu() {
    auto* menu = new QMenu(this);
    menu->setObjectName("er-more-menu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (view_button_->isHidden()) {
        // fit_toolbar() sets this tooltip to the full label, so it still names the current mode
        // after the button has lost its text.
        auto* view = menu->addMenu(view_button_->toolTip());
        view->setObjectName("er-more-view");
        fill_view_menu(view);
    }
    if (join_button_->isHidden()) {
        auto* join = menu->addAction(kit::plain_label(kit::tr("query.tab.join_path_toggle")),
                                     [this] { toggle_join_mode(); });
        join->setObjectName("er-more-join");
        join->setCheckable(true);
        join->setChecked(join_mode_);
    }
    if (export_button_->isHidden()) {
        auto* out = menu->addMenu(kit::plain_label(kit::tr("query.tab.export")));
        out->setObjectName("er-more-export");
        // Follows the button, which show_busy() disables during an export, so the overflow menu
        // cannot start a second one meanwhile.
        out->setEnabled(export_button_->isEnabled());
        fill_export_menu(out);
    }
    if (refresh_button_->isHidden()) {
        auto* refresh =
            kit::add_button_entry(menu, kit::plain_label(kit::tr("query.tab.refresh")),
                                  shortcuts::shortcut_label("data.refresh"), refresh_button_);
        refresh->setObjectName("er-more-refresh");
    }
    menu->popup(more_button_->mapToGlobal(QPoint(0, more_button_->height())));
}

std::uint8_t ErTab::dialect() const {
    return driver_ ? driver_->dialect() : db::driver::kDialectPostgres;
}

// Folds the text with the same function that folds the titles in find_node(), so both sides of a
// comparison are alike.
std::string ErTab::search_text() const {
    return lib::search_fold(search_->text().toStdString());
}

// Until the canvas has painted, its painted size has no width and the widget's own size stands in.
QSizeF ErTab::viewport() const {
    const QSizeF painted = canvas_->painted_size();
    return painted.width() > 0 ? painted : QSizeF(canvas_->size());
}

QString ErTab::empty_text() const {
    // Only a session on no database (MySQL, whose databases are its schemas) names no schema.
    return kit::tr(schema_.empty() ? "query.tab.er_no_database" : "query.tab.no_tables_in_db");
}

// Takes a new generation each time, so that of two overlapping loads only the later one counts: if
// loads 4 and 5 are under way, the result of 4 is dropped whenever it arrives. relations_ and
// model_ are left alone, which keeps the old diagram on view during a refresh. The background work
// captures copies of the driver handle and the schema rather than the tab, and the QPointer covers
// a tab closed before the result comes.
void ErTab::reload() {
    const auto generation = ++load_generation_;
    loading_ = true;
    QPointer<ErTab> self(this);
    auto driver = driver_;
    const std::string schema = schema_;
    // Both reads at once; the size read's failure only means no row counts.
    kit::run_in_background(
        this,
        [driver, schema] {
            using Sizes = std::optional<std::vector<db::driver::TableSizeRow>>;
            // The async policy forces a separate thread, so the sizes are read while this one
            // lists the relations, and the load takes about as long as the slower of the two.
            auto sizes = std::async(std::launch::async, [driver, schema]() -> Sizes {
                if (!driver) return std::nullopt;
                auto read = driver->table_sizes(schema);
                return read ? Sizes(std::move(*read)) : std::nullopt;
            });
            // Starts out as an error, so a missing driver is reported as such and does not pass
            // for a schema without tables.
            db::driver::DbResult<db::driver::RelationList> relations =
                std::unexpected(db::driver::DbError::other("The connection is not open"));
            if (driver) relations = driver->list_relations(schema);
            // get() waits for the size read, so the result is handed over only when both reads are
            // done.
            return std::make_pair(std::move(relations), sizes.get());
        },
        [self, generation](auto result) {
            if (self)
                self->apply_load(generation, std::move(result.first), std::move(result.second));
        });
    // Shows the busy refresh button at once, and the loading page when nothing has been loaded
    // before.
    apply();
}

void ErTab::apply_load(std::uint64_t generation,
                       db::driver::DbResult<db::driver::RelationList> relations,
                       std::optional<std::vector<db::driver::TableSizeRow>> sizes) {
    if (generation != load_generation_) return;  // a newer load runs
    loading_ = false;
    // Cleared even when the size read failed, so a rebuilt model never gets counts from an earlier
    // load.
    row_counts_.clear();
    if (sizes)
        for (const auto& size : *sizes)
            if (size.row_estimate) row_counts_[size.table] = *size.row_estimate;
    if (relations) {
        load_error_.reset();
        relations_ = std::make_shared<const db::driver::RelationList>(std::move(*relations));
        // If the table the diagram was narrowed to is gone from the new list, the view goes back
        // to all tables, since nothing could be related to it any more.
        if (related_table_ &&
            std::none_of(relations_->relations.begin(), relations_->relations.end(),
                         [&](const auto& table) { return table.name == *related_table_; }))
            related_table_.reset();
        rebuild();
    } else {
        // relations_ and model_ keep the last successful load; the error only makes apply() show
        // its page in front, until a later load succeeds and resets it.
        load_error_ = relations.error().display();
    }
    apply();
}

// Matches tables of the tab's own schema only: the name "users" does not find a card titled
// "auth.users". The index is good until the next rebuild().
std::optional<std::size_t> ErTab::local_node(const std::string& name) const {
    for (std::size_t i = 0; i < model_.nodes.size(); ++i)
        if (!model_.nodes[i].schema && model_.nodes[i].name == name) return i;
    return std::nullopt;
}

// Must run after each change to the relations or to an option that shapes the model. The selected
// name is saved before model_ is replaced, because the same index may stand for another table
// afterwards; a selected card from another schema loses its selection.
void ErTab::rebuild() {
    std::optional<std::string> kept;
    if (selected_ && *selected_ < model_.nodes.size() && !model_.nodes[*selected_].schema)
        kept = model_.nodes[*selected_].name;
    join_pick_ = JoinPick();
    if (relations_) {
        diagram::ModelOptions options;
        options.focus_table = related_table_;
        options.show_views = show_views_;
        options.columns_mode = columns_mode_;
        model_ = diagram::build_model(*relations_, schema_, options);
    } else {
        model_ = {};
    }
    diagram::apply_row_counts(model_, row_counts_);
    selected_ = kept ? local_node(*kept) : std::nullopt;
    hovered_.reset();
    drag_ = CanvasDrag();
    // Only asks for a fit. settle() makes it when the canvas has a painted size.
    needs_fit_ = true;
    apply();
}

void ErTab::set_columns_mode(diagram::ColumnsMode mode) {
    if (mode == columns_mode_) return;
    columns_mode_ = mode;
    rebuild();
}

void ErTab::toggle_show_views() {
    show_views_ = !show_views_;
    rebuild();
}

void ErTab::show_all() {
    related_table_.reset();
    rebuild();
}

void ErTab::show_related_only(const std::string& table) {
    related_table_ = table;
    rebuild();
}

void ErTab::fit_all() {
    const QSizeF size = viewport();
    layout::Point min, max;
    // With no placed card there is nothing to frame, so the view goes to zoom 1 at the origin.
    if (!bounding_box(model_, std::nullopt, min, max)) {
        start_transition(1.0f, QPointF(0, 0));
        return;
    }
    const View view = frame_box(min, max, size);
    // Together with the size recorded here, the flag lets settle() fit again when the canvas is
    // resized. Zooming, framing a few cards or setting the view by hand clears it, so a resize
    // does not undo the user's own view.
    fitted_ = true;
    fit_viewport_ = size;
    start_transition(view.zoom, view.pan);
}

void ErTab::frame_nodes(const std::vector<std::size_t>& nodes) {
    layout::Point min, max;
    if (!bounding_box(model_, nodes, min, max)) return;
    const View view = frame_box(min, max, viewport());
    fitted_ = false;
    start_transition(view.zoom, view.pan);
}

// Keeps the diagram point at the centre of the viewport in place. In a viewport 800 wide with pan
// 100, going from zoom 1 to 1.25 gives 400 - 1.25 * (400 - 100) = 25; the centre showed (400 -
// 100) / 1 = 300 before and shows (400 - 25) / 1.25 = 300 after.
void ErTab::zoom_by(float factor) {
    const float next = std::clamp(zoom_ * factor, kMinZoom, kMaxZoom);
    // At a limit the clamped zoom equals the current one, and the view stays as it is, still
    // fitted if it was.
    if (next == zoom_) return;
    fitted_ = false;
    const QSizeF size = viewport();
    const QPointF centre(size.width() * 0.5, size.height() * 0.5);
    start_transition(next, centre - (next / zoom_) * (centre - pan_));
}

bool ErTab::transitioning() const {
    return transition_ != nullptr;
}

// Moves from wherever the view stands now, even halfway through an earlier transition, because
// stop_transition() leaves zoom_ and pan_ as they are. The start values are captured by copy,
// since zoom_ and pan_ change with every frame.
void ErTab::start_transition(float zoom, QPointF pan) {
    stop_transition();
    ++transition_counter_;
    const float start_zoom = zoom_;
    const QPointF start_pan = pan_;
    const auto motion = kit::motion::motion_settings();
    transition_ = new QVariantAnimation(this);
    transition_->setObjectName(QStringLiteral("er-view-%1").arg(transition_counter_));
    transition_->setStartValue(0.0);
    transition_->setEndValue(1.0);
    // At least 1 ms, so that a motion duration of 0 still runs as an animation and reaches its end
    // through the same handlers.
    transition_->setDuration(std::max(1, motion.duration_ms));
    transition_->setEasingCurve(motion.curve);
    connect(transition_, &QVariantAnimation::valueChanged, this,
            [this, start_zoom, start_pan, zoom, pan](const QVariant& v) {
                const double t = v.toDouble();
                zoom_ = static_cast<float>(start_zoom + (zoom - start_zoom) * t);
                pan_ = start_pan + (pan - start_pan) * t;
                apply();
            });
    connect(transition_, &QVariantAnimation::finished, this,
            [this, animation = transition_, zoom, pan] {
                // An animation that has been replaced no longer matches transition_ and must not
                // put its own target over the newer one.
                if (transition_ != animation) return;
                // The target is assigned outright, so the view ends on the exact values and not on
                // an interpolated, rounded one.
                zoom_ = zoom;
                pan_ = pan;
                transition_->deleteLater();
                transition_ = nullptr;
                apply();
            });
    transition_->start();
}

// transition_ is cleared before stop(), so a finished handler that still runs sees a mismatch and
// does not jump to the target. deleteLater() keeps the object alive until control is back in the
// event loop.
void ErTab::stop_transition() {
    if (!transition_) return;
    auto* animation = transition_;
    transition_ = nullptr;
    animation->stop();
    animation->deleteLater();
}

// Sets the view without animation. A running transition has to stop first, or its next frame would
// overwrite the new values.
void ErTab::set_view(float zoom, QPointF pan) {
    stop_transition();
    fitted_ = false;
    zoom_ = zoom;
    pan_ = pan;
    apply();
}

void ErTab::changed_view() {
    apply();
}

void ErTab::set_selected(std::optional<std::size_t> node) {
    selected_ = node;
    apply();
}

// A leave counts only for the card that is still hovered. If the pointer goes from card 3 to card
// 5 and the enter for 5 arrives first, the late leave of 3 changes nothing. Hovering alters only
// the marks, so a repaint does and apply() is not needed.
void ErTab::card_hover(std::size_t node, bool inside) {
    if (inside) {
        if (hovered_ == node) return;
        hovered_ = node;
    } else {
        if (hovered_ != node) return;
        hovered_.reset();
    }
    canvas_->update();
}

void ErTab::card_mouse_down(std::size_t node, int clicks, bool alt, QPointF position) {
    if (node >= model_.nodes.size()) return;
    canvas_->setFocus(Qt::MouseFocusReason);
    // Holds the view still, so that the card does not slide away under the pressed mouse.
    stop_transition();
    selected_ = node;
    const auto& card = model_.nodes[node];
    // A card of another schema never enters a join, not even in join mode; it can still be
    // selected and dragged. For the tab's own tables Alt makes a pick without join mode being on.
    if (card.schema || (!join_mode_ && !alt)) {
        // The first click prepares a drag, recording the mouse and card positions that the
        // movement is measured from. A further click of a double click cancels that drag and opens
        // the table instead.
        if (clicks == 1) {
            CanvasDrag drag;
            drag.kind = CanvasDrag::Kind::Card;
            drag.node = node;
            drag.start_mouse = position;
            drag.start_position = model_.positions[node];
            drag_ = drag;
        } else {
            drag_ = CanvasDrag();
            if (!card.schema) emit open_table(QString::fromStdString(card.name), false);
        }
        apply();
        return;
    }
    join_pick_ = pick_table(join_pick_, card.name, schema_, relations_.get());
    // The framing is left to settle(). Without a path the names are empty, and the view stays
    // where it is.
    if (auto tables = first_path_tables(join_pick_)) pending_frame_ = std::move(tables);
    apply();
}

// An Alt click can leave a pick behind while join mode is off, so a pick alone also counts as on,
// and the toggle then clears both.
void ErTab::toggle_join_mode() {
    if (join_mode_ || join_pick_.kind != JoinPick::Kind::Idle) {
        join_pick_ = JoinPick();
        join_mode_ = false;
    } else {
        join_mode_ = true;
    }
    apply();
}

void ErTab::close_join() {
    join_pick_ = JoinPick();
    join_mode_ = false;
    apply();
}

// Enters the state that a first click in join mode would have left, so the next click on another
// table completes the pick through pick_table().
void ErTab::start_join_from(const std::string& table) {
    join_mode_ = true;
    join_pick_ = JoinPick();
    join_pick_.kind = JoinPick::Kind::PickingEnd;
    join_pick_.start = table;
    apply();
}

void ErTab::next_path() {
    if (join_pick_.kind != JoinPick::Kind::Found || join_pick_.paths.size() < 2) return;
    // Wraps round to the first path: with three paths the index runs 0, 1, 2, 0.
    join_pick_.index = (join_pick_.index + 1) % join_pick_.paths.size();
    apply();
}

void ErTab::open_join_sql() {
    const std::uint8_t code = dialect();
    const auto* path = join_pick_.shown();
    if (!path) return;
    // The query tab runs in the session's schema, which need not be this one: name it, except
    // for SQLite's single schema and a MySQL database the query tab opens on anyway.
    std::string qualifier = schema_;
    if (code == db::driver::kDialectSqlite ||
        (code == db::driver::kDialectMySql && schema_ == database_))
        qualifier.clear();
    const std::string sql = db::sql::join_path_sql(code, *path, qualifier);
    emit open_query(QString::fromStdString(join_pick_.from + " → " + join_pick_.to),
                    QString::fromStdString(sql));
}

void ErTab::copy_table_name(const std::string& table) {
    kit::copy_with_notice_in_window(QString::fromStdString(table),
                                    kit::tr("query.tab.table_name_copy"), window());
}

void ErTab::notify(kit::ToastKind kind, const QString& text) {
    kit::push_notification(window(), kit::make_notification(kind, text));
}

void ErTab::find_table() {
    // find_node() folds the titles but not the query, so the query is folded here, after the
    // blanks around it are trimmed.
    const std::string query = lib::search_fold(search_->text().trimmed().toStdString());
    if (query.empty()) return;
    const auto found = find_node(model_, query);
    if (!found) {
        notify(kit::ToastKind::Warning, kit::tr("query.tab.no_table_named", {{"query", query}}));
        return;
    }
    // A path still on show would dim the found card whenever it lies off that path.
    join_pick_ = JoinPick();
    stop_transition();
    // A card found at a small zoom would be hard to read, so anything below 0.8 goes to 1; a zoom
    // of 0.8 or more is kept.
    if (zoom_ < 0.8f) zoom_ = 1.0f;
    const float u = rem_size() * zoom_;
    const QSizeF size = viewport();
    const auto p = model_.positions[*found];
    const auto& node = model_.nodes[*found];
    // Puts the middle of the card in the middle of the viewport. With 800 px of width, 16 px to
    // the unit and a card at x 10 that is 12 wide, pan is 400 - 16 * 16 = 144, and the card's
    // centre at unit 16 lands on 256 + 144 = 400.
    pan_ = QPointF(size.width() / 2 - u * (p.x + node.width / 2),
                   size.height() / 2 - u * (p.y + node.height / 2));
    fitted_ = false;
    selected_ = found;
    apply();
    // Takes the keyboard out of the search field, so the next keys go to the diagram.
    canvas_->setFocus(Qt::OtherFocusReason);
}

void ErTab::focus_table(const std::string& table) {
    // The current model is about to be replaced, so the name waits; a later request during the
    // same load takes its place.
    if (loading_) {
        pending_focus_ = table;
        return;
    }
    // A diagram narrowed to one table's relations may lack the requested table, so it is widened
    // to all tables before the card is looked for. rebuild() asks for a fit, which settle() makes
    // before it frames the card.
    if (!local_node(table) && related_table_) {
        related_table_.reset();
        rebuild();
    }
    pending_focus_ = table;
    apply();
}

void ErTab::open_selected() {
    if (!selected_ || *selected_ >= model_.nodes.size() || model_.nodes[*selected_].schema) return;
    emit open_table(QString::fromStdString(model_.nodes[*selected_].name), false);
}

// The result refers to model_ and join_pick_ without copying them, so it is meant for immediate
// use and must not outlive the tab.
MarkState ErTab::marks() const {
    return {model_, join_pick_, selected_, hovered_, search_text()};
}

bool ErTab::is_on_join_path(std::size_t node) const {
    return on_join_path(model_, join_pick_, node);
}

std::set<std::size_t> ErTab::join_path_edges() const {
    // The member hides the free function of the same name, so the namespace has to be spelled out;
    // the same goes for the marks below.
    return tab::join_path_edges(model_, join_pick_);
}

std::set<std::string> ErTab::path_columns(std::size_t node) const {
    return tab::path_columns(model_, join_pick_, node);
}

bool ErTab::card_dimmed(std::size_t node) const {
    return tab::card_dimmed(marks(), node);
}

bool ErTab::card_highlighted(std::size_t node) const {
    return tab::card_highlighted(marks(), node);
}

// Does the framing that was put off until there was both a painted size and a model. The fit comes
// first, then the focused table, then the tables of a path; each starts its own transition and
// stops the one before, so the last request decides where the view ends up.
void ErTab::settle() {
    const QSizeF size = canvas_->painted_size();
    // Fits when a rebuild asked for it, or when a view that is still fitted now has another size
    // to fill.
    if ((needs_fit_ || (fitted_ && size != fit_viewport_)) && size.width() > 0 && !loading_) {
        needs_fit_ = false;
        fit_all();
    }
    // Until the fit has been made, the focus and the path tables stay pending for a later call.
    if (needs_fit_ || loading_) return;
    // The request is taken out before it is carried out, so it is handled once, even when the
    // model has no such table.
    if (const auto focus = std::exchange(pending_focus_, std::nullopt)) {
        const std::string& name = *focus;
        if (const auto node = local_node(name)) {
            std::vector<std::size_t> nodes{*node};
            // Gathers the neighbours on either side of a foreign key. A card joined by several
            // edges is listed more than once, which does not change the bounding box.
            for (const auto& edge : model_.edges) {
                if (edge.from == *node) nodes.push_back(edge.to);
                if (edge.to == *node) nodes.push_back(edge.from);
            }
            frame_nodes(nodes);
            selected_ = node;
            apply();
        }
    }
    if (const auto frame = std::exchange(pending_frame_, std::nullopt)) {
        const auto& names = *frame;
        std::vector<std::size_t> nodes;
        // Tables on the path that have no card in the current model are skipped, and the rest are
        // still framed.
        for (const auto& name : names)
            if (const auto node = local_node(name)) nodes.push_back(*node);
        if (!nodes.empty()) frame_nodes(nodes);
    }
}

void ErTab::update_key_handlers() {
    // Escape and the path's query key go on to the enclosing views while they have nothing to do.
    if (join_mode_ || join_pick_.kind != JoinPick::Kind::Idle)
        actions::on_action(this, "er_diagram::CancelJoin",
                           [this](const actions::Action&) { close_join(); });
    else
        actions::remove_action(this, "er_diagram::CancelJoin");
    if (join_pick_.shown())
        actions::on_action(this, "er_diagram::OpenJoinSql",
                           [this](const actions::Action&) { open_join_sql(); });
    else
        actions::remove_action(this, "er_diagram::OpenJoinSql");
}

void ErTab::resizeEvent(QResizeEvent* event) {
    // The new width differs from the one in fitted_toolbar_, so the apply() that follows fits the
    // row again.
    QWidget::resizeEvent(event);
    apply();
}

// The toolbar gives way step by step until its row fits the tab: the export's, the view's and
// the join's labels go (each button keeps its icon and names itself in its tooltip), the search
// narrows, its placeholder ending with "…", the counts, already elided to nothing, step out, the
// gaps between the controls close up, the refresh (its key and the title row's button stay), the
// export, the join and the view step out, so the zoom stays whole, and last the zoom level, the
// others coming back as far as they fit beside the zoom buttons.
void ErTab::fit_toolbar(double canvas_width) {
    // Everything up to the steps restores the full row, whatever the last fit left behind. Without
    // that, a tab that grows wider would never get its labels and buttons back.
    const QString view = kit::plain_label(
        kit::tr("query.tab.view_menu", {{"mode", kit::to_utf8(columns_mode_text(columns_mode_))}}));
    view_button_->setToolTip(view);
    view_button_->setText(view);
    view_button_->set_icon_path({});
    // These labels depend on the canvas width even before the row is measured: at 700 px the join
    // button keeps its text and the export button is down to its icon.
    join_button_->setText(
        canvas_width >= 640 ? kit::plain_label(kit::tr("query.tab.join_path_toggle")) : QString());
    export_button_->setText(canvas_width >= 720 ? kit::plain_label(kit::tr("query.tab.export"))
                                                : QString());
    search_->setMinimumWidth(kit::rem_px(8));
    toolbar_->layout()->setSpacing(kit::rem_px(0.5));
    toolbar_->layout()->setContentsMargins(kit::rem_px(0.5), 0, kit::rem_px(0.5), 0);
    zoom_label_->setFixedWidth(kit::rem_px(2.5));
    counts_->setVisible(true);
    refresh_button_->setVisible(true);
    export_button_->setVisible(true);
    join_button_->setVisible(true);
    view_button_->setVisible(true);
    zoom_label_->setVisible(true);
    // The order of the array is the order in which the row gives way, so moving an entry changes
    // what a narrow tab loses first.
    const std::function<void()> steps[] = {
        [this] { export_button_->setText({}); },
        [this] {
            view_button_->setText({});
            view_button_->set_icon_path(QStringLiteral("icons/columns-3.svg"));
        },
        [this] { join_button_->setText({}); },
        [this] { search_->setMinimumWidth(kit::rem_px(3)); },
        [this] { counts_->setVisible(false); },
        [this] {
            toolbar_->layout()->setSpacing(kit::rem_px(0.125));
            toolbar_->layout()->setContentsMargins(kit::rem_px(0.25), 0, kit::rem_px(0.25), 0);
            // The label shrinks to its text plus a quarter rem but never grows past its usual
            // width: with a rem of 16, a text of 30 px gets min(40, 34) = 34 px.
            const int text = zoom_label_->fontMetrics().horizontalAdvance(zoom_label_->text());
            zoom_label_->setFixedWidth(std::min(kit::rem_px(2.5), text + kit::rem_px(0.25)));
        },
        [this] { refresh_button_->setVisible(false); },
        [this] { export_button_->setVisible(false); },
        [this] { join_button_->setVisible(false); },
        [this] { view_button_->setVisible(false); },
    };
    // What steps out is still reached through the overflow menu.
    const kit::RowFold fold(toolbar_, more_button_,
                            {refresh_button_, export_button_, join_button_, view_button_});
    if (fold.fold(width(), steps)) return;
    // Too narrow even so: the zoom level steps out, the gaps close, and what stepped out for it
    // comes back while the row still fits.
    zoom_label_->setVisible(false);
    toolbar_->layout()->setSpacing(0);
    // The reverse of the order in which they stepped out, so the view button, the last to go, is
    // the first to return.
    const std::vector<QWidget*> back[] = {
        {view_button_}, {join_button_}, {export_button_}, {refresh_button_}};
    fold.restore(width(), back);
}

// Brings the widgets in line with the state and may be called at any time, also for each frame of
// a transition. Costly steps therefore compare first and run only on a change. It changes neither
// the model nor the view.
void ErTab::apply() {
    std::size_t tables = 0;
    // Cards of other schemas are left out of the table count, though the foreign keys that lead to
    // them are counted.
    for (const auto& node : model_.nodes)
        if (!node.schema) ++tables;
    counts_->set_full_text(
        kit::tr("query.tab.tables_and_fks_count",
                {{"tables", std::to_string(tables)}, {"p0", std::to_string(model_.edges.size())}}));
    zoom_label_->setText(QStringLiteral("%1%").arg(std::lround(zoom_ * 100)));
    // The body is the canvas's area: a hidden canvas (error panel, loading) keeps a stale size.
    const double canvas_width = body_->width();
    // Fitting relayouts the row; an animation frame, a hover or a drag leaves all it reads alone.
    ToolbarFit fit{
        width(),
        static_cast<int>(canvas_width),
        kit::rem_px(1),
        counts_->full_text(),
        zoom_label_->text(),
        kit::tr("query.tab.view_menu", {{"mode", kit::to_utf8(columns_mode_text(columns_mode_))}}) +
            kit::tr("query.tab.join_path_toggle") + kit::tr("query.tab.export")};
    if (fit != fitted_toolbar_) {
        // Recorded before the fitting, so an apply() reached in the course of it finds the same
        // values and does not fit again.
        fitted_toolbar_ = std::move(fit);
        fit_toolbar(canvas_width);
    }
    join_button_->setChecked(join_mode_);
    // The accent goes on top of the kit's own sheet, which a bare sheet here would replace; the
    // kit greys a checked toggle, so the accent names the checked states too.
    QString join_sheet =
        kit::button_style_sheet(kit::ButtonStyle::Ghost, join_button_->size_kind(), true);
    if (join_mode_) {
        const QColor accent = kit::Theme::global().color("primary.background");
        join_sheet +=
            QStringLiteral(
                "QPushButton, QPushButton:checked { color: %4; background: %1; } "
                "QPushButton:hover, QPushButton:checked:hover { background: %2; } "
                "QPushButton:pressed, QPushButton:checked:pressed { background: %3; }")
                .arg(kit::css_color(kit::with_opacity(accent, 0.12)),
                     kit::css_color(kit::with_opacity(accent, 0.18)),
                     kit::css_color(kit::with_opacity(accent, 0.22)), kit::css_color(accent));
    }
    // Setting a sheet makes Qt polish the button again, which would be wasted work on each
    // animation frame.
    if (join_button_->styleSheet() != join_sheet) join_button_->setStyleSheet(join_sheet);
    show_busy(refresh_button_, loading_, "icons/refresh-cw.svg");
    show_busy(export_button_, exporting_, "icons/download.svg");
    related_strip_->setVisible(related_table_.has_value());
    if (related_table_)
        related_text_->setText(
            kit::tr("query.tab.only_show_related_tables", {{"table", *related_table_}}));
    // An error comes before everything else and stays up during a retry, since only a successful
    // load clears it. After that the canvas shows whenever there are relations or no load is
    // running, which leaves the loading page for a first load.
    if (load_error_) {
        error_page_->set_text(QString::fromStdString(*load_error_));
        body_->setCurrentWidget(error_page_);
    } else if (!loading_ || relations_) {
        body_->setCurrentWidget(canvas_);
    } else {
        body_->setCurrentWidget(loading_label_);
    }
    update_key_handlers();
    canvas_->sync_banner();
    canvas_->update();
    // Sent on every pass, animation frames included. A directly connected slot must not call back
    // into apply() without a condition, or the two would recurse.
    emit state_changed();
}

// The suggested file name: schema "shop" with extension "svg" gives "shop-er.svg".
QString ErTab::export_name(const char* extension) const {
    return QString::fromStdString(schema_) + "-er." + extension;
}

}  // namespace velmo::ui::er::tab

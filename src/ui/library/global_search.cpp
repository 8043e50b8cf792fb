/*
 * Runs a search field with a floating result panel that finds the tables, views and commands
 * matching the typed text and opens the chosen one. Focus, a press or quick_open leads to open,
 * which collects the usable commands, shows hits from the objects already held and starts a load
 * that refreshes them. Typed text and finished loads go through refresh_matches, which rebuilds
 * hits_ and then calls render. All drawing is in render, driven by open_, while selection moves
 * only restyle the existing rows. A hit holds an index into objects_ or the command list, so hits_
 * must be rebuilt whenever objects_ changes, before the next render.
 */
#include "ui/library/global_search.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "db/sql/completion/char_class.h"
#include "library/search_objects.h"
#include "ui/actions/action.h"
#include "ui/kit/card.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/icons.h"
#include "ui/kit/key_hint.h"
#include "ui/kit/placeholder_edit.h"
#include "ui/kit/shadow.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/shortcuts/dispatcher.h"
#include "ui/shortcuts/installation.h"
#include "ui/shortcuts/shortcuts.h"

namespace velmo::ui::global_search {

namespace {

using velmo::library::SearchTarget;

QColor theme(std::string_view key) {
    return kit::Theme::global().color(key);
}

using kit::q;

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(
        QStringLiteral(
            "color: %1; font-size: %2px; font-weight: 500; padding: %3px %4px %5px %4px;")
            .arg(kit::css_color(theme("muted.foreground")))
            .arg(kit::rem_px(0.75))
            .arg(kit::rem_px(0.5))
            .arg(kit::rem_px(0.5))
            .arg(kit::rem_px(0.25)));
    return label;
}

// One line of highlighted text that ends in "…" when it does not fit.
class HighlightedLabel : public QLabel {
  public:
    // The Ignored policy and zero minimum width keep a long name from widening the row. The layout
    // decides the width and resizeEvent cuts the text to it.
    HighlightedLabel(std::string text, std::vector<std::size_t> positions, QColor colour,
                     QWidget* parent)
        : QLabel(parent),
          text_(std::move(text)),
          positions_(std::move(positions)),
          colour_(colour) {
        setTextFormat(Qt::RichText);
        setMinimumWidth(0);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(highlighted_text(text_, positions_, colour_));
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        const QString plain = QString::fromStdString(text_);
        // Measured in bold, as the highlighted characters are drawn, so the cut never overflows.
        QFont bold = font();
        bold.setBold(true);
        const QString cut = QFontMetrics(bold).elidedText(plain, Qt::ElideRight, width());
        // elidedText returns the text unchanged when it fits. Otherwise the last character is the
        // "…", which is chopped off so that only the kept prefix is highlighted, then added back
        // plain. Positions count from the start, so they still fit the prefix: for
        // "customer_orders" cut to "customer_…", positions 9 and up find no character and are
        // ignored.
        if (cut == plain)
            setText(highlighted_text(text_, positions_, colour_));
        else
            setText(highlighted_text(kit::to_utf8(cut.chopped(1)), positions_, colour_) +
                    QStringLiteral("…"));
        QLabel::resizeEvent(event);
    }

  private:
    std::string text_;
    std::vector<std::size_t> positions_;
    QColor colour_;
};

// One hit row: pressing opens it, the pointer over it selects it.
class HitRow : public QWidget {
  public:
    HitRow(GlobalSearch* search, std::size_t index, QWidget* parent)
        : QWidget(parent), search_(search), index_(index) {
        setObjectName(QStringLiteral("search-hit-%1").arg(index));
        // A plain QWidget subclass paints no style sheet background without this, and
        // paint_selection marks the selected row through exactly that background.
        setAttribute(Qt::WA_StyledBackground);
        setFixedHeight(32);
        // A press on a row must not pull the focus out of the query input, since losing it closes
        // the panel.
        setFocusPolicy(Qt::NoFocus);
        // Without tracking, moves arrive only while a button is held. They are needed so that the
        // pointer can take the selection back after the arrow keys moved it off this row.
        setMouseTracking(true);
    }

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        event->accept();
        // The opening waits until this handler has returned, because it closes the panel the row
        // sits in. The lambda holds copies of the members instead of the row itself, so it may run
        // after the row is gone.
        QPointer<GlobalSearch> search = search_;
        const auto index = index_;
        QTimer::singleShot(0, search, [search, index] {
            if (search) search->open_hit(index);
        });
    }
    void enterEvent(QEnterEvent*) override { hover(); }
    void mouseMoveEvent(QMouseEvent*) override { hover(); }

  private:
    void hover() {
        // The comparison stops each small pointer move within the selected row from restyling all
        // rows again.
        if (search_ && search_->selected() != index_) search_->select(index_);
    }

    QPointer<GlobalSearch> search_;
    std::size_t index_;
};

}  // namespace

// Positions are character indexes, not byte offsets, and must ascend. In "über" with positions
// {1}, the two bytes of "ü" are character 0, so the "b" at byte 2 becomes bold.
QString highlighted_text(const std::string& text, const std::vector<std::size_t>& positions,
                         const QColor& color) {
    QString out;
    std::size_t character = 0;
    std::size_t next = 0;
    for (std::size_t pos = 0; pos < text.size(); ++character) {
        const auto length = db::sql::completion::decode_at(text, pos).length;
        // Each character is escaped by itself, so a "<" in a name shows as text and the added tags
        // stay intact.
        const auto piece =
            QString::fromUtf8(text.data() + pos, static_cast<qsizetype>(length)).toHtmlEscaped();
        while (next < positions.size() && positions[next] < character) ++next;
        if (next < positions.size() && positions[next] == character) {
            out += QStringLiteral("<b style=\"color:%1\">%2</b>").arg(kit::css_color(color), piece);
        } else {
            out += piece;
        }
        pos += length;
    }
    return out;
}

GlobalSearch::GlobalSearch(std::shared_ptr<storage::ConnectionManager> manager,
                           std::string connection_id, bool is_mongo, QWidget* parent)
    : workspace::SearchPane(parent),
      manager_(std::move(manager)),
      connection_id_(std::move(connection_id)),
      is_mongo_(is_mongo) {
    // Label i belongs to command_items()[i]. A command hit uses one index for both, so the order
    // must stay the same.
    for (const auto& command : velmo::library::command_items())
        command_labels_.push_back(kit::to_utf8(kit::tr(command.text_key)));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    field_ = new QFrame(this);
    field_->setObjectName("title-search");
    field_->setFixedHeight(30);
    auto* row = new QHBoxLayout(field_);
    auto* icon = new QLabel(field_);
    icon->setPixmap(kit::icon_pixmap("icons/search.svg", theme("muted.foreground"), 14));
    row->addWidget(icon);
    input_ = new kit::PlaceholderEdit(field_);
    input_->setObjectName("global-search-input");
    input_->setFrame(false);
    kit::set_placeholder_following_language(
        input_, is_mongo_ ? "shell.global_search.search_collections_placeholder"
                          : "shell.global_search.search_objects_placeholder");
    // The border and background are drawn by field_, so that icon, input and key badges look like
    // one box.
    input_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    row->addWidget(input_, 1);
    chips_ = new QWidget(field_);
    auto* chip_row = new QHBoxLayout(chips_);
    chip_row->setContentsMargins(0, 0, 0, 0);
    chip_row->addWidget(kit::kbd_hint(QStringLiteral("Ctrl"), chips_));
    chip_row->addWidget(kit::kbd_hint(QStringLiteral("P"), chips_));
    row->addWidget(chips_);
    outer->addWidget(field_);
    // Shown while the query input has focus.
    field_shadow_ = new kit::DropShadow(field_, kit::kSmallShadow, 8);
    field_shadow_->set_on(false);

    shortcuts::set_key_context(input_, "GlobalSearch");
    actions::on_action(input_, "global_search::SearchUp",
                       [this](const actions::Action&) { select_previous(); });
    actions::on_action(input_, "global_search::SearchDown",
                       [this](const actions::Action&) { select_next(); });
    actions::on_action(input_, "global_search::SearchCancel",
                       [this](const actions::Action&) { cancel(); });
    input_->installEventFilter(this);
    field_->installEventFilter(this);
    // Typing reopens a closed panel with the objects and commands already held. Only open collects
    // the commands again and starts a load. close_panel sets quiet_ so that its clearing of the
    // input does not count as typing.
    connect(input_, &QLineEdit::textChanged, this, [this] {
        if (quiet_) return;
        open_ = true;
        refresh_matches();
    });
    connect(input_, &QLineEdit::returnPressed, this, [this] { open_hit(selected_); });
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] { render(); });
    // The panel's footer is built with the panel: a new language builds it afresh.
    kit::follow_language(this, [this] {
        // deleteLater leaves the old panel alive until the event loop runs, so panel_ is set to
        // null here. An open search then gets its new panel from render at once, and a closed one
        // at the next opening.
        if (panel_) panel_->deleteLater();
        panel_ = nullptr;
        render();
    });
}

GlobalSearch::~GlobalSearch() {
    if (qApp) qApp->removeEventFilter(this);
    // The panel is a child of the window, not of this widget, so it would outlive the search if it
    // were not deleted here.
    if (panel_) panel_->deleteLater();
}

void GlobalSearch::set_database(std::optional<std::string> database) {
    database_ = std::move(database);
}

void GlobalSearch::quick_open(std::optional<std::string> schema) {
    scope_schema_ = std::move(schema);
    // Taking the focus also queues an opening through eventFilter. The direct call below comes
    // first, and the queued one then finds open_ set and returns.
    input_->setFocus(Qt::ShortcutFocusReason);
    if (!open_) open();
}

// A command counts as available when the input or one of its ancestors handles the action.
bool GlobalSearch::command_available(std::string_view action) const {
    for (const QWidget* widget = input_; widget; widget = widget->parentWidget()) {
        if (actions::handles(widget, action)) return true;
    }
    return false;
}

void GlobalSearch::open() {
    if (open_) return;
    open_ = true;
    // Availability is worked out once per opening. The list holds indexes into command_items(),
    // not the commands themselves.
    available_commands_.clear();
    const auto& commands = velmo::library::command_items();
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (command_available(commands[i].action)) available_commands_.push_back(i);
    }
    // Hits from an earlier load show at once, and the load started next replaces them when it
    // ends.
    refresh_matches();
    start_load();
}

void GlobalSearch::start_load() {
    if (!manager_) return;
    loading_ = true;
    render();
    load_slot_.run(
        this,
        [manager = manager_, id = connection_id_] {
            return velmo::library::load_objects(*manager, id);
        },
        [this](std::expected<velmo::library::LoadedObjects, storage::StorageError> loaded) {
            loading_ = false;
            // A failed load sets only the error, so the objects and labels of the last good load
            // stay searchable. On success the labels are derived again from the new objects, as
            // build_hits gets both lists.
            if (loaded) {
                load_error_.reset();
                driver_ = std::move(loaded->driver);
                objects_ = std::move(loaded->objects);
                labels_ = velmo::library::object_labels(objects_);
            } else {
                load_error_ = loaded.error().display();
            }
            refresh_matches();
        });
}

void GlobalSearch::refresh_matches() {
    const auto query = kit::to_utf8(input_->text());
    hits_ = velmo::library::build_hits(
        {query, &objects_, &labels_, scope_schema_, &command_labels_, &available_commands_});
    // The old index may point past the new hits or at another one, so every new result starts at
    // its first row.
    selected_ = 0;
    render();
}

void GlobalSearch::select_next() {
    if (hits_.empty()) return;
    // Wraps to the start: with 3 hits, index 2 goes to (2 + 1) % 3 = 0.
    select((selected_ + 1) % hits_.size());
}

void GlobalSearch::select_previous() {
    if (hits_.empty()) return;
    // The size is added before 1 is taken off because the index is unsigned and would wrap below
    // zero. With 3 hits, index 0 goes to (0 + 3 - 1) % 3 = 2.
    select((selected_ + hits_.size() - 1) % hits_.size());
}

void GlobalSearch::select(std::size_t index) {
    if (index >= hits_.size()) return;
    selected_ = index;
    paint_selection();
}

void GlobalSearch::paint_selection() {
    // Only the looks change: the rows stay, so a row under the pointer is never rebuilt.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (!rows_[i]) continue;
        rows_[i]->setStyleSheet(
            i == selected_
                ? QStringLiteral("#%1 { background: %2; border-radius: 6px; }")
                      .arg(rows_[i]->objectName(), kit::css_color(theme("selection.background")))
                : QString());
    }
}

QWidget* GlobalSearch::workspace_focus() const {
    for (QWidget* widget = parentWidget(); widget; widget = widget->parentWidget()) {
        // The workspace is found by its class name as text, so a rename of that class must be
        // repeated here. Without such an ancestor the parent is used, or the window when there is
        // no parent, so the result is never null.
        if (widget->inherits("velmo::ui::workspace::Workspace")) return widget;
    }
    return parentWidget() ? parentWidget() : window();
}

void GlobalSearch::close_panel() {
    open_ = false;
    // Clearing the text emits textChanged, whose handler would set open_ again and bring the panel
    // back. quiet_ holds it off for this one call.
    quiet_ = true;
    input_->clear();
    quiet_ = false;
    render();
}

void GlobalSearch::cancel() {
    close_panel();
    workspace_focus()->setFocus(Qt::OtherFocusReason);
}

void GlobalSearch::open_hit(std::size_t index) {
    if (index >= hits_.size()) return;
    // The hit is copied so that the steps below do not depend on hits_ while the panel closes and
    // the focus moves.
    const SearchHit hit = hits_[index];
    close_panel();
    QPointer<QWidget> focus = workspace_focus();
    focus->setFocus(Qt::OtherFocusReason);
    switch (hit.target) {
        case SearchTarget::Command: {
            const std::string action(velmo::library::command_items()[hit.index].action);
            // Dispatched from the workspace once this update is over, as its shortcut would be.
            QTimer::singleShot(0, this, [focus, action] {
                if (focus) actions::dispatch(action, focus.data());
            });
            break;
        }
        case SearchTarget::Object:
            // driver_ stays empty until a load has succeeded. In that case the panel is closed but
            // no table is requested.
            if (!driver_ || hit.index >= objects_.size()) return;
            emit table_requested(q(objects_[hit.index].schema), q(objects_[hit.index].name));
            break;
    }
}

// Watches the input and the field at all times and, while the panel is open, the whole
// application, because render installs this filter on qApp. Events of the input and the field can
// then pass through here twice, so the handling must bear a repeat; the open_ checks see to that.
bool GlobalSearch::eventFilter(QObject* watched, QEvent* event) {
    if (watched == input_) {
        if (event->type() == QEvent::FocusIn) {
            // The opening is put off until the focus change is over, and is dropped if the focus
            // has already moved on.
            QTimer::singleShot(0, this, [this] {
                if (input_->hasFocus()) open();
            });
        } else if (event->type() == QEvent::FocusOut && open_) {
            // Losing the focus hides the panel but keeps the typed text, unlike close_panel, which
            // clears it.
            open_ = false;
            render();
        } else if (event->type() == QEvent::MouseButtonPress && !open_) {
            // An input that already has the focus gets no FocusIn, so after the panel was closed
            // by an outside press this is what reopens it.
            open();
        }
        // The border colour, the shadow and the key badges depend on the focus, so they are
        // redrawn now and not only when the queued opening runs.
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) render();
    } else if (watched == field_ && event->type() == QEvent::MouseButtonPress) {
        // The field's icon and padding open the search as the input does.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            input_->setFocus(Qt::MouseFocusReason);
            if (!open_) open();
        }
        // Presses of any button on the field itself end here, though only the left one opens the
        // search.
        return true;
    } else if (event->type() == QEvent::MouseButtonPress && open_ && panel_) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The watched object can be any in the application, so the press is compared in global
        // coordinates. It is not consumed: the panel closes and the press still reaches its
        // target.
        const QPoint at = mouse->globalPosition().toPoint();
        const bool in_panel = panel_->rect().contains(panel_->mapFromGlobal(at));
        const bool in_field = field_->rect().contains(field_->mapFromGlobal(at));
        if (!in_panel && !in_field) {
            open_ = false;
            render();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void GlobalSearch::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    render();
}

QWidget* GlobalSearch::hit_row(std::size_t index) const {
    return index < rows_.size() ? rows_[index] : nullptr;
}

QString GlobalSearch::status_text() const {
    if (load_error_)
        return kit::tr("shell.global_search.failed_load_search", {{"err", *load_error_}});
    // The reading text shows only while there is nothing to count. During a reload the counts of
    // the objects already held stay.
    if (loading_ && objects_.empty()) return kit::tr("shell.global_search.reading_tables_views");
    std::size_t views = 0;
    for (const auto& object : objects_) views += object.is_view;
    // Views are counted apart from the rest: 12 objects with 3 views give p0 = 9 and views = 3.
    return kit::tr(is_mongo_ ? "shell.global_search.collections_and_views_count"
                             : "shell.global_search.tables_and_views_count",
                   {{"p0", objects_.size() - views}, {"views", views}});
}

void GlobalSearch::place_panel() {
    QWidget* window = this->window();
    const int width = std::max(field_->width(), kit::rem_px(24));
    // The list height and the status text have just changed, so the layout is brought up to date
    // before its size hint is read.
    panel_->layout()->activate();
    panel_->setFixedSize(width, panel_->layout()->sizeHint().height());
    QPoint at = field_->mapTo(window, QPoint(-1, field_->height()));
    // Keeps 8 pixels to the window's edges: a panel 384 wide wanted at x = 700 in a window of 1000
    // moves to 1000 - 384 - 8 = 608. The inner max keeps the upper bound from falling below the
    // lower one in a small window, which std::clamp does not allow.
    at.setX(std::clamp(at.x(), 8, std::max(8, window->width() - width - 8)));
    at.setY(std::clamp(at.y(), 8, std::max(8, window->height() - panel_->height() - 8)));
    panel_->move(at);
}

// The field's and the panel's paddings and gaps, in rem: set at every render, so a change of the
// text size reaches them.
void GlobalSearch::apply_field_sizes() {
    field_->layout()->setContentsMargins(kit::rem_px(0.625), 0, kit::rem_px(0.625), 0);
    field_->layout()->setSpacing(kit::rem_px(0.5));
    chips_->layout()->setSpacing(kit::rem_px(0.125));
}

void GlobalSearch::apply_panel_sizes() {
    const int pad = kit::rem_px(0.375);
    panel_->layout()->setContentsMargins(pad, pad, pad, pad);
    // The footer and its hints are found by the object names that render gives them, so those
    // names must match here. The panel must already be built.
    auto* footer = panel_->findChild<QWidget*>("global-search-footer");
    footer->layout()->setContentsMargins(kit::rem_px(0.25), kit::rem_px(0.375), kit::rem_px(0.25),
                                         0);
    footer->layout()->setSpacing(kit::rem_px(0.75));
    for (auto* hint : footer->findChildren<QWidget*>("global-search-key-hint"))
        hint->layout()->setSpacing(kit::rem_px(0.25));
}

void GlobalSearch::render() {
    apply_field_sizes();
    const bool focused = input_->hasFocus();
    field_->setStyleSheet(
        QStringLiteral(
            "#title-search { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(kit::css_color(theme("muted.background")),
                 kit::css_color(theme(focused ? "ring" : "border"))));
    field_shadow_->set_on(focused);
    const int laid_out = field_->width();
    // The shortcut badges show only in an unfocused, empty field with room for them: at 180 pixels
    // they hide, at 200 they show. Before the first layout width() is only a default, so it does
    // not count until WA_Resized is set.
    chips_->setVisible(!focused && input_->text().isEmpty() &&
                       (!field_->testAttribute(Qt::WA_Resized) || laid_out >= 200));

    if (!open_) {
        if (panel_) panel_->hide();
        // The application-wide filter is needed only for presses outside an open panel, so a
        // closed search does not look at every event.
        if (qApp) qApp->removeEventFilter(this);
        return;
    }
    QWidget* window = this->window();
    // The panel belongs to the window so that it can float over the other widgets and reach beyond
    // this one. If the search has moved to another window, the panel is built again there.
    if (!panel_ || panel_->parentWidget() != window) {
        if (panel_) panel_->deleteLater();
        panel_ = new QFrame(window);
        panel_->setObjectName("global-search-results");
        new kit::DropShadow(panel_, kit::kLargeShadow, 8);
        panel_->setFocusPolicy(Qt::NoFocus);
        auto* column = new QVBoxLayout(panel_);
        column->setSpacing(4);
        list_ = new QListWidget(panel_);
        list_->setObjectName("global-search-list");
        list_->setFocusPolicy(Qt::NoFocus);
        list_->setFrameShape(QFrame::NoFrame);
        // The list's own selection is off because selected_ and paint_selection decide which row
        // is marked.
        list_->setSelectionMode(QAbstractItemView::NoSelection);
        list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list_->setMaximumHeight(kit::rem_px(24));
        column->addWidget(list_);
        auto* footer = new QWidget(panel_);
        footer->setObjectName("global-search-footer");
        auto* footer_row = new QHBoxLayout(footer);
        // The footer's own texts, not its key badges, are small and in the list text colour.
        const auto footer_text = [](QLabel* label) {
            label->setProperty("footer-text", true);
            return label;
        };
        status_ = footer_text(new QLabel(footer));
        footer_row->addWidget(status_, 1);
        const auto hint = [footer, footer_row, footer_text](const QString& key,
                                                            const QString& label) {
            auto* box = new QWidget(footer);
            box->setObjectName("global-search-key-hint");
            auto* line = new QHBoxLayout(box);
            line->setContentsMargins(0, 0, 0, 0);
            line->addWidget(kit::kbd_hint(key, box));
            line->addWidget(footer_text(new QLabel(label, box)));
            footer_row->addWidget(box);
        };
        hint(QStringLiteral("↑↓"), kit::tr("shell.global_search.hint_select"));
        hint(shortcuts::keystroke_label("enter"), kit::tr("shell.global_search.hint_open"));
        hint(QStringLiteral("esc"), kit::tr("shell.global_search.hint_close"));
        column->addWidget(footer);
    }
    apply_panel_sizes();
    panel_->setStyleSheet(
        QStringLiteral("#global-search-results { background: %1; color: %2; border: 1px solid %3; "
                       "border-radius: 8px; } QListWidget { background: transparent; }"
                       "#global-search-footer { border-top: 1px solid %3; }"
                       "QLabel[footer-text=\"true\"] { font-size: %5px; color: %4; }")
            .arg(kit::css_color(theme("background")), kit::css_color(theme("foreground")),
                 kit::css_color(theme("border")), kit::css_color(theme("muted.foreground")))
            .arg(kit::rem_px(0.75)));
    list_->clear();
    // The old row widgets go with the cleared items. rows_ is reset to match hits_ one to one;
    // captions and the empty text have no entry in it.
    rows_.assign(hits_.size(), nullptr);
    const auto add_widget = [this](QWidget* widget) {
        auto* item = new QListWidgetItem(list_);
        item->setFlags(Qt::NoItemFlags);
        // An item does not take its height from its widget, so it is set here. A hit row's layout
        // may ask for less than its fixed height, and the minimum of 32 then wins.
        item->setSizeHint(QSize(0, std::max(widget->sizeHint().height(), widget->minimumHeight())));
        list_->setItemWidget(item, widget);
    };
    std::optional<SearchTarget> section;
    const QColor highlight = theme("primary.background");
    // One list text colour for captions, names, labels, schemas, the empty text and the footer.
    const QColor muted = theme("muted.foreground");
    for (std::size_t i = 0; i < hits_.size(); ++i) {
        const auto& hit = hits_[i];
        // An empty optional differs from any target, so the first hit always gets a caption, and
        // later ones only where the target changes. Hits of one target must therefore stand
        // together, or captions repeat.
        if (section != hit.target) {
            section = hit.target;
            add_widget(caption(kit::tr(hit.target == SearchTarget::Object
                                           ? "shell.global_search.section_tables_views"
                                           : "shell.global_search.section_commands"),
                               list_));
        }
        auto* row = new HitRow(this, i, list_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 0, 8, 0);
        line->setSpacing(8);
        auto* icon = new QLabel(row);
        line->addWidget(icon);
        if (hit.target == SearchTarget::Object) {
            const auto& object = objects_[hit.index];
            icon->setPixmap(kit::icon_pixmap(object.is_view ? "icons/eye.svg" : "icons/table.svg",
                                             highlight, 14));
            auto* text = new HighlightedLabel(
                object.name, velmo::library::name_positions(object, hit.positions), highlight, row);
            text->setObjectName(QStringLiteral("search-hit-name-%1").arg(i));
            text->setStyleSheet(
                QStringLiteral("color: %1; font-family: '%2'; font-size: %3px;")
                    .arg(kit::css_color(muted), kit::Theme::global().mono_font_family())
                    .arg(kit::rem_px(0.875)));
            line->addWidget(text, 1);
            auto* schema = new kit::ElidedLabel(q(object.schema), row);
            schema->setObjectName(QStringLiteral("search-hit-schema-%1").arg(i));
            schema->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            schema->setMaximumWidth(kit::rem_px(10));
            schema->setStyleSheet(
                QStringLiteral("color: %1; font-family: '%2'; font-size: %3px;")
                    .arg(kit::css_color(muted), kit::Theme::global().mono_font_family())
                    .arg(kit::rem_px(0.75)));
            line->addWidget(schema);
        } else {
            const auto& command = velmo::library::command_items()[hit.index];
            icon->setPixmap(
                kit::icon_pixmap("icons/" + std::string(command.icon) + ".svg", muted, 14));
            auto* text =
                new HighlightedLabel(command_labels_[hit.index], hit.positions, highlight, row);
            text->setObjectName(QStringLiteral("search-hit-name-%1").arg(i));
            text->setStyleSheet(QStringLiteral("color: %1;").arg(kit::css_color(muted)));
            line->addWidget(text, 1);
            const shortcuts::keymap::Binding* found = nullptr;
            const auto contexts = shortcuts::context_path(input_);
            // The loop does not stop at a match, so the last fitting binding wins. One without a
            // context fits everywhere; the others must match the context path of the input.
            for (const auto& binding : shortcuts::global_keymap().bindings()) {
                if (binding.action == command.action &&
                    (!binding.context || binding.context->matches(contexts))) {
                    found = &binding;
                }
            }
            if (found) {
                // Only the first keystroke of a sequence is shown: "ctrl-k ctrl-s" gives "ctrl-k".
                // Without a space, find returns npos and the whole text is kept.
                const auto first = found->keys.substr(0, found->keys.find(' '));
                line->addWidget(kit::kbd_hint(shortcuts::keystroke_label(first), row));
            }
        }
        rows_[i] = row;
        add_widget(row);
    }
    if (hits_.empty()) {
        auto* empty =
            new QLabel(kit::tr(loading_    ? "shell.global_search.loading_search_results"
                               : is_mongo_ ? "shell.global_search.no_matching_collections"
                                           : "shell.global_search.no_matching_search_objects"),
                       list_);
        empty->setObjectName("global-search-empty");
        empty->setStyleSheet(QStringLiteral("color: %1; padding: 12px 8px; font-size: 14px;")
                                 .arg(kit::css_color(muted)));
        add_widget(empty);
    }
    int height = 0;
    for (int i = 0; i < list_->count(); ++i) height += list_->item(i)->sizeHint().height();
    // The list is as tall as its rows plus 4 pixels, up to 24 rem, beyond which it scrolls. A
    // caption of 27 and two rows of 32 give 91 + 4 = 95.
    list_->setFixedHeight(std::min(height + 4, kit::rem_px(24)));
    paint_selection();
    status_->setText(status_text());
    // Comes after the list height and the status text are set, since the panel's size is computed
    // from them.
    place_panel();
    panel_->show();
    panel_->raise();
    // Runs at every render of an open panel. Qt moves a filter that is already installed instead
    // of adding it twice, so one removal is enough.
    if (qApp) qApp->installEventFilter(this);
}

}  // namespace velmo::ui::global_search

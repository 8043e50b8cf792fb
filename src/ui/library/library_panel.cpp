/*
 * Shows a searchable list of either past statements or saved favorites, and turns clicks and menu
 * choices into SQL to insert, a copy, an edit or a deletion. Library changes, search text,
 * connection names, theme and language all lead to rebuild, which makes fresh rows, swaps them
 * into the model and picks the list or the empty page. The delegate sizes the cells and paints
 * folder headers, while place_visible_rows puts a widget over each row in view. The set of placed
 * positions ties these steps together: it is valid only for the model's current items, so a
 * rebuild empties it.
 */
#include "ui/library/library_panel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>
#include <utility>

#include "library/records.h"
#include "ui/danger_dialog/danger_dialog.h"
#include "ui/kit/background_task.h"
#include "ui/kit/button.h"
#include "ui/kit/copy.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/icons.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/library/favorite_form.h"
#include "ui/library/library_row.h"
#include "ui/query_library/query_library.h"
#include "ui/ui_helpers/danger_menu_label.h"

namespace velmo::ui::library_panel {

namespace {

// Looks the color up on each call, so whatever is painted or rebuilt after a theme change gets the
// new value.
QColor theme(std::string_view key) {
    return kit::Theme::global().color(key);
}

using kit::q;

constexpr int kRowHeight = 46;

// The view deletes a row widget it lets go of later; until then it is neither shown nor found by
// its id.
void retire(QWidget* row) {
    // indexWidget gives null for a cell without a widget, so callers can pass its result straight
    // in.
    if (!row) return;
    row->hide();
    // A rebuild can create a new widget for the same row index while the old one still awaits
    // deletion; with its name cleared, row_widget cannot return the old one.
    row->setObjectName({});
}
constexpr int kHeaderHeight = 24;

// Gives every cell its height but paints only folder headers. It reads the model's items directly,
// because data() returns nothing for a header.
class RowDelegate : public QStyledItemDelegate {
  public:
    RowDelegate(const LibraryRowsModel* model, QObject* parent)
        : QStyledItemDelegate(parent), model_(model) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The index is used unchecked, so it must come from this model and be current; a position
        // outside items() would read past the vector.
        const auto& item = model_->items()[static_cast<std::size_t>(index.row())];
        return {option.rect.width(), item.header ? kHeaderHeight : kRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto& item = model_->items()[static_cast<std::size_t>(index.row())];
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QFont base = option.font;
        const QRect r = option.rect.adjusted(4, 1, -4, -1);
        if (item.header) {
            // The icon takes 12 px starting 4 px into the cell, so it ends at 16 and the text at
            // 22 leaves a 6 px gap. Going up 6 px from the center line centers it vertically.
            painter->drawPixmap(
                QRect(r.left() + 4, r.center().y() - 6, 12, 12),
                kit::icon_pixmap("icons/folder.svg", theme("muted.foreground"), 12));
            QFont font = base;
            font.setPixelSize(kit::rem_px(0.75));
            painter->setFont(font);
            painter->setPen(theme("muted.foreground"));
            // Favorites without a folder are gathered under a translated "unfiled" heading.
            const QString text =
                item.folder ? q(*item.folder) : kit::tr("shell.library_panel.unfiled");
            painter->drawText(r.adjusted(22, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
            painter->restore();
            return;
        }
        // A row is its own widget over the cell (LibraryRowWidget).
        painter->restore();
    }

  private:
    const LibraryRowsModel* model_;
};

}  // namespace

// Items refer to rows by index, so both vectors change inside one reset; replacing only one could
// leave row_at reading the wrong row or past the end. The reset also makes the view drop its index
// widgets, so the caller has to forget which rows it had placed.
void LibraryRowsModel::set(std::vector<LibraryRow> rows, std::vector<PanelItem> items) {
    beginResetModel();
    rows_ = std::move(rows);
    items_ = std::move(items);
    endResetModel();
}

int LibraryRowsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: only the invalid root index has children.
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant LibraryRowsModel::data(const QModelIndex& index, int role) const {
    const auto* row = row_at(index.row());
    // Headers and positions out of range both give an empty value here.
    if (!row) return {};
    if (role == Qt::DisplayRole) return q(row->title);
    if (role == Qt::AccessibleTextRole) return q(row->subtitle);
    return {};
}

// Takes a position among the items, headers included, not an index into the rows. With items
// header, row 0, row 1, header, row 2, position 4 gives rows_[2], while positions 3, 5 and -1 give
// null. The pointer is good only until the next set(), so anything kept for later must be copied.
const LibraryRow* LibraryRowsModel::row_at(int position) const {
    if (position < 0 || static_cast<std::size_t>(position) >= items_.size()) return nullptr;
    const auto& item = items_[static_cast<std::size_t>(position)];
    return item.header ? nullptr : &rows_[item.row];
}

LibraryPanel::LibraryPanel(LibraryKind kind, query_library::QueryLibrary* library, QWidget* parent)
    : workspace::LibraryPane(parent), kind_(kind), library_(library) {
    setObjectName(kind == LibraryKind::History ? "history-panel" : "favorites-panel");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 0, 8, 8);
    column->setSpacing(6);
    auto* header = new QHBoxLayout();
    header->setSpacing(4);
    search_ = new QLineEdit(this);
    search_->setObjectName("library-search");
    search_->setPlaceholderText(kit::tr(kind == LibraryKind::History
                                            ? "shell.library_panel.search_history_placeholder"
                                            : "shell.library_panel.search_favorites_placeholder"));
    search_->addAction(kit::icon("icons/search.svg", theme("muted.foreground")),
                       QLineEdit::LeadingPosition);
    search_->setClearButtonEnabled(true);
    header->addWidget(search_, 1);
    header_button_ = new kit::Button(kit::ButtonStyle::Ghost, {}, this);
    header_button_->set_compact(true);
    if (kind == LibraryKind::History) {
        header_button_->setObjectName("clear-history");
        header_button_->set_icon_path("icons/trash.svg");
        kit::set_tooltip_following_language(header_button_, "shell.library_panel.clear_history");
    } else {
        header_button_->setObjectName("new-favorite");
        header_button_->set_icon_path("icons/plus.svg");
        kit::set_tooltip_following_language(header_button_, "shell.library_panel.new_favorite");
    }
    header->addWidget(header_button_);
    column->addLayout(header);

    stack_ = new QStackedWidget(this);
    list_ = new QListView(stack_);
    list_->setObjectName("library-list");
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    // History has no headers, so each item is 46 px high and the view may measure just one.
    // Favorites can mix 24 px headers with 46 px rows and need measuring one by one.
    list_->setUniformItemSizes(kind == LibraryKind::History);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->viewport()->setAttribute(Qt::WA_Hover);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    model_ = new LibraryRowsModel(list_);
    list_->setModel(model_);
    // The delegate keeps a plain pointer to the model; both are children of the list.
    list_->setItemDelegate(new RowDelegate(model_, list_));
    stack_->addWidget(list_);
    auto* empty = new QWidget(stack_);
    auto* empty_column = new QVBoxLayout(empty);
    empty_column->addStretch(1);
    empty_icon_ = new QLabel(empty);
    empty_icon_->setAlignment(Qt::AlignCenter);
    empty_column->addWidget(empty_icon_);
    empty_text_ = new QLabel(empty);
    empty_text_->setObjectName("library-empty-text");
    empty_text_->setAlignment(Qt::AlignCenter);
    empty_text_->setWordWrap(true);
    empty_column->addWidget(empty_text_);
    empty_column->addStretch(2);
    stack_->addWidget(empty);
    column->addWidget(stack_, 1);

    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The normalized text is kept, since later rebuilds with other causes must apply the same
        // filter.
        search_text_ = velmo::library::normalize_search(kit::to_utf8(text));
        rebuild();
    });
    connect(header_button_, &QPushButton::clicked, this, &LibraryPanel::on_header_button);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        // A click on a folder header finds no row and does nothing.
        if (const auto* row = model_->row_at(index.row())) emit insert_sql(q(row->sql));
    });
    // Only the rows in view are built; scrolling and resizing build the rows that come into it.
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { place_visible_rows(); });
    // Resizing or showing the viewport changes which rows are in view without necessarily moving
    // the scroll bar, so eventFilter covers those cases.
    list_->viewport()->installEventFilter(this);
    connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        const auto index = list_->indexAt(at);
        if (auto* menu = row_menu(index.row(), this))
            menu->popup(list_->viewport()->mapToGlobal(at));
    });
    if (library_)
        connect(library_, &query_library::QueryLibrary::changed, this, &LibraryPanel::rebuild);
    // Colors are baked into the empty page's style sheet and icon, so a repaint alone would not
    // update them.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] { rebuild(); });
    // Row texts, hints and headers are looked up as they are drawn; the placeholder stays.
    kit::follow_language(this, [this] { rebuild(); });
}

workspace::LibraryMode LibraryPanel::mode() const {
    return kind_ == LibraryKind::History ? workspace::LibraryMode::History
                                         : workspace::LibraryMode::Favorites;
}

void LibraryPanel::set_current_connection(const std::string& connection_id) {
    // Only the Favorites panel filters by connection; history lists every connection's runs.
    if (kind_ != LibraryKind::Favorites) return;
    connection_id_ = connection_id;
    rebuild();
}

bool LibraryPanel::set_connection_names(const std::map<std::string, std::string>& names) {
    // Unchanged names return early, which spares replacing all the row widgets. The result tells
    // the caller whether anything changed.
    if (names == connection_names_) return false;
    connection_names_ = names;
    rebuild();
    return true;
}

bool LibraryPanel::showing_list() const {
    return stack_->currentWidget() == list_;
}

// Computes rows and items from scratch, replaces the model's content and then shows either the
// list or the empty page. Without a library both vectors stay empty and the empty page shows the
// loading text.
void LibraryPanel::rebuild() {
    std::vector<LibraryRow> rows;
    std::vector<PanelItem> items;
    if (library_) {
        if (kind_ == LibraryKind::History) {
            rows = velmo::library::history_rows(library_->history(), connection_names_,
                                                search_text_, velmo::library::now_seconds());
            for (std::size_t i = 0; i < rows.size(); ++i) items.push_back({false, std::nullopt, i});
        } else {
            rows =
                velmo::library::favorite_rows(library_->favorites(), connection_id_, search_text_);
            const bool headers = velmo::library::shows_folder_headers(rows);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                // A header goes in wherever the folder differs from the previous row's. Rows in
                // folders A, A, B become header A, row 0, row 1, header B, row 2. This relies on
                // rows of one folder being adjacent; a folder split in two would get two headers.
                if (headers && (i == 0 || rows[i].folder != rows[i - 1].folder)) {
                    items.push_back({true, rows[i].folder, i});
                }
                items.push_back({false, std::nullopt, i});
            }
        }
    }
    // Must come before the model is replaced: the positions belong to the old items, and after the
    // reset the view no longer hands out the old widgets.
    for (const int position : placed_) retire(list_->indexWidget(model_->index(position)));
    model_->set(std::move(rows), std::move(items));
    placed_.clear();
    if (model_->rowCount() > 0) {
        stack_->setCurrentWidget(list_);
        // Set before placing, because place_visible_rows returns early while the list is hidden;
        // the flag then stays up for the next call.
        relayout_ = true;
        place_visible_rows();
        return;
    }
    // Page 1 is the empty page, added after the list in the constructor.
    stack_->setCurrentIndex(1);
    const bool loaded = library_ && library_->loaded();
    QString hint;
    // A search without matches takes precedence over the general hints, so the user is not told
    // the library is empty when only the filter excludes everything.
    if (!search_text_.empty()) {
        hint = kit::tr("shell.library_panel.no_matching_library_items");
    } else if (kind_ == LibraryKind::History) {
        hint = kit::tr("shell.library_panel.executed_statements_hint");
    } else {
        hint = kit::tr("shell.library_panel.no_favorites_hint");
    }
    // Until the library has loaded, no hint is shown, since an empty list does not yet mean there
    // is nothing in it.
    empty_text_->setText(loaded ? hint : kit::tr("shell.library_panel.loading_library_items"));
    empty_text_->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                                   .arg(kit::css_color(theme("muted.foreground")))
                                   .arg(kit::rem_px(0.875)));
    empty_icon_->setVisible(loaded);
    empty_icon_->setPixmap(
        kit::icon_pixmap(kind_ == LibraryKind::History ? "icons/clock.svg" : "icons/star.svg",
                         theme("muted.foreground"), 24));
}

bool LibraryPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        // Cell sizes and positions depend on the viewport, so the next placement has to lay the
        // items out again.
        relayout_ = true;
        // The filter runs before the viewport handles the event itself, so placement is posted
        // instead of done here.
        kit::post_to(this, [this] { place_visible_rows(); });
    }
    // The event is only observed; the base class decides whether it goes on to the viewport.
    return workspace::LibraryPane::eventFilter(watched, event);
}

// Gives each row in view a widget and takes widgets from rows that left it, so their number
// follows the viewport's height and not the length of the list. Rows that stay in view keep
// theirs, which makes repeated calls cheap while scrolling.
void LibraryPanel::place_visible_rows() {
    const int count = model_->rowCount();
    if (count == 0 || !list_->isVisible()) return;
    // The view lays its items out later on its own; which rows are in view is known only after.
    if (std::exchange(relayout_, false)) list_->doItemsLayout();
    const QRect view = list_->viewport()->rect();
    const QModelIndex top = list_->indexAt(QPoint(view.center().x(), view.top()));
    const int first = top.isValid() ? top.row() : 0;
    int last = first;
    // Counts a partly visible row as in view. For an unscrolled history in a 100 px viewport, rows
    // start at 0, 46, 92 and 138 and the bottom is 99, so the last one is row 2.
    while (last + 1 < count && list_->visualRect(model_->index(last + 1)).top() <= view.bottom())
        ++last;
    // Rows that left the view give their widgets up.
    for (auto it = placed_.begin(); it != placed_.end();) {
        if (*it < first || *it > last) {
            // Retire first: once the index widget is set to null, the view can no longer be asked
            // for it.
            retire(list_->indexWidget(model_->index(*it)));
            list_->setIndexWidget(model_->index(*it), nullptr);
            it = placed_.erase(it);
        } else {
            ++it;
        }
    }
    QPointer<LibraryPanel> self(this);
    for (int position = first; position <= last; ++position) {
        const auto* row = model_->row_at(position);
        // Headers are left to the delegate, and rows that already have a widget keep it.
        if (!row || placed_.contains(position)) continue;
        const auto& item = model_->items()[static_cast<std::size_t>(position)];
        // The SQL is captured by value because a rebuild replaces the row it came from. The menu
        // callback keeps only the position, which row_menu looks up when called; a rebuild retires
        // the widget along with its position.
        auto* widget = new LibraryRowWidget(
            *row, kind_, item.row,
            [self, sql = q(row->sql)] {
                if (self) emit self->insert_sql(sql);
            },
            [self, position](QPoint at) {
                if (!self) return;
                if (auto* menu = self->row_menu(position, self)) menu->popup(at);
            });
        list_->setIndexWidget(model_->index(position), widget);
        placed_.insert(position);
    }
}

// Takes an index into the rows, not an item position. Gives null when that row has no widget, as
// when it is scrolled out of view, so the result must be checked.
QWidget* LibraryPanel::row_widget(std::size_t index) const {
    return list_->findChild<QWidget*>(QStringLiteral("library-row-%1").arg(index));
}

void LibraryPanel::on_header_button() {
    if (!library_) return;
    if (kind_ == LibraryKind::History) {
        // Nothing is redrawn here; the list follows through the library's changed signal.
        library_->clear_history();
        return;
    }
    velmo::library::FavoriteDraft draft;
    draft.connection_id = connection_id_;
    // No id means a new favorite, starting with the panel's current connection.
    favorite_form::open(library_, draft, std::nullopt, false, window());
}

// Builds the menu for an item position without showing it; the caller pops it up. Gives null for a
// header or for -1, which is what indexAt yields below the last row. History gets insert and copy,
// favorites also edit and delete.
QMenu* LibraryPanel::row_menu(int position, QWidget* parent) {
    const auto* row = model_->row_at(position);
    if (!row) return nullptr;
    auto* menu = new QMenu(parent);
    menu->setObjectName("library-row-menu");
    // popup returns at once, so the menu has to delete itself when closed; otherwise each one
    // would stay until its parent goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Copies are taken because a rebuild while the menu is open would leave the row pointer
    // dangling.
    const QString sql = q(row->sql);
    const std::string id = row->id;
    const std::string title = row->title;
    QPointer<LibraryPanel> self(this);
    auto* insert =
        menu->addAction(kit::plain_label(kit::tr("shell.library_panel.insert_into_editor")));
    connect(insert, &QAction::triggered, this, [self, sql] {
        if (self) emit self->insert_sql(sql);
    });
    auto* copy = menu->addAction(kit::icon("icons/copy.svg", theme("foreground")),
                                 kit::plain_label(kit::tr("shell.library_panel.copy_sql")));
    QPointer<QWidget> window = this->window();
    connect(copy, &QAction::triggered, menu, [sql, window] {
        kit::copy_with_notice(kit::to_utf8(sql), QStringLiteral("SQL"), window);
    });
    if (kind_ == LibraryKind::History) return menu;
    menu->addSeparator();
    auto* edit = menu->addAction(kit::icon("icons/pencil.svg", theme("foreground")),
                                 kit::plain_label(kit::tr("shell.library_panel.edit")));
    connect(edit, &QAction::triggered, this, [self, id] {
        if (self) self->edit_favorite(id);
    });
    auto* remove = add_danger_action(menu, kit::tr("shell.library_panel.delete_favorite_menu"),
                                     QStringLiteral("icons/trash.svg"));
    remove->setObjectName("library-row-delete");
    // The title goes along only for the question's wording; deletion itself works by id.
    connect(remove, &QAction::triggered, this, [self, id, title] {
        if (self) self->confirm_delete_favorite(id, title);
    });
    return menu;
}

// Finds the favorite again by id, since the list may have changed while the menu was open. If it
// is gone, no form opens.
void LibraryPanel::edit_favorite(const std::string& id) {
    if (!library_) return;
    for (const auto& favorite : library_->favorites()) {
        if (favorite.id != id) continue;
        velmo::library::FavoriteDraft draft{
            favorite.name, favorite.sql, favorite.keyword.value_or(""),
            favorite.folder.value_or(""),
            favorite.connection_id ? favorite.connection_id : connection_id_};
        favorite_form::open(library_, draft, favorite.id, !favorite.connection_id.has_value(),
                            window());
        return;
    }
}

void LibraryPanel::confirm_delete_favorite(const std::string& id, const std::string& name) {
    // The dialog may outlive the library, so the callback holds a guarded pointer and skips the
    // deletion if the library is gone.
    QPointer<query_library::QueryLibrary> library = library_;
    auto* dialog = danger_dialog::confirm(
        window(), kit::tr("shell.library_panel.confirm_delete_favorite", {{"name", name}}),
        kit::tr("shell.library_panel.delete"), std::monostate{}, [library, id](QWidget*) {
            if (library) library->delete_favorite(id);
            return true;
        });
    dialog->setObjectName("delete-favorite-dialog");
}

}  // namespace velmo::ui::library_panel

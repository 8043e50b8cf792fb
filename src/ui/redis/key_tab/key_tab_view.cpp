// The parts of a key tab and how they follow its state.

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/content/editing/pending_bar.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/lazy_text_editor.h"
#include "ui/kit/text.h"
#include "ui/redis/key_tab/collection_page.h"
#include "ui/redis/key_tab/key_header.h"
#include "ui/redis/key_tab/key_tab.h"
#include "ui/redis/key_tab/part_widgets.h"
#include "ui/redis/key_tab/value_pages.h"

namespace velmo::ui::redis::key_tab {

// Creates the parts once and wires their callbacks to the tab's actions. The parts don't change
// the tab's state themselves: they call back, the action updates the model or the tab's fields,
// and `render()` pushes the result out again. The order matters where a later part needs an
// earlier one, as the model needs the grid.
void KeyTab::build(const tabs::KeyTabArgs& args) {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    header_ = new KeyHeader({
                                .rename = [this] { start_rename(); },
                                .copy_name = [this] { copy_key_name(); },
                                .delete_key = [this] { delete_key(); },
                                .refresh = [this] { refresh(); },
                                .edit_ttl = [this] { start_ttl_edit(); },
                                .rename_entered = [this] { rename_entered(); },
                                .ttl_entered = [this] { ttl_entered(); },
                                .refresh_after_commit_error =
                                    [this] {
                                        // The steps sit inside `guarded`, so a user who declines
                                        // to discard staged edits keeps the error notice as well.
                                        // The snapshot has to be taken before the load, while the
                                        // rows, selection and scroll position it records are still
                                        // there.
                                        guarded([this] {
                                            model_->clear_commit_error();
                                            take_snapshot();
                                            load_details();
                                        });
                                    },
                            },
                            this);
    name_input_ = header_->name_input();
    ttl_input_ = header_->ttl_input();
    // `eventFilter` recognises the inputs by comparing pointers. An input without the filter
    // installed would lose its handling of Escape and of lost focus.
    for (auto* input : {name_input_, ttl_input_}) input->installEventFilter(this);
    root->addWidget(header_);

    content_ = new QStackedWidget(this);
    root->addWidget(content_, 1);
    status_page_ = new StatusPage([this] { refresh(); }, content_);
    content_->addWidget(status_page_);
    string_page_ =
        new StringPage({
                           .set_mode = [this](ValueViewMode mode) { set_string_mode(mode); },
                           .edited = [this] { apply_string_editor(); },
                           .format = [this] { format_json_value(); },
                       },
                       content_);
    string_editor_ = string_page_->editor();
    content_->addWidget(string_page_);

    // Collections: the list beside the detail pane.
    split_ = new QSplitter(Qt::Horizontal, content_);
    split_->setObjectName("redis-key-split");
    collection_ = new CollectionPage(
        {
            .apply_filter = [this] { apply_filter(); },
            .set_order = [this](bool descending) { set_zset_order(descending); },
            .set_stream_view = [this](bool groups) { set_stream_view(groups); },
            .turn_page = [this](bool forward) { turn_page(forward); },
            .add_row = [this](bool head) { add_pending_row(head); },
            .toggle_row_deletion = [this] { toggle_row_deletion(); },
            .load_more = [this] { load_more(); },
            .selection_changed =
                [this] {
                    // Rendering may move the selection itself. Without the flag that would be
                    // taken for a user's choice and change the detail row in the middle of a
                    // render.
                    if (!rendering_) select_detail_row(selected_row());
                },
            .edit_cell = [this](int row, int column) { begin_cell_edit(row, column); },
            .columns_resized =
                [this] {
                    // Only a drag by the user counts as a choice of widths. Sections resized by
                    // code, or while the pointer is elsewhere, must not be stored, or automatic
                    // widths would be kept as if the user had set them.
                    if (rendering_ || !table_->horizontalHeader()->underMouse()) return;
                    std::vector<int> widths;
                    for (int i = 0; i < grid_->columnCount(); ++i)
                        widths.push_back(table_->columnWidth(i));
                    grid_->keep_column_widths(widths);
                },
            .grid_scrolled = [this] { place_cell_editor(); },
            .cell_entered =
                [this] {
                    apply_cell_editor();
                    // `editing_cell_` still being set means the edit was not taken and the editor
                    // stays open, so the focus must stay in it too.
                    if (!editing_cell_) table_->setFocus();
                },
            .cell_typed =
                [this] {
                    keep_edited_row_in_view();
                    // Each keystroke renders because the pending bar counts open editors besides
                    // staged edits.
                    render();
                },
        },
        split_);
    filter_input_ = collection_->filter_input();
    table_ = collection_->table();
    grid_ = collection_->model();
    // The model works on the grid owned by the collection page, so it can't be made earlier. The
    // callbacks above use `model_` when they run, not when they are created, and so must not fire
    // before this line.
    model_ =
        std::make_unique<KeyModel>(args.driver, args.database, args.key, args.read_only, grid_);
    cell_input_ = collection_->cell_input();
    cell_input_->installEventFilter(this);
    detail_pane_ =
        new DetailPane({
                           .set_mode = [this](ValueViewMode mode) { set_detail_mode(mode); },
                           .edited = [this] { render(); },
                           .restore =
                               [this] {
                                   // Puts the remembered text back into the editor only; nothing
                                   // is staged or unstaged here. Without a remembered text the
                                   // call does nothing.
                                   if (!restore_text_) return;
                                   detail_editor_->set_text(q(restore_text_->second));
                                   render();
                               },
                           .save = [this] { apply_detail_editor(); },
                       },
                       split_);
    detail_editor_ = detail_pane_->editor();
    detail_editor_->editor()->installEventFilter(this);
    split_->addWidget(collection_);
    split_->addWidget(detail_pane_);
    // Extra width goes to the list, since the detail pane keeps the default stretch of 0. The
    // sizes below act as proportions: 600 to 380 gives the list about 61 percent at first.
    split_->setStretchFactor(0, 1);
    split_->setSizes({600, 380});
    content_->addWidget(split_);

    pending_bar_ = new content::editing::PendingBarWidget(this);
    root->addWidget(pending_bar_);
    // What the state decides (chips, counts, notices, a staged row's position) is drawn again in
    // the new language.
    kit::follow_language(this, [this, built = false]() mutable {
        // The first run draws the finished tab; later runs come from a language change and also
        // have to renew texts held in the grid's rows. This must stay at the end of `build`, as
        // `render()` uses every part, the pending bar included.
        if (!built) {
            built = true;
            render();
            return;
        }
        sync_grid_rows();
    });
}

// Handles the keys and focus changes of the four watched inputs. Returning true swallows an event;
// the FocusOut branches fall through to the base class, so the widget still gets its own focus
// handling.
bool KeyTab::eventFilter(QObject* watched, QEvent* event) {
    // Tab applies the cell's edit and moves the editor on. Left to the grid, it would move only
    // the grid's current cell, and what is typed next would land in the cell being left.
    if (event->type() == QEvent::KeyPress && watched == cell_input_ && editing_cell_) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            // The position is copied first, because applying the edit may clear `editing_cell_`.
            // From row 2, column 1, Tab looks for the next editable cell with step 1 and Shift+Tab
            // with step -1.
            const auto [row, column] = *editing_cell_;
            apply_cell_editor();
            if (!editing_cell_) {
                table_->setFocus();
                edit_next_cell(row, column, key == Qt::Key_Tab ? 1 : -1);
            }
            // The key is swallowed even when the edit was not taken; otherwise Qt would move the
            // focus out of the editor that is still open.
            return true;
        }
    }
    // The value panel stages its text on the secondary Enter and when it loses the focus; a plain
    // Enter breaks the line.
    if (detail_editor_ && watched == detail_editor_->editor()) {
        // Not while the panel is refilled: its editor hands the focus back to the view then.
        if (event->type() == QEvent::FocusOut && detail_editor_->editing()) apply_detail_editor();
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                key->modifiers() & Qt::ControlModifier) {
                apply_detail_editor();
                return true;
            }
        }
    }
    // Escape cancels. The editing state is ended before the focus moves, because moving it sends a
    // FocusOut through this same filter: with the state still set, a cell's typed text would be
    // applied instead of dropped.
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (watched == name_input_ && renaming_) {
            renaming_ = false;
            setFocus();
            render();
            return true;
        }
        if (watched == ttl_input_ && editing_ttl_) {
            editing_ttl_ = false;
            setFocus();
            render();
            return true;
        }
        if (watched == cell_input_ && editing_cell_) {
            close_cell_editor();
            table_->setFocus();
            render();
            return true;
        }
    }
    if (event->type() == QEvent::FocusOut) {
        // Leaving the name or expiry input cancels it, unlike a cell, whose text is applied. A
        // rename already running is exempt, so its input stays until the result arrives.
        if (watched == name_input_ && renaming_ && !rename_running_) {
            renaming_ = false;
            render();
        } else if (watched == ttl_input_ && editing_ttl_) {
            editing_ttl_ = false;
            render();
        } else if (watched == cell_input_ && editing_cell_) {
            // Delete on the edited row ends the edit itself, dropping what was typed.
            const bool deleting_row =
                QApplication::focusWidget() == collection_->delete_row_button() &&
                selected_row() == editing_cell_->first;
            if (!deleting_row) apply_cell_editor();
        }
    }
    return tabs::KeyTabView::eventFilter(watched, event);
}

// Lends pointers into the model rather than copies, so the view is meant to be used at once and
// not kept past the next change of state. `details` is null until the details are loaded.
HeaderView KeyTab::header_view() const {
    const auto& details = model_->details();
    return {
        .key = &model_->key(),
        .details = details ? &*details : nullptr,
        .read_only = model_->read_only(),
        .renaming = renaming_,
        .rename_running = rename_running_,
        .editing_ttl = editing_ttl_,
        .ttl = ttl_text(),
        .error_notice = &model_->error_notice(),
        .commit_error = &model_->commit_error(),
    };
}

void KeyTab::render_header() {
    header_->render(header_view());
}

// Passes only whether detail bytes are present, not the bytes themselves; the row and mode are the
// tab's, and the model works out the rest.
DetailView KeyTab::detail_view() const {
    return model_->detail_view(detail_row_, detail_bytes_.has_value(), detail_mode_);
}

// The pages not shown take no part in the tab's minimum size: the collection toolbar, with all
// its buttons, would otherwise hold a string key's window wider than the screen.
void KeyTab::show_content(QWidget* page) {
    for (int i = 0; i < content_->count(); ++i) {
        auto* w = content_->widget(i);
        w->setSizePolicy(w == page ? QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred)
                                   : QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored));
    }
    content_->setCurrentWidget(page);
}

// Brings every part in line with the current state and may be called after any change. A nested
// call returns at once and is not repeated later, so state must be changed before rendering, not
// during it. The flag also silences the grid's selection and resize callbacks, and an early return
// added below would leave it set and stop all later renders.
void KeyTab::render() {
    if (rendering_) return;
    rendering_ = true;
    using Kind = ValueState::Kind;
    render_header();
    const auto& value = model_->value();
    switch (model_->status()) {
        case KeyStatus::Loading:
            status_page_->render("icons/loader.svg", kit::tr("redis.key_tab.loading_key_value"),
                                 false);
            show_content(status_page_);
            break;
        case KeyStatus::Missing:
            status_page_->render("icons/inbox.svg", kit::tr("redis.key_tab.key_missing_or_expired"),
                                 true);
            show_content(status_page_);
            break;
        case KeyStatus::Failed:
            status_page_->render("icons/triangle-alert.svg", q(model_->failed_text()), true);
            show_content(status_page_);
            break;
        case KeyStatus::Loaded:
            if (value.kind == Kind::String) {
                show_content(string_page_);
                string_page_->render(string_view(value, edit_refusal()));
            } else if (value.kind == Kind::None || value.kind == Kind::Unsupported) {
                const auto& details = model_->details();
                status_page_->render(
                    "icons/inbox.svg",
                    value.kind == Kind::None
                        ? QString()
                        : kit::tr("redis.key_tab.unsupported_view_type_value",
                                  {{"label",
                                    details ? details->key_type.server_name() : std::string()}}),
                    false);
                show_content(status_page_);
            } else {
                show_content(split_);
                // The toolbar follows the grid's selection, while the detail pane follows
                // `detail_row_`, which is kept separately.
                collection_->render(model_->toolbar_view(selected_row()));
                detail_pane_->render(detail_view());
            }
            break;
    }
    // The pending-changes bar.
    const auto count = model_->staged().count() + open_editor_count();
    const bool committing = model_->committing();
    // A running commit keeps the bar up even at a count of 0, so its progress stays visible.
    if (count > 0 || committing) {
        auto bar =
            content::editing::uncommitted_summary("redis", count)
                .busy(committing, lib::i18n::translate("redis.key_tab.redis_committing_state"))
                .with_disabled_reason(model_->key_op_refusal().transform(
                    [](const std::string& key) { return lib::i18n::translate(key); }))
                .with_discard([this] { discard(); })
                .with_commit([this] { commit(); });
        pending_bar_->show_bar(std::move(bar));
    } else {
        pending_bar_->show_bar(std::nullopt);
    }
    // An expiry edit asked for before the details arrived waits here for the first render that has
    // them. It is cleared before being scheduled, so later renders don't start it twice, and the
    // zero timer runs it after this render has ended, when its own call to `render()` is no longer
    // dropped. The timer is bound to the tab and does nothing if the tab is gone.
    if (pending_action_ == key_browser::KeyAction::SetExpiration && model_->details()) {
        pending_action_.reset();
        QTimer::singleShot(0, this, [this] { start_ttl_edit(); });
    }
    rendering_ = false;
}

void install_key_tab() {
    // Registers a maker, so code that opens tabs needs only the `KeyTabView` interface. The tab is
    // created without a parent, and the caller has to take ownership of it.
    tabs::tab_views().key_tab = [](const tabs::KeyTabArgs& args) -> tabs::KeyTabView* {
        return new KeyTab(args);
    };
}

}  // namespace velmo::ui::redis::key_tab

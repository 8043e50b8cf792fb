#pragma once

// A key tab: one key of one database, shown by its type (a string as Text, JSON or Hex; a hash,
// set, sorted set, list or stream in a paged grid beside a detail pane), with a header of chips.
// Edits are staged and committed as one guarded MULTI/EXEC after the user has read the commands;
// rename, expiry and deletion of the key run at once. What is loaded and staged, and what may be
// done, is the `KeyModel`'s; the tab holds the editors, the selection and the dialogs.

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/redis/edits/staged_edits.h"
#include "ui/redis/key_tab/key_grid.h"
#include "ui/redis/key_tab/key_model.h"
#include "ui/redis/key_tab/key_state.h"
#include "ui/redis/key_tab/value_text.h"
#include "ui/redis/tab_views.h"

class QLineEdit;
class QSplitter;
class QStackedWidget;
class QTableView;
class QTimer;

namespace velmo::ui::content::editing {
class PendingBarWidget;
}
namespace velmo::ui::kit {
class LazyTextEditor;
enum class ToastKind : std::uint8_t;
}  // namespace velmo::ui::kit

namespace velmo::ui::redis::key_tab {

class CollectionPage;
class DetailPane;
class KeyHeader;
class StatusPage;
class StringPage;

class KeyTab : public tabs::KeyTabView {
    Q_OBJECT

  public:
    explicit KeyTab(const tabs::KeyTabArgs& args, QWidget* parent = nullptr);
    ~KeyTab() override;

    // KeyTabView
    std::size_t staged_edit_count() const override { return model_->staged().count(); }
    std::size_t open_editor_count() const override;
    void apply_open_editors() override;
    void reload() override;
    void set_read_only(bool read_only) override;
    void start_action(key_browser::KeyAction action) override;
    void commit() override;
    void discard() override;
    std::optional<db::redis::KeyType> key_type() const override;

    // State, for the views and tests.
    const KeyModel& model() const { return *model_; }
    const std::string& key() const { return model_->key(); }
    KeyStatus status() const { return model_->status(); }
    const ValueState& value_state() const { return model_->value(); }
    const StagedKeyEdits& staged() const { return model_->staged(); }
    const std::optional<db::redis::KeyDetails>& details() const { return model_->details(); }
    const std::optional<std::string>& commit_error() const { return model_->commit_error(); }
    bool page_in_flight() const { return model_->page_in_flight(); }
    // The details or a page of the current load are still on their way.
    bool loading() const { return model_->loading(); }
    bool committing() const { return model_->committing(); }
    KeyGridModel* grid_model() const { return grid_; }
    QTableView* grid_view() const { return table_; }
    std::optional<CollectionKind> collection_kind() const { return model_->collection_kind(); }
    std::optional<std::string> edit_refusal() const { return model_->edit_refusal(); }
    QString ttl_text() const { return model_->ttl_text(); }

    // Actions.
    void load_details();
    void refresh() override;
    void load_more();
    void turn_page(bool forward);
    void set_zset_order(bool descending);
    void apply_filter();
    void set_stream_view(bool groups);
    void add_pending_row(bool head);
    void toggle_row_deletion();
    void begin_cell_edit(int row, int column);
    std::optional<std::string> commit_cell_edit(int row, int column, const std::string& bytes);
    void select_detail_row(std::optional<int> row);
    void set_detail_mode(ValueViewMode mode);
    void apply_detail_editor();
    void start_rename();
    void start_ttl_edit();
    void delete_key();
    void copy_key_name();
    void set_string_mode(ValueViewMode mode);
    // Indents the string editor's JSON object or array; warns when it holds neither.
    void format_json_value();
    // The staged stream entry at `index`, or a new one.
    void open_stream_entry_dialog(std::optional<std::size_t> index);
    void stage_new_row(PendingNewRow row, std::optional<std::size_t> index);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void details_loaded(KeyModel::DetailsOutcome outcome);
    void load_next_page();
    void page_loaded(KeyModel::PageOutcome page);
    void start_over();
    void set_rows(std::vector<KeyRow> rows, bool append);
    // The grid's widths at the current text size; the ones the user dragged are kept.
    void apply_column_widths();
    void sync_grid_rows();
    void reopen_detail();
    void take_snapshot();
    void apply_snapshot();
    // Runs `action` at once without staged edits, else after the discard question.
    void guarded(std::function<void()> action);
    void discard_staged_edits();
    void apply_cell_editor();
    void open_cell_editor(int row, int column, const std::string& text);
    void close_cell_editor();
    // Opens the editor on the editable cell `step` places on from (row, column), if any.
    void edit_next_cell(int row, int column, int step);
    void place_cell_editor();
    void keep_edited_row_in_view();
    void apply_string_editor();
    std::optional<int> selected_row() const;
    bool detail_may_edit() const { return model_->detail_may_edit(detail_row_, detail_mode_); }
    void run_commit(KeyModel::CommitPlan plan);
    void on_commit_result(KeyModel::CommitResult result);
    void rename_entered();
    void ttl_entered();
    void notify(kit::ToastKind kind, const QString& text);
    void build(const tabs::KeyTabArgs& args);
    void render();
    void render_header();
    HeaderView header_view() const;
    DetailView detail_view() const;
    void show_content(QWidget* page);

    std::unique_ptr<KeyModel> model_;
    std::optional<std::pair<int, int>> editing_cell_;
    bool renaming_ = false;
    bool rename_running_ = false;
    bool editing_ttl_ = false;
    std::optional<key_browser::KeyAction> pending_action_;
    std::optional<int> detail_row_;
    std::optional<std::string> detail_bytes_;
    ValueViewMode detail_mode_ = ValueViewMode::Text;
    std::optional<std::pair<int, std::string>> restore_text_;
    struct Snapshot {
        std::optional<int> detail_row;
        std::optional<int> selected_row;
        std::vector<std::optional<std::string>> identities;
        int vertical = 0;
        int horizontal = 0;
    };
    std::optional<Snapshot> snapshot_;
    bool rendering_ = false;

    // The parts, and the widgets of theirs that the tab's actions work on.
    KeyHeader* header_ = nullptr;
    QStackedWidget* content_ = nullptr;
    StatusPage* status_page_ = nullptr;
    StringPage* string_page_ = nullptr;
    QSplitter* split_ = nullptr;
    CollectionPage* collection_ = nullptr;
    DetailPane* detail_pane_ = nullptr;
    QLineEdit* name_input_ = nullptr;
    QLineEdit* ttl_input_ = nullptr;
    kit::LazyTextEditor* string_editor_ = nullptr;
    QLineEdit* filter_input_ = nullptr;
    QTableView* table_ = nullptr;
    KeyGridModel* grid_ = nullptr;
    QLineEdit* cell_input_ = nullptr;
    kit::LazyTextEditor* detail_editor_ = nullptr;
    content::editing::PendingBarWidget* pending_bar_ = nullptr;
    QTimer* ticker_ = nullptr;
    double widths_scale_ = 1.0;  // the text scale the grid's widths were set at
};

// Installs the key tab maker in the Redis tab set.
void install_key_tab();

}  // namespace velmo::ui::redis::key_tab

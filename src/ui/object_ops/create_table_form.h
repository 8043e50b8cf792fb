#pragma once

// The New Table form: the table name (and comment), the column rows with their type presets and
// key checkboxes, the MySQL-family options or the ClickHouse engine, keys and skip indexes, the
// foreign-key rows (every dialect but ClickHouse) and the SQL preview, which is built again on
// every change while it is open. The values live in the headless model (create_table_model.h);
// the widgets write into it. The database's tables load once in the background on opening, a
// chosen table's columns each time it is chosen. A valid submit hands the plan on and stays open;
// the opener closes it once the table exists.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "storage/connection_enums.h"
#include "storage/driver_opening.h"
#include "ui/kit/background_task.h"
#include "ui/object_ops/create_table_model.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace velmo::ui::kit {
class Button;
class Dialog;
}  // namespace velmo::ui::kit
namespace velmo::ui::statement_dialog {
class StatementPreview;
}

namespace velmo::ui::object_ops {

using CreateTableHandler = std::function<void(create_table_form::CreateTablePlan plan)>;

class CreateTableForm : public QWidget {
    Q_OBJECT

  public:
    struct ColumnWidgets {
        QWidget* row = nullptr;
        QLineEdit* name = nullptr;
        QLineEdit* type = nullptr;
        QWidget* type_cell = nullptr;  // the type and its preset button
        QLineEdit* default_value = nullptr;
        kit::Button* type_preset = nullptr;
        QWidget* pk_badge = nullptr;  // a key icon and "PK"
        QCheckBox* nullable = nullptr;
        QCheckBox* primary = nullptr;  // null on ClickHouse
        QCheckBox* auto_increment = nullptr;
        kit::Button* remove = nullptr;
    };
    struct ForeignKeyWidgets {
        std::uint64_t id = 0;
        QWidget* row = nullptr;
        QComboBox* column = nullptr;
        QComboBox* ref_table = nullptr;
        QComboBox* ref_column = nullptr;
        QComboBox* on_update = nullptr;
        QComboBox* on_delete = nullptr;
        QLabel* warning = nullptr;
        kit::Button* remove = nullptr;
    };
    struct SkipIndexWidgets {
        QWidget* row = nullptr;
        QLineEdit* name = nullptr;
        QLineEdit* expression = nullptr;
        QLineEdit* type = nullptr;
        QLineEdit* granularity = nullptr;
    };

    // Without an opener no tables load: only references to the new table can be completed.
    CreateTableForm(std::string database, std::uint8_t dialect,
                    db::driver::DriverCapabilities capabilities, storage::DriverOpener driver,
                    CreateTableHandler on_submit, QWidget* parent = nullptr);
    ~CreateTableForm() override;

    // The target line: the engine's icon, the connection's name and the database.
    void set_target(storage::DbKind kind, const QString& connection);

    void submit();
    void add_column();
    void insert_column_after(const QLineEdit* name_input);
    void remove_column(std::size_t index);
    void add_foreign_key_row();
    void remove_foreign_key_row(std::uint64_t id);
    void add_skip_index_row();
    void set_preview_expanded(bool expanded);
    void set_foreign_keys_expanded(bool expanded);
    // A referenced table confirmed in a row, as the row's select does it.
    void choose_referenced_table(std::uint64_t id, const std::string& table);

    const create_table_form::CreateTableModel& model() const { return model_; }
    const std::optional<std::string>& error() const { return model_.submit_error; }
    bool preview_expanded() const { return model_.preview_open; }
    bool foreign_keys_expanded() const { return model_.foreign_keys_open; }
    QLineEdit* table_name_input() const { return table_name_; }
    QLineEdit* comment_input() const { return comment_; }
    QLineEdit* engine_input() const { return engine_; }
    QLineEdit* collation_input() const { return collation_; }
    QLineEdit* order_by_input() const { return order_by_; }
    QLineEdit* partition_by_input() const { return partition_by_; }
    QLineEdit* primary_key_input() const { return primary_key_; }
    QLineEdit* ttl_input() const { return ttl_; }
    const std::vector<ColumnWidgets>& column_widgets() const { return column_widgets_; }
    const std::vector<ForeignKeyWidgets>& foreign_key_widgets() const { return fk_widgets_; }
    const std::vector<SkipIndexWidgets>& skip_index_widgets() const { return skip_widgets_; }
    statement_dialog::StatementPreview* preview() const { return preview_; }
    QLabel* preview_error() const { return preview_error_; }
    QLabel* footer_left() const { return footer_left_; }
    QLabel* footer_key() const { return footer_key_; }
    QLabel* tables_error_label() const { return tables_error_; }
    QLabel* column_count_label() const { return column_count_; }
    QWidget* foreign_key_card() const { return fk_card_; }
    kit::Button* submit_button() const { return submit_; }

  signals:
    // After every change the form shows (a load arrived, a row came or went, a submit failed).
    void refreshed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build_layout();
    QWidget* build_columns_card();
    QWidget* build_foreign_key_card();
    QWidget* build_clickhouse_cards();
    void insert_column_widgets(std::size_t index);
    static void name_column_row(const ColumnWidgets& w, std::size_t index);
    void insert_foreign_key_widgets(std::uint64_t id);
    std::optional<std::size_t> column_index(const QObject* widget) const;
    void sync_column(std::size_t index);
    // A row's remove button shows while the pointer is over the row or the focus is inside it.
    void show_remove_button(const ColumnWidgets& w, bool pointer_over);
    void sync_foreign_keys();
    void refresh();
    // Every type cell, and its heading, as wide as the longest type needs, within bounds.
    void fit_type_column();
    void load_referenced_tables();
    void start_column_load(const create_table_form::ColumnLoad& load);
    QLineEdit* bound_input(const QString& initial, const char* placeholder_key,
                           std::string create_table_form::CreateTableModel::*field,
                           const char* object_name);

    create_table_form::CreateTableModel model_;
    storage::DriverOpener driver_;
    CreateTableHandler on_submit_;
    // The plan whose names the server is checking; its answer applies only while the form
    // still makes that plan.
    std::optional<create_table_form::CreateTablePlan> checking_;
    kit::TaskSlot name_check_;

    QVBoxLayout* target_slot_ = nullptr;
    QLineEdit* table_name_ = nullptr;
    QLineEdit* comment_ = nullptr;
    QLineEdit* engine_ = nullptr;
    QLineEdit* collation_ = nullptr;
    QLineEdit* order_by_ = nullptr;
    QLineEdit* partition_by_ = nullptr;
    QLineEdit* primary_key_ = nullptr;
    QLineEdit* ttl_ = nullptr;
    QLabel* column_count_ = nullptr;
    QLabel* footer_key_ = nullptr;
    QVBoxLayout* column_rows_ = nullptr;
    QWidget* type_head_ = nullptr;
    std::vector<ColumnWidgets> column_widgets_;
    QWidget* fk_card_ = nullptr;
    QWidget* fk_body_ = nullptr;
    QLabel* fk_chevron_ = nullptr;
    QVBoxLayout* fk_rows_ = nullptr;
    QLabel* tables_error_ = nullptr;
    std::vector<ForeignKeyWidgets> fk_widgets_;
    QVBoxLayout* skip_rows_ = nullptr;
    std::vector<SkipIndexWidgets> skip_widgets_;
    QLabel* preview_chevron_ = nullptr;
    statement_dialog::StatementPreview* preview_ = nullptr;
    QLabel* preview_error_ = nullptr;
    QLabel* footer_left_ = nullptr;
    QMetaObject::Connection focus_watch_;
    kit::Button* submit_ = nullptr;
};

// 820 pixels wide, titled "New Table"; the form's own footer replaces the dialog's buttons.
kit::Dialog* open_create_table_dialog(QWidget* window, std::uint8_t dialect,
                                      const std::string& database,
                                      db::driver::DriverCapabilities capabilities,
                                      storage::DriverOpener driver, CreateTableHandler handler);

}  // namespace velmo::ui::object_ops

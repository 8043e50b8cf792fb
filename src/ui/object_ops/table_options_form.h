#pragma once

// The table options form of a ClickHouse table: its comment, TTL and SETTINGS (rows read from the
// table keep their names and cannot be removed; added rows can), with the engine and keys shown
// read-only. It runs nothing: "Stage Changes" hands the three values to its opener, which stages
// them in the structure draft or answers the message the form shows.

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/object_ops/table_settings.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace velmo::ui::kit {
class Button;
class Dialog;
class FormFooter;
}  // namespace velmo::ui::kit

namespace velmo::ui::object_ops {

using kit::FormFooter;

// (comment, TTL, settings) → none on success, else the message to show.
using TableOptionsStage = std::function<std::optional<std::string>(
    const std::string& comment, const std::string& ttl, const std::string& settings)>;

struct DefinitionItem {
    QString label;
    QString value;
};

class TableOptionsForm : public QWidget {
    Q_OBJECT

  public:
    struct RowWidgets {
        QWidget* row = nullptr;
        QLineEdit* name = nullptr;
        QLineEdit* value = nullptr;
        QPushButton* remove = nullptr;  // none for an existing setting
        bool existing = false;
    };

    TableOptionsForm(const QString& title, const QString& engine, const std::string& comment,
                     const std::string& ttl, const std::string& settings,
                     const std::vector<DefinitionItem>& definition, TableOptionsStage on_stage,
                     QWidget* parent = nullptr);

    // A new row; the focus goes to its value when named, else to its name.
    void add_setting(const QString& name);
    void remove_setting(std::size_t index);
    void stage();
    table_forms::OptionValues current_values() const;
    std::size_t change_count() const;

    QLineEdit* comment_input() const { return comment_; }
    QLineEdit* ttl_input() const { return ttl_; }
    const std::vector<RowWidgets>& rows() const { return rows_; }
    FormFooter* footer() const { return footer_; }
    kit::Button* add_setting_button() const { return add_setting_; }
    const std::optional<QString>& error() const { return error_; }

  private:
    void push_setting_row(const QString& name, const QString& value, bool existing);
    std::vector<table_forms::SettingRow> setting_rows() const;
    void refresh();

    TableOptionsStage on_stage_;
    QLineEdit* comment_ = nullptr;
    QLineEdit* ttl_ = nullptr;
    QVBoxLayout* rows_layout_ = nullptr;
    std::vector<RowWidgets> rows_;
    kit::Button* add_setting_ = nullptr;
    FormFooter* footer_ = nullptr;
    table_forms::OptionValues initial_;
    std::optional<QString> error_;
};

// "Table Options", 640 pixels wide.
kit::Dialog* open_table_options_dialog(QWidget* window, TableOptionsForm* form);

}  // namespace velmo::ui::object_ops

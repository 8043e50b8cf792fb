#pragma once

// The New Skip Index form of a ClickHouse table: name, expression, type (with its presets) and
// granularity. Its OK builds the ALTER TABLE that adds the index and hands the text to its
// opener, which previews and runs it; a refusal stays in the footer.

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

class QLineEdit;

namespace velmo::ui::kit {
class Dialog;
class FormFooter;
}  // namespace velmo::ui::kit

namespace velmo::ui::object_ops {

using kit::FormFooter;

class SkipIndexForm : public QWidget {
    Q_OBJECT

  public:
    SkipIndexForm(std::string database, std::string table,
                  std::function<void(std::string statement)> on_submit, QWidget* parent = nullptr);

    void submit();
    QLineEdit* name_input() const { return name_; }
    QLineEdit* expression_input() const { return expression_; }
    QLineEdit* type_input() const { return type_; }
    QLineEdit* granularity_input() const { return granularity_; }
    FormFooter* footer() const { return footer_; }
    const std::optional<QString>& error() const { return error_; }

  private:
    std::string database_;
    std::string table_;
    std::function<void(std::string)> on_submit_;
    QLineEdit* name_ = nullptr;
    QLineEdit* expression_ = nullptr;
    QLineEdit* type_ = nullptr;
    QLineEdit* granularity_ = nullptr;
    FormFooter* footer_ = nullptr;
    std::optional<QString> error_;
};

// "New Skip Index", 640 pixels wide.
kit::Dialog* open_skip_index_dialog(QWidget* window, SkipIndexForm* form);

}  // namespace velmo::ui::object_ops

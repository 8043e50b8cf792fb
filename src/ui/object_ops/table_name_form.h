#pragma once

// The rename and copy form: the new name (the current one, or "<name>_copy" for a copy), the
// Copy Data choice of a copy, and the footer with its error line. Submitting checks the name and
// hands the statements on; a copy first asks the driver for its statements, and a rename has it
// check the new name, in the background.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ui/kit/background_task.h"
#include "ui/object_ops/form_models.h"
#include "ui/object_ops/operation_jobs.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace velmo::ui::kit {
class Dialog;
class FormFooter;
}  // namespace velmo::ui::kit

namespace velmo::ui::object_ops {

using kit::FormFooter;

// What the form hands on: the statements, the new name, and for a copy that name again (a copy
// runs as one copy that undoes itself when the rows fail).
using TableStatementHandler =
    std::function<void(RenameStatements statements, std::optional<std::string> copy_of)>;

class TableNameForm : public QWidget {
    Q_OBJECT

  public:
    TableNameForm(std::uint8_t mode, std::string schema, std::uint8_t dialect, std::string current,
                  TableStatementHandler handler, DriverOpener opener, QWidget* parent = nullptr);

    void submit();
    bool busy() const { return checking_.has_value(); }
    QLineEdit* input() const { return input_; }
    QCheckBox* copy_data() const { return copy_data_; }
    QLabel* error() const;

  private:
    void set_error(const QString& text);

    std::uint8_t mode_;
    std::string schema_;
    std::uint8_t dialect_;
    std::string current_;
    TableStatementHandler handler_;
    DriverOpener opener_;
    // What the server is asked about: the typed text and, for a copy, Copy Data. Its answer
    // applies only while the form still holds them.
    struct Asked {
        std::string text;
        bool rows = false;
        friend bool operator==(const Asked&, const Asked&) = default;
    };
    Asked asked_now() const;
    std::optional<Asked> checking_;
    kit::TaskSlot check_;
    QLineEdit* input_ = nullptr;
    QCheckBox* copy_data_ = nullptr;
    FormFooter* footer_ = nullptr;
};

// The title is asked for again at every change of the language.
kit::Dialog* open_table_name_dialog(QWidget* window, std::function<QString()> title,
                                    std::uint8_t mode, const std::string& schema,
                                    std::uint8_t dialect, const std::string& current,
                                    TableStatementHandler handler, DriverOpener opener);

}  // namespace velmo::ui::object_ops

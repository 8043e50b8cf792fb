#pragma once

// The New Table form: the table's name and a grid of columns (name, type, not null, primary key)
// with rows to add and remove. A valid form hands its statements on and stays open; the run
// closes it once the table exists.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/driver/sql_with_params.h"
#include "ui/object_ops/create_table_model.h"

class QLabel;
class QLineEdit;
class QTableWidget;

namespace velmo::ui::kit {
class Dialog;
}

namespace velmo::ui::object_ops {

using CreateTableHandler =
    std::function<void(std::vector<db::driver::SqlWithParams> statements, std::string table)>;

class CreateTableForm : public QWidget {
    Q_OBJECT

  public:
    CreateTableForm(std::uint8_t dialect, std::string schema, CreateTableHandler handler,
                    QWidget* parent = nullptr);

    void submit();
    void add_column(const NewColumn& column);
    std::vector<NewColumn> columns() const;
    QLineEdit* name() const { return name_; }
    QTableWidget* grid() const { return grid_; }
    QLabel* error() const { return error_; }

  private:
    std::uint8_t dialect_;
    std::string schema_;
    CreateTableHandler handler_;
    QLineEdit* name_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QLabel* error_ = nullptr;
};

// 820 pixels wide, titled "New Table".
kit::Dialog* open_create_table_dialog(QWidget* window, std::uint8_t dialect,
                                      const std::string& schema, CreateTableHandler handler);

}  // namespace velmo::ui::object_ops

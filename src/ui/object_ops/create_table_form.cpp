#include "ui/object_ops/create_table_form.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/text.h"
#include "ui/object_ops/form_error.h"

namespace velmo::ui::object_ops {
namespace {

enum Column { Name = 0, Type = 1, NotNull = 2, Primary = 3 };

bool checked(const QTableWidget* grid, int row, int column) {
    const auto* item = grid->item(row, column);
    return item && item->checkState() == Qt::Checked;
}

QString text(const QTableWidget* grid, int row, int column) {
    const auto* item = grid->item(row, column);
    return item ? item->text() : QString();
}

}  // namespace

CreateTableForm::CreateTableForm(std::uint8_t dialect, std::string schema,
                                 CreateTableHandler handler, QWidget* parent)
    : QWidget(parent), dialect_(dialect), schema_(std::move(schema)), handler_(std::move(handler)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* label = new QLabel(kit::tr("query.table_forms.table_name"), this);
    column->addWidget(label);
    name_ = new QLineEdit(this);
    name_->setObjectName("create-table-name");
    name_->setPlaceholderText(kit::tr("query.table_forms.new_table_name_placeholder"));
    column->addWidget(name_);
    grid_ = new QTableWidget(0, 4, this);
    grid_->setObjectName("create-table-columns");
    grid_->setHorizontalHeaderLabels({kit::tr("query.table_forms.column_name"),
                                      kit::tr("query.table_forms.column_type"),
                                      kit::tr("query.table_forms.not_null"),
                                      kit::tr("query.table_forms.primary_key")});
    grid_->horizontalHeader()->setSectionResizeMode(Name, QHeaderView::Stretch);
    grid_->horizontalHeader()->setSectionResizeMode(Type, QHeaderView::Stretch);
    grid_->verticalHeader()->hide();
    grid_->setMinimumHeight(200);
    column->addWidget(grid_);
    auto* buttons = new QHBoxLayout;
    auto* add = new kit::Button(kit::ButtonStyle::Secondary, kit::tr("query.table_forms.add_column"), this);
    add->setObjectName("create-table-add-column");
    auto* remove =
        new kit::Button(kit::ButtonStyle::Secondary, kit::tr("query.table_forms.remove_column"), this);
    remove->setObjectName("create-table-remove-column");
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    column->addLayout(buttons);
    error_ = form_error_label("create-table-error", this);
    column->addWidget(error_);
    connect(add, &QPushButton::clicked, this, [this] { add_column({}); });
    connect(remove, &QPushButton::clicked, this, [this] {
        if (grid_->currentRow() >= 0) grid_->removeRow(grid_->currentRow());
    });
    add_column(first_column(dialect_));
}

void CreateTableForm::add_column(const NewColumn& column) {
    const int row = grid_->rowCount();
    grid_->insertRow(row);
    grid_->setItem(row, Name, new QTableWidgetItem(QString::fromStdString(column.name)));
    grid_->setItem(row, Type, new QTableWidgetItem(QString::fromStdString(column.type)));
    for (const auto& [index, on] : {std::pair{NotNull, column.not_null}, std::pair{Primary, column.primary_key}}) {
        auto* item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        grid_->setItem(row, index, item);
    }
    grid_->setCurrentCell(row, Name);
}

std::vector<NewColumn> CreateTableForm::columns() const {
    std::vector<NewColumn> out;
    for (int row = 0; row < grid_->rowCount(); ++row)
        out.push_back({kit::to_utf8(text(grid_, row, Name)), kit::to_utf8(text(grid_, row, Type)),
                       checked(grid_, row, NotNull), checked(grid_, row, Primary)});
    return out;
}

void CreateTableForm::submit() {
    const auto table = kit::to_utf8(name_->text().trimmed());
    auto statements = create_table_statements(dialect_, schema_, table, columns());
    if (!statements) {
        show_form_error(error_, QString::fromStdString(statements.error()));
        return;
    }
    show_form_error(error_, {});
    handler_(std::move(*statements), table);
}

kit::Dialog* open_create_table_dialog(QWidget* window, std::uint8_t dialect,
                                      const std::string& schema, CreateTableHandler handler) {
    auto* dialog = new kit::Dialog(window);
    dialog->setObjectName("create-table-dialog");
    dialog->setMinimumWidth(820);
    dialog->set_title(kit::tr("query.table_forms.create_table_title"));
    auto* form = new CreateTableForm(dialect, schema, std::move(handler), dialog);
    dialog->add_body(form);
    dialog->set_show_cancel(true);
    dialog->set_cancel_text(kit::tr("common.cancel"));
    dialog->set_confirm_text(kit::tr("query.table_forms.create_table_button"));
    dialog->set_confirm_handler([form] {
        form->submit();
        return false;
    });
    dialog->open();
    form->name()->setFocus();
    return dialog;
}

}  // namespace velmo::ui::object_ops

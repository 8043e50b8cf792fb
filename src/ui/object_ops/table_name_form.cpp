#include "ui/object_ops/table_name_form.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/kit/background_task.h"
#include "ui/kit/dialog.h"
#include "ui/kit/text.h"
#include "ui/object_ops/form_error.h"

namespace velmo::ui::object_ops {

TableNameForm::TableNameForm(std::uint8_t mode, std::string schema, std::uint8_t dialect,
                             std::string current, TableStatementHandler handler,
                             DriverOpener opener, QWidget* parent)
    : QWidget(parent),
      mode_(mode),
      schema_(std::move(schema)),
      dialect_(dialect),
      current_(std::move(current)),
      handler_(std::move(handler)),
      opener_(std::move(opener)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* label = new QLabel(kit::tr("query.table_forms.new_table_name"), this);
    label->setTextFormat(Qt::PlainText);
    column->addWidget(label);
    input_ = new QLineEdit(QString::fromStdString(initial_table_name(mode_, current_)), this);
    input_->setObjectName("table-name-input");
    input_->setPlaceholderText(kit::tr("query.table_forms.new_table_name_placeholder"));
    column->addWidget(input_);
    if (mode_ == 3) {
        copy_data_ = new QCheckBox(kit::plain_label(kit::tr("query.table_forms.copy_data")), this);
        copy_data_->setObjectName("table-copy-data");
        column->addWidget(copy_data_);
        auto* note = new QLabel(kit::tr("query.table_forms.copy_table_desc"), this);
        note->setWordWrap(true);
        note->setTextFormat(Qt::PlainText);
        column->addWidget(note);
    }
    error_ = form_error_label("table-name-error", this);
    column->addWidget(error_);
}

void TableNameForm::set_error(const QString& text) {
    show_form_error(error_, text);
}

void TableNameForm::submit() {
    if (busy_) return;
    auto result =
        submit_table_name(mode_, schema_, dialect_, current_, kit::to_utf8(input_->text()));
    if (!result) {
        set_error(QString::fromStdString(result.error()));
        return;
    }
    if (auto* rename = std::get_if<RenameStatements>(&*result)) {
        set_error({});
        handler_(std::move(*rename), std::nullopt);
        return;
    }
    if (!opener_) return;
    const auto new_name = std::get<CopyRequest>(*result).new_name;
    busy_ = true;
    set_error({});
    const bool rows = copy_data_ && copy_data_->isChecked();
    kit::run_in_background(
        this,
        [opener = opener_, schema = schema_, source = current_, new_name,
         rows]() -> std::expected<std::vector<db::driver::SqlWithParams>, std::string> {
            auto driver = opener();
            if (!driver) return std::unexpected(driver.error());
            auto statements = (*driver)->copy_table_statements(schema, source, new_name, rows);
            if (!statements) return std::unexpected(statements.error().display());
            return std::move(*statements);
        },
        [this, new_name](std::expected<std::vector<db::driver::SqlWithParams>, std::string> built) {
            busy_ = false;
            if (!built) {
                set_error(QString::fromStdString(built.error()));
                return;
            }
            handler_(RenameStatements{std::move(*built), new_name}, new_name);
        });
}

kit::Dialog* open_table_name_dialog(QWidget* window, const QString& title, std::uint8_t mode,
                                    const std::string& schema, std::uint8_t dialect,
                                    const std::string& current, TableStatementHandler handler,
                                    DriverOpener opener) {
    auto* dialog = new kit::Dialog(window);
    dialog->setObjectName("table-name-dialog");
    dialog->set_title(title);
    auto* form = new TableNameForm(mode, schema, dialect, current, std::move(handler),
                                   std::move(opener), dialog);
    dialog->add_body(form);
    dialog->set_show_cancel(true);
    dialog->set_cancel_text(kit::tr("common.cancel"));
    dialog->set_confirm_text(kit::tr(mode == 3 ? "query.table_forms.preview_and_copy"
                                               : "query.table_forms.preview_and_rename"));
    // The form stays open until the run succeeded, so a refused name can be corrected.
    dialog->set_confirm_handler([form] {
        form->submit();
        return false;
    });
    dialog->open();
    form->input()->setFocus();
    form->input()->selectAll();
    return dialog;
}

}  // namespace velmo::ui::object_ops

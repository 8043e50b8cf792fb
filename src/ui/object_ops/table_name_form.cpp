/*
 * Asks for a new table name, for a copy in mode 3 and otherwise for a rename, and hands the
 * resulting statements to a handler. submit() validates the text at once, then goes to the
 * background: a rename has its names checked by the driver, a copy has the driver write its
 * statements. checking_ remembers which input the running check belongs to, and the completions
 * compare it with the form's present input before they act.
 */
#include "ui/object_ops/table_name_form.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/kit/background_task.h"
#include "ui/kit/dialog.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/object_ops/form_blocks.h"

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
    column->setSpacing(kit::rem_px(0.75));
    auto* field = new QVBoxLayout;
    field->setSpacing(kit::rem_px(0.25));
    auto* label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    kit::set_text_following_language(label, "query.table_forms.new_table_name");
    field->addWidget(label);
    input_ = keyed_input(QString::fromStdString(initial_table_name(mode_, current_)),
                         "query.table_forms.new_table_name_placeholder", this);
    input_->setObjectName("table-name-input");
    field->addWidget(input_);
    column->addLayout(field);
    if (mode_ == 3) {
        auto* copy_field = new QVBoxLayout;
        copy_field->setSpacing(kit::rem_px(0.25));
        copy_data_ = new QCheckBox(this);
        kit::follow_language(copy_data_, [box = copy_data_] {
            box->setText(kit::plain_label(kit::tr("query.table_forms.copy_data")));
        });
        copy_data_->setObjectName("copy-with-data");
        copy_field->addWidget(copy_data_);
        copy_field->addWidget(
            with_text_key(form_hint_label({}, this), "query.table_forms.copy_table_desc"));
        column->addLayout(copy_field);
    }
    footer_ = new FormFooter(
        mode_ == 3 ? "query.table_forms.preview_and_copy" : "query.table_forms.preview_and_rename",
        [this] { submit(); }, this);
    column->addWidget(footer_);
}

QLabel* TableNameForm::error() const {
    return footer_->error_line();
}

void TableNameForm::set_error(const QString& text) {
    footer_->set_error(text);
}

// Takes the name and the checkbox as one comparable value, so toggling the checkbox counts as a
// new request just as editing the text does. Only mode 3 creates the checkbox, hence the null
// test; elsewhere `rows` is false.
TableNameForm::Asked TableNameForm::asked_now() const {
    return {kit::to_utf8(input_->text()), copy_data_ && copy_data_->isChecked()};
}

void TableNameForm::submit() {
    const Asked asked = asked_now();
    // The same text already asked about waits for its answer; other text is asked anew.
    if (checking_ == asked) return;
    // Giving up the older check comes before the validation, so it is dropped even when the new
    // text is refused right below.
    check_.cancel();
    checking_.reset();
    auto result = submit_table_name(mode_, schema_, dialect_, current_, asked.text);
    if (!result) {
        set_error(QString::fromStdString(result.error()));
        return;
    }
    // An answer for text the form no longer holds is dropped: the next submit asks again.
    const auto still_asked = [this, asked] {
        // Cleared before the comparison, so that a dropped answer does not block a later submit of
        // the same input. If orders2 was submitted and the field now reads orders3, the answer for
        // orders2 ends here and the handler is not called.
        checking_.reset();
        return asked_now() == asked;
    };
    if (auto* rename = std::get_if<RenameStatements>(&*result)) {
        set_error({});
        // With no opener or no names to check, the rename reaches the handler synchronously,
        // within this call.
        if (!opener_ || rename->typed_names.empty()) {
            handler_(std::move(*rename), std::nullopt);
            return;
        }
        checking_ = asked;
        auto names = rename->typed_names;  // before the statements move into the completion
        // The background part captures its own copies and not `this`, because the form may be
        // destroyed while it runs. Form members are used only in the completion.
        check_.run(
            this,
            [opener = opener_, names = std::move(names)] {
                return check_typed_names(opener, names);
            },
            [this, still_asked, built = std::move(*rename)](std::expected<void, std::string> kept) {
                if (!still_asked()) return;
                if (!kept) {
                    set_error(QString::fromStdString(kept.error()));
                    return;
                }
                // `built` is const inside this non-mutable lambda, so it is passed as it is; a
                // std::move would not avoid a copy.
                handler_(built, std::nullopt);
            });
        return;
    }
    if (!opener_) return;
    // Whatever is not RenameStatements must be a CopyRequest here, otherwise std::get throws
    // std::bad_variant_access.
    const auto new_name = std::get<CopyRequest>(*result).new_name;
    checking_ = asked;
    set_error({});
    check_.run(
        this,
        [opener = opener_, schema = schema_, source = current_, new_name, rows = asked.rows]()
            -> std::expected<std::vector<db::driver::SqlWithParams>, std::string> {
            // Both failures end as one display string: the opener already returns text, while the
            // driver's error has to be converted with display().
            auto driver = opener();
            if (!driver) return std::unexpected(driver.error());
            auto statements = (*driver)->copy_table_statements(schema, source, new_name, rows);
            if (!statements) return std::unexpected(statements.error().display());
            return std::move(*statements);
        },
        [this, still_asked,
         new_name](std::expected<std::vector<db::driver::SqlWithParams>, std::string> built) {
            if (!still_asked()) return;
            if (!built) {
                set_error(QString::fromStdString(built.error()));
                return;
            }
            // The second argument marks the run as a copy and names the new table; the rename
            // paths pass nullopt.
            handler_(copy_statements(std::move(*built), new_name), new_name);
        });
}

kit::Dialog* open_table_name_dialog(QWidget* window, std::function<QString()> title,
                                    std::uint8_t mode, const std::string& schema,
                                    std::uint8_t dialect, const std::string& current,
                                    TableStatementHandler handler, DriverOpener opener) {
    auto* form =
        new TableNameForm(mode, schema, dialect, current, std::move(handler), std::move(opener));
    // The form stays open until the run succeeded, so a refused name can be corrected.
    auto* dialog = open_form_dialog(window, "table-name-dialog", std::move(title), form);
    dialog->open();
    form->input()->setFocus();
    // Selecting the prefilled name lets the first keystroke replace it.
    form->input()->selectAll();
    return dialog;
}

}  // namespace velmo::ui::object_ops

#include "ui/content/query_tab/param_form.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/kit/text.h"

namespace velmo::ui::content::query_tab {

void open_param_form(QWidget* owner, std::vector<db::sql_params::ParamPrompt> prompts,
                     const db::sql_params::ParamValues& last, ParamsEntered on_run) {
    auto* dialog = new QDialog(owner ? owner->window() : nullptr);
    dialog->setObjectName("query-params-form");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(kit::tr("query.params.title"));
    dialog->setMinimumWidth(480);
    auto* column = new QVBoxLayout(dialog);
    auto* form = new QFormLayout;
    std::vector<std::pair<std::string, QLineEdit*>> inputs;
    for (const auto& prompt : prompts) {
        auto* input = new QLineEdit(dialog);
        input->setObjectName(QString::fromStdString("param-" + prompt.key));
        input->setPlaceholderText(kit::tr("query.params.param_value_column"));
        if (const auto found = last.find(prompt.key); found != last.end() && found->second)
            input->setText(QString::fromStdString(*found->second));
        form->addRow(QString::fromStdString(prompt.label), input);
        inputs.emplace_back(prompt.key, input);
    }
    column->addLayout(form);
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(kit::tr("common.cancel"), QDialogButtonBox::RejectRole);
    auto* run = buttons->addButton(kit::tr("query.query_tab.run"), QDialogButtonBox::AcceptRole);
    run->setObjectName("query-params-run");
    run->setDefault(true);
    column->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, inputs, on_run] {
        db::sql_params::ParamValues values;
        for (const auto& [key, input] : inputs) values[key] = kit::to_utf8(input->text());
        dialog->accept();
        on_run(std::move(values));
    });
    dialog->open();
}

}  // namespace velmo::ui::content::query_tab

#include "ui/object_ops/extension_picker.h"

#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include "ui/kit/dialog.h"
#include "ui/kit/text.h"
#include "ui/kit/toast.h"
#include "ui/object_ops/form_models.h"

namespace velmo::ui::object_ops {

ExtensionPicker::ExtensionPicker(std::vector<db::driver::ExtensionEntry> extensions,
                                 QWidget* parent)
    : QWidget(parent), extensions_(std::move(extensions)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    search_ = new QLineEdit(this);
    search_->setObjectName("extension-search");
    search_->setPlaceholderText(kit::tr("shell.object_ops.search_extensions_placeholder"));
    column->addWidget(search_);
    list_ = new QListWidget(this);
    list_->setObjectName("extension-list");
    list_->setFixedHeight(280);
    list_->setSpacing(1);
    column->addWidget(list_);
    connect(search_, &QLineEdit::textChanged, this, [this] { render(); });
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        selected_ = kit::to_utf8(item->data(Qt::UserRole).toString());
        render();
    });
    render();
}

void ExtensionPicker::render() {
    const auto query = kit::to_utf8(search_->text());
    const QSignalBlocker block(list_);
    list_->clear();
    for (const auto& e : extensions_) {
        if (!extension_matches(query, e)) continue;
        QString text = QString::fromStdString(e.name);
        if (e.default_version) text += "  " + QString::fromStdString(*e.default_version);
        if (e.comment) text += "\n" + QString::fromStdString(*e.comment);
        auto* item = new QListWidgetItem(text, list_);
        item->setData(Qt::UserRole, QString::fromStdString(e.name));
        item->setData(Qt::AccessibleDescriptionRole, QString::fromStdString("extension-" + e.name));
        if (selected_ == e.name) item->setSelected(true);
    }
}

kit::Dialog* open_extension_picker_dialog(QWidget* window,
                                          std::vector<db::driver::ExtensionEntry> extensions,
                                          std::function<void(std::string)> on_install) {
    auto* dialog = new kit::Dialog(window);
    dialog->setObjectName("extension-picker");
    dialog->setMinimumWidth(560);
    dialog->set_title(kit::tr("shell.object_ops.install_extension_title"));
    auto* picker = new ExtensionPicker(std::move(extensions), dialog);
    dialog->add_body(picker);
    dialog->set_show_cancel(true);
    dialog->set_cancel_text(kit::tr("common.cancel"));
    dialog->set_confirm_text(kit::tr("shell.object_ops.install"));
    QPointer<QWidget> target(kit::window_of(window));
    dialog->set_confirm_handler([picker, on_install = std::move(on_install), target] {
        if (!picker->selected()) {
            if (target)
                kit::push_notification(
                    target, kit::make_notification(
                                kit::ToastKind::Warning,
                                kit::tr("shell.object_ops.select_extension_to_install")));
            return false;
        }
        on_install(*picker->selected());
        return true;
    });
    dialog->open();
    picker->search()->setFocus();
    return dialog;
}

}  // namespace velmo::ui::object_ops

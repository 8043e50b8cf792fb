#include "ui/object_ops/mongo_forms.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "ui/kit/dialog.h"
#include "ui/kit/text.h"
#include "ui/object_ops/form_error.h"

namespace velmo::ui::object_ops {
namespace {

QLabel* error_label(QWidget* parent) {
    return form_error_label("mongo-form-error", parent);
}

void show_error(QLabel* label, const std::optional<std::string>& text) {
    show_form_error(label, text ? QString::fromStdString(*text) : QString());
}

QLineEdit* line(QWidget* parent, const char* object_name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(object_name);
    return edit;
}

kit::Dialog* form_dialog(QWidget* window, const QString& title, int width, QWidget* form,
                         std::function<void()> submit) {
    auto* dialog = new kit::Dialog(window);
    dialog->setObjectName("mongo-form-dialog");
    dialog->setMinimumWidth(width);
    dialog->set_title(title);
    form->setParent(dialog);
    dialog->add_body(form);
    dialog->set_show_cancel(true);
    dialog->set_cancel_text(kit::tr("common.cancel"));
    dialog->set_confirm_text(kit::tr("admin.mongo_admin_forms.create"));
    dialog->set_confirm_handler([submit = std::move(submit)] {
        submit();
        return false;
    });
    dialog->open();
    return dialog;
}

}  // namespace

NewDatabaseForm::NewDatabaseForm(MongoCommandCallback callback, QWidget* parent)
    : QWidget(parent), callback_(std::move(callback)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* form = new QFormLayout;
    database_ = line(this, "mongo-new-database-name");
    collection_ = line(this, "mongo-first-collection");
    form->addRow(kit::tr("admin.mongo_admin_forms.database_name"), database_);
    form->addRow(kit::tr("admin.mongo_admin_forms.first_collection"), collection_);
    column->addLayout(form);
    auto* hint = new QLabel(kit::tr("admin.mongo_admin_forms.new_db_hint"), this);
    hint->setWordWrap(true);
    hint->setTextFormat(Qt::PlainText);
    column->addWidget(hint);
    error_ = error_label(this);
    column->addWidget(error_);
}

void NewDatabaseForm::submit() {
    const auto database = kit::to_utf8(database_->text());
    const auto collection = kit::to_utf8(collection_->text());
    auto error = validate_database_name(database);
    if (!error) error = validate_collection_name(collection);
    show_error(error_, error);
    if (!error) callback_(create_database_command(database, collection));
}

NewCollectionForm::NewCollectionForm(std::string database, MongoCommandCallback callback,
                                     QWidget* parent)
    : QWidget(parent), database_(std::move(database)), callback_(std::move(callback)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* form = new QFormLayout;
    name_ = line(this, "mongo-collection-name");
    form->addRow(kit::tr("admin.mongo_admin_forms.collection_name"), name_);
    type_ = new QComboBox(this);
    type_->setObjectName("mongo-collection-type");
    type_->addItem(kit::tr("admin.mongo_admin_forms.type_regular"));
    type_->addItem(kit::tr("admin.mongo_admin_forms.type_capped"));
    type_->addItem(kit::tr("admin.mongo_admin_forms.type_time_series"));
    form->addRow(kit::tr("admin.mongo_admin_forms.collection_type"), type_);
    column->addLayout(form);

    capped_box_ = new QWidget(this);
    auto* capped = new QFormLayout(capped_box_);
    capped->setContentsMargins(0, 0, 0, 0);
    capped_size_ = line(capped_box_, "mongo-capped-size");
    capped_max_ = line(capped_box_, "mongo-capped-max");
    capped->addRow(kit::tr("admin.mongo_admin_forms.capped_size"), capped_size_);
    capped->addRow(kit::tr("admin.mongo_admin_forms.capped_max"), capped_max_);
    column->addWidget(capped_box_);

    series_box_ = new QWidget(this);
    auto* series = new QFormLayout(series_box_);
    series->setContentsMargins(0, 0, 0, 0);
    time_field_ = line(series_box_, "mongo-time-field");
    meta_field_ = line(series_box_, "mongo-meta-field");
    granularity_ = new QComboBox(series_box_);
    granularity_->setObjectName("mongo-granularity");
    granularity_->addItems({QString(), "seconds", "minutes", "hours"});
    series->addRow(kit::tr("admin.mongo_admin_forms.time_field"), time_field_);
    series->addRow(kit::tr("admin.mongo_admin_forms.meta_field"), meta_field_);
    series->addRow(kit::tr("admin.mongo_admin_forms.granularity"), granularity_);
    column->addWidget(series_box_);

    auto* rules = new QLabel(kit::tr("admin.mongo_admin_forms.validation_rules"), this);
    column->addWidget(rules);
    validator_ = new QPlainTextEdit(this);
    validator_->setObjectName("mongo-validator");
    validator_->setFixedHeight(80);
    column->addWidget(validator_);
    error_ = error_label(this);
    column->addWidget(error_);
    connect(type_, &QComboBox::currentIndexChanged, this, [this] { show_type_fields(); });
    show_type_fields();
}

void NewCollectionForm::show_type_fields() {
    capped_box_->setVisible(type_->currentIndex() == 1);
    series_box_->setVisible(type_->currentIndex() == 2);
}

NewCollectionInput NewCollectionForm::input() const {
    NewCollectionInput in;
    in.name = kit::to_utf8(name_->text());
    in.type = static_cast<CollectionType>(type_->currentIndex());
    in.capped_size = kit::to_utf8(capped_size_->text());
    in.capped_max = kit::to_utf8(capped_max_->text());
    in.time_field = kit::to_utf8(time_field_->text());
    in.meta_field = kit::to_utf8(meta_field_->text());
    in.granularity = kit::to_utf8(granularity_->currentText());
    in.validator = kit::to_utf8(validator_->toPlainText());
    return in;
}

void NewCollectionForm::submit() {
    const auto in = input();
    const auto error = validate_new_collection(in);
    show_error(error_, error);
    if (!error) callback_(create_collection_command(database_, in));
}

kit::Dialog* open_new_database_dialog(QWidget* window, MongoCommandCallback callback) {
    auto* form = new NewDatabaseForm(std::move(callback));
    auto* dialog = form_dialog(window, kit::tr("shell.mongo_ops.new_database"), 480, form,
                               [form] { form->submit(); });
    form->database()->setFocus();
    return dialog;
}

kit::Dialog* open_new_collection_dialog(QWidget* window, const std::string& database,
                                        MongoCommandCallback callback) {
    auto* form = new NewCollectionForm(database, std::move(callback));
    auto* dialog = form_dialog(
        window, kit::tr("shell.mongo_ops.new_collection_in_db", {{"database", database}}), 640,
        form, [form] { form->submit(); });
    form->name()->setFocus();
    return dialog;
}

}  // namespace velmo::ui::object_ops

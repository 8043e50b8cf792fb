#include "ui/object_ops/mongo_forms.h"

#include <Qsci/qsciscintilla.h>

#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/content/mongo_admin/rules_editor.h"
#include "ui/kit/dialog.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/object_ops/form_error.h"

namespace velmo::ui::object_ops {
namespace {

QLabel* error_label(QWidget* parent) {
    return form_error_label("mongo-form-error", parent);
}

void show_error(QLabel* label, const std::optional<std::string>& text) {
    show_form_error(label, text ? QString::fromStdString(*text) : QString());
}

QLineEdit* line(QWidget* parent, const char* object_name, const char* placeholder) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(object_name);
    edit->setPlaceholderText(kit::tr(placeholder));
    return edit;
}

QLabel* hint_label(const QString& text, QWidget* parent, double scale = 0.85) {
    auto* hint = new QLabel(text, parent);
    hint->setWordWrap(true);
    hint->setTextFormat(Qt::PlainText);
    QFont font = hint->font();
    font = kit::scaled_font(font, scale);
    hint->setFont(font);
    hint->setStyleSheet(
        QStringLiteral("QLabel { color: %1; }")
            .arg(kit::Theme::global().color("muted.foreground").name(QColor::HexArgb)));
    return hint;
}

QGroupBox* group(const char* id, const char* title, QWidget* parent) {
    auto* box = new QGroupBox(kit::tr(title), parent);
    box->setObjectName(id);
    return box;
}

constexpr const char* kKindDescriptions[] = {
    "admin.mongo_admin_forms.standard_collection_no_options",
    "admin.mongo_admin_forms.capped_collection_description",
    "admin.mongo_admin_forms.timeseries_collection_description",
};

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
    dialog->set_confirm_text(kit::tr("admin.mongo_admin_forms.preview_statement"));
    dialog->set_confirm_handler([submit = std::move(submit)] {
        submit();
        return false;
    });
    dialog->open();
    return dialog;
}

}  // namespace

std::vector<std::string> collection_kind_labels() {
    return {lib::i18n::t("admin.mongo_admin_forms.choice_regular"),
            lib::i18n::t("admin.mongo_admin_forms.choice_capped"),
            lib::i18n::t("admin.mongo_admin_forms.choice_timeseries")};
}

std::vector<std::string> granularity_labels() {
    return {lib::i18n::t("admin.mongo_admin_forms.granularity_seconds"),
            lib::i18n::t("admin.mongo_admin_forms.granularity_minutes"),
            lib::i18n::t("admin.mongo_admin_forms.granularity_hours")};
}

std::string granularity_value(int index) {
    static constexpr const char* kValues[] = {"seconds", "minutes", "hours"};
    return index >= 0 && index < 3 ? kValues[index] : "";
}

NewDatabaseForm::NewDatabaseForm(MongoCommandCallback callback, QWidget* parent)
    : QWidget(parent), callback_(std::move(callback)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* basic = group("mongo-database-basic", "admin.mongo_admin_forms.group_database", this);
    auto* basic_column = new QVBoxLayout(basic);
    auto* form = new QFormLayout;
    database_ = line(basic, "mongo-new-database-name", "admin.mongo_admin_forms.placeholder_shop");
    collection_ =
        line(basic, "mongo-first-collection", "admin.mongo_admin_forms.placeholder_orders");
    form->addRow(kit::tr("admin.mongo_admin_forms.database_name"), database_);
    form->addRow(kit::tr("admin.mongo_admin_forms.first_collection"), collection_);
    basic_column->addLayout(form);
    basic_column->addWidget(hint_label(kit::tr("admin.mongo_admin_forms.new_db_hint"), basic));
    column->addWidget(basic);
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
    auto* basic = group("mongo-collection-basic", "admin.mongo_admin_forms.group_basic", this);
    auto* form = new QFormLayout(basic);
    name_ = line(basic, "mongo-collection-name", "admin.mongo_admin_forms.placeholder_orders");
    form->addRow(kit::tr("admin.mongo_admin_forms.collection_name"), name_);
    type_ = new QComboBox(basic);
    type_->setObjectName("mongo-collection-type");
    for (const auto& label : collection_kind_labels())
        type_->addItem(QString::fromStdString(label));
    type_->setCurrentIndex(0);
    auto* kind = new QWidget(basic);
    auto* kind_column = new QVBoxLayout(kind);
    kind_column->setContentsMargins(0, 0, 0, 0);
    kind_column->addWidget(type_);
    kind_description_ = hint_label(QString(), kind);
    kind_description_->setObjectName("mongo-collection-type-description");
    kind_column->addWidget(kind_description_);
    form->addRow(kit::tr("admin.mongo_admin_forms.type"), kind);
    column->addWidget(basic);

    capped_box_ = group("mongo-collection-capped", "admin.mongo_admin_forms.group_capped", this);
    auto* capped = new QFormLayout(capped_box_);
    capped_size_ =
        line(capped_box_, "mongo-capped-size", "admin.mongo_admin_forms.placeholder_size");
    capped_max_ =
        line(capped_box_, "mongo-capped-max", "admin.mongo_admin_forms.placeholder_max_docs");
    capped->addRow(kit::tr("admin.mongo_admin_forms.max_bytes"), capped_size_);
    capped->addRow(kit::tr("admin.mongo_admin_forms.max_documents"), capped_max_);
    column->addWidget(capped_box_);

    series_box_ =
        group("mongo-collection-timeseries", "admin.mongo_admin_forms.group_timeseries", this);
    auto* series = new QFormLayout(series_box_);
    time_field_ =
        line(series_box_, "mongo-time-field", "admin.mongo_admin_forms.placeholder_time_field");
    meta_field_ =
        line(series_box_, "mongo-meta-field", "admin.mongo_admin_forms.placeholder_meta_field");
    granularity_ = new QComboBox(series_box_);
    granularity_->setObjectName("mongo-granularity");
    for (const auto& label : granularity_labels())
        granularity_->addItem(QString::fromStdString(label));
    granularity_->setCurrentIndex(-1);
    series->addRow(kit::tr("admin.mongo_admin_forms.time_field"), time_field_);
    series->addRow(kit::tr("admin.mongo_admin_forms.metadata_field"), meta_field_);
    series->addRow(kit::tr("admin.mongo_admin_forms.granularity"), granularity_);
    column->addWidget(series_box_);

    auto* rules = group("mongo-collection-validation",
                        "admin.mongo_admin_forms.group_validation_rules", this);
    auto* rules_column = new QVBoxLayout(rules);
    validator_ = content::mongo_admin::new_rules_editor(rules, QStringLiteral("mongo-validator"));
    validator_->setFixedHeight(140);
    rules_column->addWidget(validator_);
    rules_column->addWidget(
        hint_label(kit::tr("admin.mongo_admin_forms.validation_rules_hint"), rules));
    column->addWidget(rules);
    error_ = error_label(this);
    column->addWidget(error_);
    auto* caption = hint_label(
        kit::tr("admin.mongo_admin_forms.parent_database_label", {{"p0", database_}}), this, 0.75);
    caption->setObjectName("mongo-collection-database");
    column->addWidget(caption);
    connect(type_, &QComboBox::currentIndexChanged, this, [this] { show_type_fields(); });
    show_type_fields();
}

void NewCollectionForm::show_type_fields() {
    const int kind = std::max(type_->currentIndex(), 0);
    capped_box_->setVisible(kind == 1);
    series_box_->setVisible(kind == 2);
    kind_description_->setText(kit::tr(kKindDescriptions[kind]));
    // The dialog grows with the group just shown, so that the editor keeps its height.
    if (auto* dialog = window(); dialog != this && dialog->isVisible()) dialog->adjustSize();
}

NewCollectionInput NewCollectionForm::input() const {
    NewCollectionInput in;
    in.name = kit::to_utf8(name_->text());
    in.type = static_cast<CollectionType>(std::max(type_->currentIndex(), 0));
    in.capped_size = kit::to_utf8(capped_size_->text());
    in.capped_max = kit::to_utf8(capped_max_->text());
    in.time_field = kit::to_utf8(time_field_->text());
    in.meta_field = kit::to_utf8(meta_field_->text());
    in.granularity = granularity_value(granularity_->currentIndex());
    in.validator = content::mongo_admin::rules_text(*validator_);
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

/*
 * Builds the forms for a new MongoDB database and a new collection, and the dialogs that hold
 * them. In both, the footer calls submit(), which reads the fields as UTF-8, validates them and
 * either puts the first error into the footer or passes a finished command to the callback. The
 * forms run nothing themselves and do not close their dialog. In the collection form the type
 * combo box decides which option group is visible, and its index also selects the description and
 * the CollectionType, so these orders have to agree.
 */
#include "ui/object_ops/mongo_forms.h"

#include <Qsci/qsciscintilla.h>

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/content/mongo_admin/rules_editor.h"
#include "ui/kit/dialog.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/text.h"
#include "ui/object_ops/form_blocks.h"

namespace velmo::ui::object_ops {
namespace {

QLineEdit* line(QWidget* parent, const char* object_name, const char* placeholder) {
    auto* edit = keyed_input({}, placeholder, parent);
    edit->setObjectName(object_name);
    return edit;
}

QGroupBox* group(const char* id, const char* title, QWidget* parent) {
    auto* box = new QGroupBox(parent);
    box->setObjectName(id);
    kit::follow_language(box, [box, title] { box->setTitle(kit::tr(title)); });
    return box;
}

void add_field(QFormLayout* form, const char* label_key, QWidget* field) {
    // The layout must already belong to a widget here, as its parent widget becomes the label's
    // parent.
    auto* label = new QLabel(form->parentWidget());
    label->setTextFormat(Qt::PlainText);
    form->addRow(with_text_key(label, label_key), field);
}

// Indexed by the type combo box, so the order must be that of collection_kind_labels: regular,
// capped, time series.
constexpr const char* kKindDescriptions[] = {
    "admin.mongo_admin_forms.standard_collection_no_options",
    "admin.mongo_admin_forms.capped_collection_description",
    "admin.mongo_admin_forms.timeseries_collection_description",
};

}  // namespace

std::vector<std::string> collection_kind_labels() {
    return {lib::i18n::t("admin.mongo_admin_forms.choice_regular"),
            lib::i18n::t("admin.mongo_admin_forms.choice_capped"),
            lib::i18n::t("admin.mongo_admin_forms.choice_timeseries")};
}

// Same order as kValues in granularity_value, which maps the chosen index back to a value.
std::vector<std::string> granularity_labels() {
    return {lib::i18n::t("admin.mongo_admin_forms.granularity_seconds"),
            lib::i18n::t("admin.mongo_admin_forms.granularity_minutes"),
            lib::i18n::t("admin.mongo_admin_forms.granularity_hours")};
}

std::string granularity_value(int index) {
    static constexpr const char* kValues[] = {"seconds", "minutes", "hours"};
    // The command needs the fixed English word, not the translated label: index 1 gives "minutes"
    // in every language. An index outside the list, such as -1 for no choice, gives an empty
    // string.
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
    // Placed in the column before any row is added, because add_field asks the layout for its
    // parent widget and an unplaced layout has none.
    basic_column->addLayout(form);
    add_field(form, "admin.mongo_admin_forms.database_name", database_);
    add_field(form, "admin.mongo_admin_forms.first_collection", collection_);
    basic_column->addWidget(
        with_text_key(form_hint_label({}, basic), "admin.mongo_admin_forms.new_db_hint"));
    column->addWidget(basic);
    footer_ = new FormFooter(
        "admin.mongo_admin_forms.preview_statement", [this] { submit(); }, this);
    column->addWidget(footer_);
}

QLabel* NewDatabaseForm::error() const {
    return footer_->error_line();
}

void NewDatabaseForm::submit() {
    const auto database = kit::to_utf8(database_->text());
    const auto collection = kit::to_utf8(collection_->text());
    auto error = validate_database_name(database);
    // The collection name is checked only once the database name has passed, so one error is shown
    // at a time.
    if (!error) error = validate_collection_name(collection);
    // Also called on success, with an empty text, so that a message from an earlier attempt is
    // replaced.
    footer_->set_error(error ? QString::fromStdString(*error) : QString());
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
    add_field(form, "admin.mongo_admin_forms.collection_name", name_);
    type_ = new QComboBox(basic);
    type_->setObjectName("mongo-collection-type");
    for (const auto& label : collection_kind_labels())
        type_->addItem(QString::fromStdString(label));
    type_->setCurrentIndex(0);
    auto* kind = new QWidget(basic);
    auto* kind_column = new QVBoxLayout(kind);
    kind_column->setContentsMargins(0, 0, 0, 0);
    kind_column->addWidget(type_);
    // Created empty; show_kind_description fills it once the form is complete.
    kind_description_ = form_hint_label({}, kind);
    kind_description_->setObjectName("mongo-collection-type-description");
    kind_column->addWidget(kind_description_);
    add_field(form, "admin.mongo_admin_forms.type", kind);
    column->addWidget(basic);

    // The capped and time series groups are both built now and later only shown or hidden, so text
    // typed into one survives a change of type and back.
    capped_box_ = group("mongo-collection-capped", "admin.mongo_admin_forms.group_capped", this);
    auto* capped = new QFormLayout(capped_box_);
    capped_size_ =
        line(capped_box_, "mongo-capped-size", "admin.mongo_admin_forms.placeholder_size");
    capped_max_ =
        line(capped_box_, "mongo-capped-max", "admin.mongo_admin_forms.placeholder_max_docs");
    add_field(capped, "admin.mongo_admin_forms.max_bytes", capped_size_);
    add_field(capped, "admin.mongo_admin_forms.max_documents", capped_max_);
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
    // A combo box selects its first item when it is filled. Resetting to -1 leaves the granularity
    // unset until the user picks one.
    granularity_->setCurrentIndex(-1);
    add_field(series, "admin.mongo_admin_forms.time_field", time_field_);
    add_field(series, "admin.mongo_admin_forms.metadata_field", meta_field_);
    add_field(series, "admin.mongo_admin_forms.granularity", granularity_);
    column->addWidget(series_box_);

    auto* rules = group("mongo-collection-validation",
                        "admin.mongo_admin_forms.group_validation_rules", this);
    auto* rules_column = new QVBoxLayout(rules);
    validator_ = content::mongo_admin::new_rules_editor(rules, QStringLiteral("mongo-validator"));
    validator_->setFixedHeight(140);
    rules_column->addWidget(validator_);
    rules_column->addWidget(
        with_text_key(form_hint_label({}, rules), "admin.mongo_admin_forms.validation_rules_hint"));
    column->addWidget(rules);
    footer_ = new FormFooter(
        "admin.mongo_admin_forms.preview_statement", [this] { submit(); }, this);
    column->addWidget(footer_);
    auto* caption = form_hint_label({}, this);
    caption->setObjectName("mongo-collection-database");
    // The caption keeps its own copy of the database name for the later calls at a language
    // change.
    kit::follow_language(caption, [caption, database = database_] {
        caption->setText(
            kit::tr("admin.mongo_admin_forms.parent_database_label", {{"p0", database}}));
    });
    column->addWidget(caption);
    // Connected after the type's initial index was set, so that choice sends no signal here. The
    // direct call at the end of the constructor therefore brings the form into its first state,
    // when both group boxes exist.
    connect(type_, &QComboBox::currentIndexChanged, this, [this] { show_type_fields(); });
    // The description depends on the language as well as the type, so it is refreshed from here
    // and from show_type_fields.
    kit::follow_language(kind_description_, [this] { show_kind_description(); });
    show_type_fields();
}

void NewCollectionForm::show_kind_description() {
    // With nothing selected the index is -1, which is raised to 0 and reads as the regular type.
    kind_description_->setText(kit::tr(kKindDescriptions[std::max(type_->currentIndex(), 0)]));
}

void NewCollectionForm::show_type_fields() {
    const int kind = std::max(type_->currentIndex(), 0);
    capped_box_->setVisible(kind == 1);
    series_box_->setVisible(kind == 2);
    show_kind_description();
    // The dialog grows with the group just shown, so that the editor keeps its height.
    if (auto* dialog = window(); dialog != this && dialog->isVisible()) dialog->adjustSize();
}

QLabel* NewCollectionForm::error() const {
    return footer_->error_line();
}

// Reads every field whatever the type, hidden groups included: a capped collection can still carry
// a time field typed earlier. Sizes and limits stay as typed text, so checking them as numbers is
// not done here.
NewCollectionInput NewCollectionForm::input() const {
    NewCollectionInput in;
    in.name = kit::to_utf8(name_->text());
    // The cast takes the index as the enum value, so CollectionType has to number its types in the
    // order of the combo box.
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
    // Read once, so the command is built from exactly the values that were validated.
    const auto in = input();
    const auto error = validate_new_collection(in);
    footer_->set_error(error ? QString::fromStdString(*error) : QString());
    if (!error) callback_(create_collection_command(database_, in));
}

kit::Dialog* open_new_database_dialog(QWidget* window, MongoCommandCallback callback) {
    // Created without a parent; open_form_dialog places it in the dialog body.
    auto* form = new NewDatabaseForm(std::move(callback));
    auto* dialog = open_form_dialog(
        window, "mongo-form-dialog", [] { return kit::tr("shell.mongo_ops.new_database"); }, form);
    dialog->setMinimumWidth(480);
    dialog->open();
    // Focus is set after the dialog opens, so the first field is ready for typing. open() does not
    // block, and the caller receives the dialog while it is still showing.
    form->database()->setFocus();
    return dialog;
}

kit::Dialog* open_new_collection_dialog(QWidget* window, const std::string& database,
                                        MongoCommandCallback callback) {
    auto* form = new NewCollectionForm(database, std::move(callback));
    // The title function is called again at each language change, after this call has ended, so it
    // holds a copy of the database name rather than the reference.
    auto* dialog = open_form_dialog(
        window, "mongo-form-dialog",
        [database] {
            return kit::tr("shell.mongo_ops.new_collection_in_db", {{"database", database}});
        },
        form);
    dialog->setMinimumWidth(640);
    dialog->open();
    form->name()->setFocus();
    return dialog;
}

}  // namespace velmo::ui::object_ops

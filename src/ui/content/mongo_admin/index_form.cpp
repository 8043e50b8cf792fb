/*
 * Collects the parts of a new MongoDB index in a form and turns them into a shell statement.
 * Submitting reads the widgets into a plain input struct, build_index_spec checks that and yields
 * a spec or the text of the first problem, and the statement made from the spec goes to the
 * caller's callback. Nothing is run here. The key field rows come and go while the form is open,
 * and each is tracked by an id that stays its own. The dialog around the form leaves submitting to
 * the form's footer.
 */
#include "ui/content/mongo_admin/index_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <charconv>

#include "db/mongo/shell/value_reader.h"
#include "lib/i18n.h"
#include "lib/white_space.h"
#include "ui/content/mongo_admin/admin_page_state.h"
#include "ui/kit/button.h"
#include "ui/kit/dialog.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/form_footer.h"
#include "ui/kit/section_title.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::mongo_admin {

namespace i18n = lib::i18n;
namespace admin = db::mongo::admin;

namespace {

// Returns a copy, so the result can be moved into the spec and does not depend on the input text.
std::string trimmed(std::string_view text) {
    return std::string(lib::trim_white_space(text));
}

// An optional sign and ASCII digits only, within 64 bits.
std::optional<std::int64_t> signed_integer(const std::string& text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Reached with nothing left for an empty text and for a sign standing alone.
    if (digits.empty()) return std::nullopt;
    // A second sign, as in "+-5", inner blanks and decimal points all fail here.
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    // Digits beyond the unsigned 64-bit range are reported as an error rather than wrapped.
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (negative) {
        // The negative side reaches one further than the positive: 9223372036854775808 is accepted
        // after a minus sign and refused without one.
        if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
        // Subtracting 1 before the cast keeps the value within the signed range: "-5" becomes -(4)
        // - 1, and the smallest number is reached without ever forming its positive twin. Zero is
        // handled apart because 0 - 1 would wrap round in the unsigned type.
        return magnitude == 0 ? 0 : -static_cast<std::int64_t>(magnitude - 1) - 1;
    }
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

// The first entry is what a new row starts with, and input() falls back to the same "1" when
// nothing is selected.
constexpr const char* kTypes[] = {"1", "-1", "text", "2dsphere", "hashed"};

QLineEdit* text_input(const char* id, const char* placeholder, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(id);
    kit::set_placeholder_following_language(edit, placeholder);
    return edit;
}

QLabel* hint(const char* key, QWidget* parent) {
    auto* label = new QLabel(parent);
    kit::set_text_following_language(label, key);
    label->setWordWrap(true);
    // Keeps Qt from guessing that a text with angle brackets is rich text and swallowing them.
    label->setTextFormat(Qt::PlainText);
    style_caption(label, 0.75);
    return label;
}

// A form row's label, in the language now in use, in the forms' 128 px label column.
QLabel* row_label(const char* key, QWidget* parent) {
    auto* label = new QLabel(parent);
    kit::set_text_following_language(label, key);
    label->setFixedWidth(128);
    label->setWordWrap(true);
    return label;
}

// A group box headed by its icon and title; `layout` is the group's column, the header first.
QGroupBox* group(const char* id, const char* icon, const char* title, QWidget* parent,
                 QVBoxLayout*& layout) {
    auto* box = new QGroupBox(parent);
    box->setObjectName(id);
    layout = new QVBoxLayout(box);
    // Built with an empty title; its inner label is then found by object name, so that the title
    // can change with the language.
    auto* header = kit::section_title(icon, QString(), box);
    kit::set_text_following_language(header->findChild<QLabel*>("section-title"), title);
    layout->addWidget(header);
    return box;
}

}  // namespace

// Checks run from the fields through the lifetime to the filter and stop at the first problem, so
// one message is shown at a time.
std::expected<admin::IndexSpec, std::string> build_index_spec(const IndexFormInput& input) {
    if (input.fields.empty())
        return std::unexpected(i18n::t("admin.mongo_indexes.index_fields_required"));
    admin::IndexSpec spec;
    for (const auto& [field, type] : input.fields) {
        std::string name = trimmed(field);
        if (name.empty())
            return std::unexpected(i18n::t("admin.mongo_indexes.field_name_required"));
        // Names are compared after trimming, so "a" and " a " count as the same field, while case
        // still makes a difference.
        for (const auto& accepted : spec.fields) {
            if (accepted.first == name)
                return std::unexpected(
                    i18n::t("admin.mongo_indexes.duplicate_field", {{"field", name}}));
        }
        // The name is moved away here, so it must come after the checks and messages that use it.
        // The type is passed on as text without being checked against the list the form offers.
        spec.fields.emplace_back(std::move(name), trimmed(type));
    }
    if (const std::string ttl = trimmed(input.ttl); !ttl.empty()) {
        const auto seconds = signed_integer(ttl);
        // "abc" and "-1" get the same message, whereas 0 is accepted. A blank input skips this
        // block and leaves the lifetime unset.
        if (!seconds || *seconds < 0)
            return std::unexpected(i18n::t("admin.mongo_indexes.ttl_non_negative"));
        // MongoDB expires documents by a single indexed field, so a lifetime on a compound index
        // is refused before any statement is built.
        if (spec.fields.size() != 1)
            return std::unexpected(i18n::t("admin.mongo_indexes.ttl_single_field"));
        spec.expire_after_seconds = seconds;
    }
    // A blank name leaves the spec's name untouched, as an empty one is not a name the user chose.
    if (std::string name = trimmed(input.name); !name.empty()) spec.name = std::move(name);
    if (std::string filter = trimmed(input.partial_filter); !filter.empty()) {
        // Parsed only to find mistakes; the spec receives the trimmed text as typed, not a
        // rewritten form of it.
        auto parsed = db::mongo::shell::parse_document(filter);
        if (!parsed) {
            // The parser counts from 0 and people from 1, so position 0 is reported as character
            // 1.
            const std::string e = parsed.error().message + " (at character " +
                                  std::to_string(parsed.error().position + 1) + ")";
            return std::unexpected(
                i18n::t("admin.mongo_indexes.parse_partial_filter_failed", {{"e", e}}));
        }
        spec.partial_filter = std::move(filter);
    }
    spec.unique = input.unique;
    spec.sparse = input.sparse;
    spec.hidden = input.hidden;
    return spec;
}

NewIndexForm::NewIndexForm(std::string collection, IndexStatementCallback on_submit,
                           QWidget* parent)
    : QWidget(parent), collection_(std::move(collection)), on_submit_(std::move(on_submit)) {
    setObjectName("mongo-new-index-form");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    QVBoxLayout* fields_column = nullptr;
    auto* fields = group("mongo-index-fields", "icons/table.svg",
                         "admin.mongo_indexes.group_index_fields", this, fields_column);
    fields_column->addWidget(hint("admin.mongo_indexes.index_fields_hint", fields));
    // Holds the field rows in a layout of their own, so that rows added later land above the add
    // button. It has to exist before the first add_field() call at the end of this constructor.
    rows_ = new QVBoxLayout;
    rows_->setSpacing(6);
    fields_column->addLayout(rows_);
    auto* add = new kit::Button(kit::ButtonStyle::Ghost, QString(), fields);
    kit::set_text_following_language(add, "admin.mongo_indexes.add_field");
    add->setObjectName("index-field-add");
    add->set_size(kit::ButtonSize::Small);
    add->set_icon_path("icons/plus.svg");
    auto* add_row = new QHBoxLayout;
    add_row->addWidget(add);
    add_row->addStretch(1);
    fields_column->addLayout(add_row);
    column->addWidget(fields);

    QVBoxLayout* options_column = nullptr;
    auto* options = group("mongo-index-options", "icons/pencil.svg",
                          "admin.mongo_indexes.group_name_and_options", this, options_column);
    auto* options_form = new QFormLayout;
    options_column->addLayout(options_form);
    options_form->setLabelAlignment(Qt::AlignLeft);
    name_ = text_input("index-name", "admin.mongo_indexes.placeholder_name_default", options);
    options_form->addRow(row_label("admin.mongo_indexes.index_name", options), name_);
    auto* flags = new QWidget(options);
    auto* flag_row = new QHBoxLayout(flags);
    flag_row->setContentsMargins(0, 0, 0, 0);
    flag_row->setSpacing(16);
    // Each box goes into the row in the order of the calls below; the stretch after them keeps the
    // boxes together at the left.
    const auto flag = [flags, flag_row](const char* id, const char* key) {
        auto* box = new QCheckBox(flags);
        kit::set_text_following_language(box, key);
        box->setObjectName(id);
        flag_row->addWidget(box);
        return box;
    };
    unique_ = flag("index-unique", "admin.mongo_indexes.unique_flag");
    sparse_ = flag("index-sparse", "admin.mongo_indexes.sparse_flag");
    hidden_ = flag("index-hidden", "admin.mongo_indexes.hidden_after_creation");
    flag_row->addStretch(1);
    // The unlabelled rows keep the label column's width, so every field starts in one line.
    const auto spacer = [options] {
        auto* room = new QWidget(options);
        room->setFixedWidth(128);
        return room;
    };
    options_form->addRow(spacer(), flags);
    options_form->addRow(spacer(), hint("admin.mongo_indexes.flags_hint", options));
    column->addWidget(options);

    QVBoxLayout* advanced_column = nullptr;
    auto* advanced = group("mongo-index-advanced", "icons/settings.svg",
                           "admin.mongo_indexes.group_advanced", this, advanced_column);
    auto* advanced_form = new QFormLayout;
    ttl_ = text_input("index-ttl", "admin.mongo_indexes.placeholder_ttl", advanced);
    partial_ = text_input("index-partial", "admin.mongo_indexes.placeholder_partial", advanced);
    advanced_form->addRow(row_label("admin.mongo_indexes.ttl_seconds", advanced), ttl_);
    advanced_form->addRow(row_label("admin.mongo_indexes.partial_filter", advanced), partial_);
    advanced_column->addLayout(advanced_form);
    advanced_column->addWidget(hint("admin.mongo_indexes.advanced_hint", advanced));
    column->addWidget(advanced);

    footer_ = new kit::FormFooter(
        "admin.mongo_indexes.preview_statement", [this] { submit(); }, this);
    column->addWidget(footer_);

    connect(add, &QPushButton::clicked, this, [this] { add_field(); });
    // Starts the form with one empty row, which open_new_index_dialog relies on when it focuses
    // the first field.
    add_field();
}

void NewIndexForm::add_field() {
    FieldRow field;
    // Ids are not handed out again: after removing row 5 of rows 4, 5 and 6, the last row still
    // answers to 6 although its position has changed.
    field.id = next_field_id_++;
    field.row = new QWidget(this);
    auto* line = new QHBoxLayout(field.row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    field.name = text_input("index-field-name", "admin.mongo_indexes.placeholder_field", field.row);
    field.type = new QComboBox(field.row);
    field.type->setObjectName("index-field-type");
    for (const char* type : kTypes) field.type->addItem(QString::fromLatin1(type));
    field.type->setCurrentIndex(0);
    field.type->setFixedWidth(130);
    auto* remove = new kit::Button(kit::ButtonStyle::Ghost, QString(), field.row);
    remove->setObjectName(QStringLiteral("index-field-remove-%1").arg(field.id));
    remove->set_size(kit::ButtonSize::Small);
    remove->set_icon_path("icons/x.svg");
    line->addWidget(field.name, 1);
    line->addWidget(field.type);
    line->addWidget(remove);
    rows_->addWidget(field.row);
    // The button remembers the id and not a position or a reference, since both can change when
    // the list of rows grows or shrinks.
    const auto id = field.id;
    connect(remove, &QPushButton::clicked, this, [this, id] { remove_field(id); });
    fields_.push_back(field);
}

void NewIndexForm::remove_field(std::uint64_t id) {
    for (auto it = fields_.begin(); it != fields_.end(); ++it) {
        if (it->id != id) continue;
        // Hidden at once because the deletion waits for the event loop, and the row would stay
        // visible until then.
        it->row->hide();
        // This runs inside the click signal of a button that belongs to the row, so deleting the
        // row directly would destroy the sender during its own signal.
        it->row->deleteLater();
        // Dropping the entry now keeps input() from reading widgets that are about to go. The
        // erase ends the iterator's validity, hence the return right after it. The last row may be
        // removed too; submitting then reports that fields are required.
        fields_.erase(it);
        return;
    }
}

IndexFormInput NewIndexForm::input() const {
    IndexFormInput in;
    // Rows are read in the order they were added, which becomes the key order of the index; in a
    // compound index that order matters.
    for (const auto& field : fields_) {
        const QString type =
            field.type->currentIndex() < 0 ? QStringLiteral("1") : field.type->currentText();
        in.fields.emplace_back(kit::to_utf8(field.name->text()), kit::to_utf8(type));
    }
    in.name = kit::to_utf8(name_->text());
    in.ttl = kit::to_utf8(ttl_->text());
    in.partial_filter = kit::to_utf8(partial_->text());
    in.unique = unique_->isChecked();
    in.sparse = sparse_->isChecked();
    in.hidden = hidden_->isChecked();
    return in;
}

QLabel* NewIndexForm::error() const {
    return footer_->error_line();
}

void NewIndexForm::submit() {
    auto spec = build_index_spec(input());
    if (!spec) {
        footer_->set_error(QString::fromStdString(spec.error()));
        return;
    }
    // Removes the message of an earlier failed attempt before the statement is handed over.
    footer_->set_error(QString());
    // The callback is called without a check, so the form's creator has to supply one.
    on_submit_(admin::create_index_statement(collection_, *spec));
}

kit::Dialog* open_new_index_dialog(QWidget* window, const std::string& collection,
                                   IndexStatementCallback on_submit) {
    auto* dialog = new kit::Dialog(window);
    dialog->setObjectName("mongo-new-index-dialog");
    dialog->setMinimumWidth(600);
    auto* form = new NewIndexForm(collection, std::move(on_submit), dialog);
    dialog->add_body(form);
    // The dialog has no buttons of its own, and Enter anywhere in it previews nothing.
    dialog->confirm_by_click_only();
    // With no cancel button and the confirm button hidden and disabled, the form's footer is the
    // way to submit. The handler that returns false answers any confirmation that still gets
    // through.
    dialog->set_show_cancel(false);
    dialog->confirm_button()->hide();
    dialog->confirm_button()->setEnabled(false);
    dialog->set_confirm_handler([] { return false; });
    // Runs again when the language changes, so it keeps its own copy of the collection name; the
    // parameter is a reference that need not outlive this call.
    kit::follow_language(dialog, [dialog, collection] {
        dialog->set_title(
            kit::tr("admin.mongo_indexes.new_index_title", {{"collection", collection}}));
    });
    dialog->open();
    // Taking the first entry needs a row to exist, which the form's constructor provides.
    form->fields().front().name->setFocus();
    return dialog;
}

}  // namespace velmo::ui::content::mongo_admin

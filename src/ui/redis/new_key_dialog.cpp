/*
 * Builds the form for a new key and carries it from typed text to a written key. Each type shows
 * its own subset of one fixed set of inputs, so set_type only switches visibility and the strip's
 * selection. create collects the texts, has plan_new_key check them and turn them into edits, and
 * runs the driver call in the background. The flags creating_ and created_ steer the rest: the
 * first blocks a second start, the second lets the confirm handler finish. Failures land in the
 * message label and leave the form open for another try.
 */
#include "ui/redis/new_key_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "ui/kit/background_task.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/key_hint.h"
#include "ui/kit/lazy_text_editor.h"
#include "ui/kit/plain_text_edit.h"
#include "ui/kit/segmented.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::redis::new_key_dialog {

namespace {

// The order must match the values of NewKeyType, because set_type casts a position in this array
// straight to the enum.
constexpr std::array<const char*, 6> kTypeLabels{"String", "Hash", "List", "Set", "ZSet", "Stream"};

// Wall-clock time, not a steady clock: the expiry check compares against an absolute time since
// the Unix epoch.
std::int64_t now_unix_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A null placeholder key leaves the placeholder to the caller, as the score input does with its
// plain "0".
QLineEdit* line_input(const QString& id, const char* placeholder_key, QWidget* parent) {
    auto* input = new QLineEdit(parent);
    input->setObjectName(id);
    if (placeholder_key) kit::set_placeholder_following_language(input, placeholder_key);
    return input;
}

QLabel* form_label(const char* key) {
    auto* label = new QLabel;
    kit::set_text_following_language(label, key);
    return label;
}

// Label and input both become children of the returned box, so hiding the box hides the pair.
QWidget* labelled(QLabel* label, QWidget* input, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    label->setParent(box);
    input->setParent(box);
    column->addWidget(label);
    column->addWidget(input);
    return box;
}

}  // namespace

// Builds all the inputs once, whatever the type. set_type comes after them because it touches the
// rows, the strip and the message label.
NewKeyDialog::NewKeyDialog(QWidget* window, std::shared_ptr<db::redis::KvDriver> driver,
                           std::uint32_t db, std::optional<std::string> prefix,
                           std::function<void(const std::string& key)> on_created)
    : kit::Dialog(window), driver_(std::move(driver)), db_(db), on_created_(std::move(on_created)) {
    setObjectName("new-key-dialog");
    setFixedWidth(560);

    auto* form = new QWidget(this);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    name_ = line_input("new-key-name", "redis.new_key_dialog.name_placeholder", form);
    if (prefix) name_->setText(QString::fromStdString(*prefix));
    column->addWidget(labelled(form_label("redis.new_key_dialog.key_name_label"), name_, form));

    types_ = new kit::SegmentedStrip(form);
    auto* types = types_;
    column->addWidget(labelled(form_label("redis.new_key_dialog.type_label"), types, form));

    entry_id_ = line_input("new-key-entry-id", "redis.new_key_dialog.stream_id_placeholder", form);
    entry_id_row_ = labelled(form_label("redis.new_key_dialog.entry_id_label"), entry_id_, form);
    field_ = line_input("new-key-field", "redis.new_key_dialog.field_placeholder", form);
    field_row_ = labelled(form_label("redis.new_key_dialog.field_label"), field_, form);
    member_ = line_input("new-key-member", "redis.new_key_dialog.member_placeholder", form);
    member_label_ = form_label("redis.new_key_dialog.first_member_label");
    member_row_ = labelled(member_label_, member_, form);
    score_ = line_input("new-key-score", nullptr, form);
    score_->setPlaceholderText(QStringLiteral("0"));
    // Filled in, not just hinted at, so a sorted set can be created without touching the score.
    score_->setText(QStringLiteral("0"));
    score_row_ = labelled(form_label("redis.new_key_dialog.score_label"), score_, form);
    auto* pair = new QHBoxLayout;
    pair->addWidget(entry_id_row_);
    pair->addWidget(member_row_);
    pair->addWidget(score_row_);
    pair->addWidget(field_row_);
    column->addLayout(pair);
    value_ = new kit::PlainTextEdit(form);
    value_->setObjectName("new-key-value");
    kit::type_line_feeds(*value_);
    // The area grows with its lines, wrapped ones included, from 4 to 12.
    const auto fit_value = [this] {
        // The layout of a plain text document gives its height in lines, not pixels. With a line
        // spacing of 16, two lines count as 4 and give 4 * 16 + 12 = 76 pixels; twenty count as 12
        // and give 204.
        const auto lines =
            static_cast<int>(value_->document()->documentLayout()->documentSize().height());
        const int height = value_->fontMetrics().lineSpacing() * std::clamp(lines, 4, 12) + 12;
        // This runs at every change of the text, so the dialog is fitted again only when the
        // height really differs.
        if (value_->height() == height && value_->minimumHeight() == height) return;
        value_->setFixedHeight(height);
        fit_contents();
    };
    fit_value();
    connect(value_->document(), &QTextDocument::contentsChanged, this, fit_value);
    value_label_ = new QLabel;
    value_row_ = labelled(value_label_, value_, form);
    column->addWidget(value_row_);

    ttl_ = line_input("new-key-ttl", "redis.new_key_dialog.ttl_placeholder", form);
    column->addWidget(labelled(form_label("redis.new_key_dialog.ttl_label"), ttl_, form));
    message_ = new QLabel(form);
    message_->setObjectName("new-key-message");
    message_->setWordWrap(true);
    kit::use_text_color(message_, "danger.background");
    message_->hide();
    column->addWidget(message_);
    add_body(form);
    // The title at 1 rem, the hint under it at 0.75 rem, the message at 0.875 rem. A label's own
    // sheet wins over the dialog's.
    const auto apply_sizes = [this] {
        for (const auto& [id, rem] :
             {std::pair{"kit-dialog-title", 1.0}, std::pair{"kit-dialog-description", 0.75}}) {
            if (auto* label = findChild<QLabel*>(QString::fromLatin1(id)))
                label->setStyleSheet(
                    QStringLiteral("QLabel { font-size: %1px; }").arg(kit::rem_px(rem)));
        }
        QFont font = message_->font();
        font.setPixelSize(kit::rem_px(0.875));
        message_->setFont(font);
    };
    apply_sizes();
    // The sizes follow the rem, so they are computed again when the theme changes.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, apply_sizes);

    set_confirm_style(kit::ButtonStyle::Primary);
    confirm_button()->setObjectName("new-key-save");
    cancel_button()->setObjectName("new-key-cancel");
    auto* escape_hint = kit::kbd_hint(QStringLiteral("Esc"), this);
    escape_hint->setObjectName("new-key-cancel-hint");
    add_cancel_hint(escape_hint);
    // The write is not finished when create returns, so a press on the button answers false. Only
    // the confirm() that create issues after a successful write finds created_ set and gets true.
    set_confirm_handler([this] {
        if (created_) return true;
        create();
        return false;
    });
    set_type(NewKeyType::String);
    // Holds the texts that depend on state and so cannot be tied to one key: the button reads
    // differently while a create runs, and show_rows picks the value label by type.
    kit::follow_language(this, [this] {
        set_title(kit::tr("redis.new_key_dialog.new_key"));
        set_description(kit::tr("redis.new_key_dialog.write_to_db_hint", {{"p0", db_}}));
        set_confirm_text(kit::tr(creating_ ? "redis.new_key_dialog.creating_key_state"
                                           : "redis.new_key_dialog.create_key_button"));
        show_rows();
    });
    // Put off to the event loop, so the focus is set after open_new_key_dialog has opened the
    // dialog. The QPointer covers an input deleted before then.
    QTimer::singleShot(0, name_, [input = QPointer<QLineEdit>(name_)] {
        if (input) input->setFocus(Qt::OtherFocusReason);
    });
}

// Called by the constructor, by a click on the strip and from outside. The strip is rebuilt even
// for an unchanged type, since the first call has to fill it. A message about the former type's
// inputs is dropped on a real change only.
void NewKeyDialog::set_type(NewKeyType type) {
    if (type != type_) set_message({});
    type_ = type;
    // The value of an option is its position.
    std::vector<std::pair<std::uint64_t, QString>> options;
    options.reserve(kTypeLabels.size());
    for (std::size_t i = 0; i < kTypeLabels.size(); ++i)
        options.emplace_back(i, QString::fromLatin1(kTypeLabels[i]));
    types_->build<std::uint64_t>(
        QStringLiteral("new-key-type"), kit::segment_pairs(std::move(options)),
        static_cast<std::uint64_t>(type),
        [this](const std::uint64_t& chosen) { set_type(static_cast<NewKeyType>(chosen)); }, false);
    show_rows();
}

// String shows the value; List the value, labelled as first element; Set the member; ZSet member
// and score; Hash field and value; Stream entry id, field and value. Hidden inputs keep their
// text, so switching back and forth loses nothing.
void NewKeyDialog::show_rows() {
    const auto t = type_;
    value_row_->setVisible(t == NewKeyType::String || t == NewKeyType::List ||
                           t == NewKeyType::Hash || t == NewKeyType::Stream);
    value_label_->setText(kit::tr(t == NewKeyType::List ? "redis.new_key_dialog.first_element_label"
                                                        : "redis.new_key_dialog.value_label"));
    field_row_->setVisible(t == NewKeyType::Hash || t == NewKeyType::Stream);
    member_row_->setVisible(t == NewKeyType::Set || t == NewKeyType::ZSet);
    score_row_->setVisible(t == NewKeyType::ZSet);
    entry_id_row_->setVisible(t == NewKeyType::Stream);
}

void NewKeyDialog::set_message(const QString& text) {
    message_->setText(text);
    message_->setVisible(!text.isEmpty());
}

QString NewKeyDialog::message() const {
    return message_->text();
}

// Takes every input, hidden ones too, and trims nothing; plan_new_key reads only what the type
// needs and decides where outer white space counts.
NewKeyTexts NewKeyDialog::texts() const {
    NewKeyTexts t;
    t.name = kit::to_utf8(name_->text());
    t.ttl = kit::to_utf8(ttl_->text());
    t.value = kit::to_utf8(kit::plain_editor_text(*value_));
    t.field = kit::to_utf8(field_->text());
    t.member = kit::to_utf8(member_->text());
    t.score = kit::to_utf8(score_->text());
    t.entry_id = kit::to_utf8(entry_id_->text());
    return t;
}

// Returns at once in every case; the outcome arrives in the second function below. A text that
// fails the check sets a message and starts nothing.
void NewKeyDialog::create() {
    if (creating_) return;
    auto plan = plan_new_key(type_, texts(), now_unix_ms());
    if (!plan) {
        const auto& e = plan.error();
        // Some errors share one sentence with a gap for a noun, which is itself a text key and
        // must be translated before it is filled in.
        set_message(e.noun_key.empty()
                        ? kit::tr(e.text_key)
                        : kit::tr(e.text_key, {{"what", kit::to_utf8(kit::tr(e.noun_key))}}));
        return;
    }
    creating_ = true;
    set_message({});
    confirm_button()->setText(kit::tr("redis.new_key_dialog.creating_key_state"));
    confirm_button()->setEnabled(false);
    // The work holds its own copies of the driver pointer, the database number and the plan and
    // never touches the dialog, so later typing cannot change what is written.
    kit::run_in_background(
        this,
        [driver = driver_, db = db_, plan = *plan] {
            return driver->create_key(db, plan.key, plan.edits);
        },
        [this, key = plan->key](db::redis::KvResult<db::redis::CreateOutcome> outcome) {
            // Undone before the outcome is looked at, so after an error or an existing key the
            // user can correct the form and press the button again.
            creating_ = false;
            confirm_button()->setText(kit::tr("redis.new_key_dialog.create_key_button"));
            confirm_button()->setEnabled(true);
            if (!outcome) {
                set_message(QString::fromStdString(outcome.error().display()));
                return;
            }
            if (*outcome == db::redis::CreateOutcome::AlreadyExists) {
                set_message(kit::tr("redis.new_key_dialog.key_already_exists_warning"));
                return;
            }
            // Must be set before confirm(), or the handler would start a second create instead of
            // letting the dialog close.
            created_ = true;
            // The dialog deletes itself when closed, so the callback is copied out first and no
            // member is used after confirm().
            auto callback = on_created_;
            confirm();
            if (callback) callback(key);
        });
}

NewKeyDialog* open_new_key_dialog(QWidget* window, std::shared_ptr<db::redis::KvDriver> driver,
                                  std::uint32_t db, std::optional<std::string> prefix,
                                  std::function<void(const std::string& key)> on_created) {
    auto* dialog =
        new NewKeyDialog(window, std::move(driver), db, std::move(prefix), std::move(on_created));
    dialog->open();
    return dialog;
}

}  // namespace velmo::ui::redis::new_key_dialog

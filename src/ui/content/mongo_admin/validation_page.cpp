/*
 * Shows a MongoDB collection's validation rules with their level and action, lets them be edited,
 * and tries the edited rule against the collection. state_ calls back into the page to reset, load
 * and repaint; a load fills the widgets first and then server_settings_, the baseline that
 * modified() and revert() compare with. Edits repaint the page at once and start a timer, which
 * leads to refresh_preview() and its own task. The preview is one variant, idle, checking, ready
 * or failed, and paint_preview() draws whichever it holds. A generation counter drops preview
 * results that a newer run or a reset has overtaken. Saving checks the draft, builds a statement
 * and passes it to state_ for confirmation.
 */
#include "ui/content/mongo_admin/validation_page.h"

#include <Qsci/qsciscintilla.h>

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "db/mongo/admin/index_listing.h"
#include "db/mongo/shell/value_reader.h"
#include "lib/i18n.h"
#include "lib/white_space.h"
#include "ui/content/mongo_admin/rules_editor.h"
#include "ui/content/status_bar/status_bar.h"
#include "ui/kit/button.h"
#include "ui/kit/follow_font.h"
#include "ui/kit/follow_language.h"
#include "ui/kit/icons.h"
#include "ui/kit/mono_font.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::content::mongo_admin {

namespace admin = db::mongo::admin;

// A starting point that accepts every document: each one is already a BSON object, and an empty
// "properties" constrains no field. Adding it therefore refuses nothing until the user fills it
// in.
const char* const kDefaultRule =
    "{\n  \"$jsonSchema\": {\n    \"bsonType\": \"object\",\n    \"properties\": {}\n  }\n}";

namespace {

// Counted from the last change, since each change restarts the timer: edits at 0, 300 and 600 ms
// give one preview, at 1000 ms.
constexpr int kDebounceMillis = 400;

// Returns a copy that owns its characters, so a temporary such as the editor's text may be passed
// and the result kept.
std::string trimmed(std::string_view text) {
    return std::string(lib::trim_white_space(text));
}

void paint(QLabel* label, const char* colour_key) {
    tint(label, colour_key);
}

// Plain text matters here: error messages go through such labels, and any markup in them must
// appear as typed. `scale` is in rem, so 0.875 is 14 px when the rem is 16 px.
QLabel* small_label(QWidget* parent, const char* id, double scale = 0.875) {
    auto* label = new QLabel(parent);
    label->setObjectName(id);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    kit::follow_rem_font(label, scale);
    return label;
}

// Built with nothing chosen, so a level or action is never displayed before one has been read.
// current_draft() reads that state as an empty string and save() refuses it.
QComboBox* setting_select(const char* id, std::initializer_list<const char*> items,
                          QWidget* parent) {
    auto* select = new QComboBox(parent);
    select->setObjectName(id);
    for (const char* item : items) select->addItem(QString::fromLatin1(item));
    // Must follow the insertions, because a combo box selects its first item by itself when it
    // goes from empty to filled.
    select->setCurrentIndex(-1);
    select->setFixedWidth(160);
    return select;
}

}  // namespace

// Checks that the text parses as a document and returns the trimmed text itself, not the parsed
// form, so the user's own layout survives. An error is a translated message ready to be shown.
std::expected<std::string, std::string> parse_validator_text(std::string_view text) {
    std::string rules = trimmed(text);
    // Empty rules are valid and mean no validator: a cleared editor can be saved, and this returns
    // "" rather than a parse error.
    if (rules.empty()) return rules;
    auto parsed = db::mongo::shell::parse_document(rules);
    if (!parsed) {
        return std::unexpected(lib::i18n::t("admin.mongo_indexes.parse_validation_rules_failed",
                                            {{"e", parsed.error().message}}));
    }
    return rules;
}

// Asks for the kind first, because only a standard collection has its settings read. Anything else
// succeeds with `settings` left empty, which the page takes as nothing to edit rather than as a
// failure. Both error types are turned into plain text here.
std::expected<LoadedValidation, std::string> load_validation(const db::mongo::ClientPool& client,
                                                             const std::string& database,
                                                             const std::string& collection) {
    auto kind = admin::collection_kind(client, database, collection);
    if (!kind) return std::unexpected(kind.error());
    LoadedValidation loaded;
    loaded.kind = *kind;
    if (*kind != db::mongo::CollectionKind::Collection) return loaded;
    auto settings = admin::read_validation_settings(client, database, collection);
    if (!settings) return std::unexpected(settings.error().display());
    loaded.settings = std::move(*settings);
    return loaded;
}

// Builds the widgets once; later changes only set texts, visibility and enabled states. The hooks
// given to state_ capture `this` and use widgets created in the body below, so none of them may be
// called while state_ itself is being constructed.
MongoValidationPage::MongoValidationPage(QWidget* parent)
    : QWidget(parent),
      state_(this, AdminPageState::Hooks{
                       .reset = [this] { reset_rules(); },
                       .repaint = [this] { repaint_page(); },
                       .after_success = {},
                       .start_load = [this](std::uint64_t generation) { start_load(generation); },
                   }) {
    setObjectName("mongo-validation-page");
    auto* column = scrolled_column(this, "mongo-validation-scroll", 0.75);
    // The widget that carries the scrolled layout; the page's parts are its children, so they
    // scroll together.
    auto* content = column->parentWidget();

    auto* header = new QHBoxLayout;
    header->setObjectName("mongo-validation-header");
    header_ = header;
    hint_ = small_label(content, "mongo-validation-hint");
    paint(hint_, "muted.foreground");
    modified_ = small_label(content, "mongo-validation-modified", 0.75);
    // Keeps this short mark on one line, as the hint beside it takes the stretch and does the
    // wrapping.
    modified_->setWordWrap(false);
    revert_ = new kit::Button(kit::ButtonStyle::Secondary, QString(), content);
    revert_->setObjectName("mongo-validation-revert");
    save_ = new kit::Button(kit::ButtonStyle::Primary, QString(), content);
    save_->setObjectName("mongo-validation-save");
    header->addWidget(hint_, 1);
    header->addWidget(modified_);
    header->addWidget(revert_);
    header->addWidget(save_);
    column->addLayout(header);

    error_ = small_label(content, "mongo-admin-error");
    error_->hide();
    column->addWidget(error_);

    auto* rules = new QGroupBox(content);
    rules->setObjectName("mongo-validation-rules");
    auto* rules_column = new QVBoxLayout(rules);
    // The group's title with its icon before it, which a group box title cannot carry.
    auto* rules_header = new QHBoxLayout;
    rules_icon_ = new QLabel(rules);
    rules_icon_->setObjectName("mongo-validation-rules-icon");
    auto* rules_title = new QLabel(rules);
    rules_title->setObjectName("mongo-validation-rules-title");
    QFont title_font = rules_title->font();
    title_font.setWeight(QFont::DemiBold);
    rules_title->setFont(title_font);
    rules_header->addWidget(rules_icon_);
    rules_header->addWidget(rules_title);
    rules_header->addStretch(1);
    rules_column->addLayout(rules_header);
    editor_stack_ = new QStackedWidget(rules);
    // The editor and the empty state share one height, so switching between them does not move the
    // settings and the preview below.
    editor_stack_->setFixedHeight(240);
    editor_ = new_rules_editor(editor_stack_, QStringLiteral("mongo-validation-editor"));
    add_rule_ = new kit::Button(kit::ButtonStyle::Secondary, QString());
    add_rule_->setObjectName("mongo-validation-add-rule");
    add_rule_->set_icon_path("icons/plus.svg");
    empty_state_ = status_bar::icon_item(QStringLiteral("icons/shield.svg"), QString(), QString(),
                                         add_rule_, editor_stack_);
    kit::follow_language(empty_state_, [empty = empty_state_] {
        empty->set_title(kit::tr("admin.mongo_indexes.no_validation_rules"));
        empty->set_description(kit::tr("admin.mongo_indexes.no_validation_rules_hint"));
    });
    editor_stack_->addWidget(editor_);
    editor_stack_->addWidget(empty_state_);
    rules_column->addWidget(editor_stack_);

    auto* selects = new QHBoxLayout;
    selects->setObjectName("mongo-validation-selects");
    selects_ = selects;
    level_ = setting_select("mongo-validation-level", {"strict", "moderate", "off"}, rules);
    action_ = setting_select("mongo-validation-action", {"error", "warn"}, rules);
    auto* level_label = small_label(rules, "mongo-validation-level-label");
    auto* action_label = small_label(rules, "mongo-validation-action-label");
    for (auto [label, select] :
         {std::pair{level_label, level_}, std::pair{action_label, action_}}) {
        auto* field = new QVBoxLayout;
        field->addWidget(label);
        field->addWidget(select);
        selects->addLayout(field);
    }
    selects->addStretch(1);
    rules_column->addLayout(selects);
    auto* help = small_label(rules, "mongo-validation-help", 0.75);
    paint(help, "muted.foreground");
    rules_column->addWidget(help);
    column->addWidget(rules);

    preview_panel_ = new QGroupBox(content);
    preview_panel_->setObjectName("mongo-validation-preview");
    auto* preview = new QVBoxLayout(preview_panel_);
    auto* title_row = new QHBoxLayout;
    preview_icon_ = new QLabel(preview_panel_);
    preview_icon_->setObjectName("mongo-validation-preview-icon");
    title_row->addWidget(preview_icon_);
    auto* preview_title = new QLabel(preview_panel_);
    preview_title->setObjectName("mongo-validation-preview-title");
    // The qualifier is needed: the local QFont `title_font` declared above hides the function of
    // the same name.
    kit::follow_font(preview_title, mongo_admin::title_font);
    preview_updating_ = small_label(preview_panel_, "mongo-validation-preview-updating", 0.75);
    paint(preview_updating_, "muted.foreground");
    title_row->addWidget(preview_title);
    title_row->addWidget(preview_updating_);
    title_row->addStretch(1);
    preview->addLayout(title_row);
    // Its size depends on what it says: set at each drawing.
    preview_message_ = new QLabel(preview_panel_);
    preview_message_->setObjectName("mongo-validation-preview-message");
    preview_message_->setTextFormat(Qt::PlainText);
    preview_message_->setWordWrap(true);
    preview->addWidget(preview_message_);
    preview_result_ = new QWidget(preview_panel_);
    auto* result = new QVBoxLayout(preview_result_);
    result->setContentsMargins(0, 0, 0, 0);
    auto* figure_label =
        small_label(preview_result_, "mongo-validation-preview-violations-label", 0.75);
    paint(figure_label, "muted.foreground");
    figure_ = new QLabel(preview_result_);
    figure_->setObjectName("mongo-validation-preview-figure");
    kit::follow_font(figure_, [](const QFont& font) {
        QFont large = kit::rem_font(font, 1.5);
        large.setWeight(QFont::DemiBold);
        return large;
    });
    result->addWidget(figure_label);
    result->addWidget(figure_);
    // Builds one sample's caption, scrolling text box and "none" note. paint_preview() later shows
    // either the box or the note, never both, depending on whether the preview found such a
    // document.
    const auto sample = [this, result](const char* id, const char* label_key) {
        auto* label = small_label(preview_result_, "mongo-validation-preview-sample-label", 0.75);
        kit::set_text_following_language(label, label_key);
        paint(label, "muted.foreground");
        // A long document scrolls in its box rather than being cut off.
        SampleBlock block;
        block.box = new QScrollArea(preview_result_);
        block.box->setObjectName(id);
        block.box->setMaximumHeight(136);
        block.box->setWidgetResizable(true);
        block.box->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        block.box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        block.text = new QLabel(block.box);
        block.text->setObjectName(QString::fromLatin1(id) + "-text");
        block.text->setTextFormat(Qt::PlainText);
        // The label's own font is ignored: the sample is in the monospaced font, sized in rem so
        // that it grows with the interface text.
        kit::follow_font(block.text, [](const QFont&) {
            QFont sample = kit::mono_font();
            sample.setPixelSize(kit::rem_px(0.75));
            return sample;
        });
        block.text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        block.text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        block.box->setWidget(block.text);
        block.none = small_label(preview_result_, "mongo-validation-preview-none", 0.75);
        paint(block.none, "muted.foreground");
        result->addWidget(label);
        result->addWidget(block.box);
        result->addWidget(block.none);
        return block;
    };
    passing_ = sample("mongo-validation-preview-passing",
                      "admin.mongo_indexes.validation_preview_passing");
    failing_ = sample("mongo-validation-preview-failing",
                      "admin.mongo_indexes.validation_preview_failing");
    preview->addWidget(preview_result_);
    column->addWidget(preview_panel_);
    column->addStretch(1);

    kit::set_text_following_language(rules_title, "admin.mongo_indexes.group_validation_rules");
    kit::set_text_following_language(level_label, "admin.mongo_indexes.validation_level");
    kit::set_text_following_language(action_label, "admin.mongo_indexes.on_failure");
    kit::set_text_following_language(help, "admin.mongo_indexes.validation_rules_help");
    kit::set_text_following_language(preview_title, "admin.mongo_indexes.validation_preview_title");
    kit::set_text_following_language(figure_label,
                                     "admin.mongo_indexes.validation_preview_violations");

    debounce_.setObjectName("validation-preview-debounce");
    // Single shot, so that one burst of edits leads to one preview instead of a repeating query.
    debounce_.setSingleShot(true);
    debounce_.setInterval(kDebounceMillis);
    connect(&debounce_, &QTimer::timeout, this, [this] { refresh_preview(); });
    // By the signal's name: QScintilla loads with the first editor (see the highlighter).
    connect(editor_, SIGNAL(textChanged()), this, SLOT(on_editor_event()));
    // A level or action change runs the preview again too: the collection may have changed since.
    for (QComboBox* select : {level_, action_}) {
        // The signal also fires when code changes the index, so loading and reverting pass through
        // here as well as the user's choice. Both then start or run a preview themselves, which
        // replaces the one scheduled here.
        connect(select, &QComboBox::currentIndexChanged, this, [this] {
            repaint_page();
            schedule_preview();
        });
    }
    connect(add_rule_, &QPushButton::clicked, this, [this] { add_rule(); });
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    connect(revert_, &QPushButton::clicked, this, [this] { revert(); });
    apply_sizes();
    // Spacings are plain pixel numbers computed from the rem, and the badge's style sheet and the
    // icons have colours baked in, so neither follows a theme change without being set again.
    connect(&kit::Theme::global(), &kit::Theme::changed, this, [this] {
        apply_sizes();
        repaint_page();
    });
    // Covers the texts that repaint_page() picks by state; the fixed captions were bound to the
    // language one by one above.
    kit::follow_language(this, [this] { repaint_page(); });
}

// Runs at every text change, including those made by set_editor_text(). Repainting is always due,
// as the buttons and the empty state depend on the text, but only a user's edit schedules a
// preview: code that sets the text decides that for itself.
void MongoValidationPage::on_editor_event() {
    repaint_page();
    if (!setting_text_) schedule_preview();
}

void MongoValidationPage::set_target(AdminTarget target) {
    state_.set_target(std::move(target));
}

// Reads what the widgets hold now. The rules come untrimmed, and a select without a choice gives
// "", which is no valid level or action.
MongoValidationPage::Draft MongoValidationPage::current_draft() const {
    return Draft{rules_text(*editor_),
                 level_->currentIndex() < 0 ? "" : kit::to_utf8(level_->currentText()),
                 action_->currentIndex() < 0 ? "" : kit::to_utf8(action_->currentText())};
}

// Compares with the last settings read, ignoring white space at the ends of the rules only. With
// "{a: 1}" on the server, "{a: 1}" plus a newline is unmodified, while "{ a: 1 }" counts as
// modified although it means the same. Without settings from the server there is nothing to differ
// from, hence false.
bool MongoValidationPage::modified() const {
    if (!server_settings_) return false;
    const Draft draft = current_draft();
    return trimmed(draft.rules) != trimmed(server_settings_->validator) ||
           draft.level != server_settings_->level || draft.action != server_settings_->action;
}

void MongoValidationPage::reset_rules() {
    // Cleared before the editor is emptied: the text change repaints the page, and with the old
    // settings still in place the empty text would count as an edit.
    server_settings_.reset();
    set_editor_text("");
    // Stops all three ways an old preview could still arrive: a result on its way fails the
    // generation check, a waiting timer is stopped, and the running task is cancelled.
    ++preview_generation_;
    debounce_.stop();
    preview_slot_.cancel();
    preview_ = PreviewIdle{};
}

// The first function receives copies of the driver and names and touches neither the page nor its
// widgets, so a change of target meanwhile cannot alter what it reads. The second one brings the
// result back to the page.
void MongoValidationPage::start_load(std::uint64_t generation) {
    state_.slot().run(
        this,
        [driver = state_.target().driver, database = state_.target().database,
         collection =
             state_.target().collection]() -> std::expected<LoadedValidation, std::string> {
            auto client = mongo_client(driver);
            if (!client) return std::unexpected(client.error());
            return load_validation(**client, database, collection);
        },
        [this, generation](std::expected<LoadedValidation, std::string> result) {
            // Copied out before `result` is moved from. apply_loaded() must answer false whenever
            // it is given an error, since the value is unpacked on its word alone.
            const auto error = result ? std::nullopt : std::optional<std::string>(result.error());
            if (state_.apply_loaded(generation, error)) apply_settings(std::move(*result));
        });
}

// Selects by exact, case-sensitive text. A value that is not among the items leaves the selection
// as it was, rather than clearing it.
void MongoValidationPage::select_setting(QComboBox* select, const std::string& value) {
    const int found =
        select->findText(QString::fromStdString(value), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found >= 0) select->setCurrentIndex(found);
}

// The kind is set first because refresh_preview() and repaint_page() both branch on it. A view or
// time series arrives without settings, so its widgets are left alone and server_settings_ becomes
// empty, which keeps modified() false.
void MongoValidationPage::apply_settings(LoadedValidation loaded) {
    state_.set_kind(kind_of(loaded.kind));
    if (loaded.settings) {
        set_editor_text(loaded.settings->validator);
        select_setting(level_, loaded.settings->level);
        select_setting(action_, loaded.settings->action);
    }
    // Set after the widgets are filled, since this moves the settings out of `loaded`. The final
    // repaint then compares the widgets with the new baseline.
    server_settings_ = std::move(loaded.settings);
    // Runs at once instead of waiting out the delay, and stops the timer that the select changes
    // above may have started.
    refresh_preview();
    repaint_page();
}

// The editor emits its change signal inside setText(), so the flag is up exactly while
// on_editor_event() runs for this change. Callers that want a preview must ask for it.
void MongoValidationPage::set_editor_text(const std::string& text) {
    setting_text_ = true;
    editor_->setText(QString::fromStdString(text));
    setting_text_ = false;
}

// Puts the default rule in the editor as an unsaved edit; the server is not changed until it is
// saved and confirmed.
void MongoValidationPage::add_rule() {
    set_editor_text(kDefaultRule);
    state_.set_action_error(std::nullopt);
    schedule_preview();
    repaint_page();
    // Deferred to the next turn of the event loop, after the click on the button has been fully
    // handled and the editor has replaced the empty state. With the editor as context, the call is
    // dropped if the editor is destroyed first.
    QTimer::singleShot(0, editor_, [editor = editor_] { editor->setFocus(); });
}

// Puts back the last settings read, without asking the server again. The error of a failed save
// goes too, as it spoke of the discarded draft.
void MongoValidationPage::revert() {
    if (!server_settings_) return;
    set_editor_text(server_settings_->validator);
    select_setting(level_, server_settings_->level);
    select_setting(action_, server_settings_->action);
    state_.set_action_error(std::nullopt);
    schedule_preview();
    repaint_page();
}

// Checks the draft and offers the change for confirmation; nothing is sent from here directly.
// Each refusal sets an error and repaints, so that the message appears, and leaves the draft as
// typed.
void MongoValidationPage::save() {
    if (!state_.has_connection()) return;
    const Draft draft = current_draft();
    if (draft.level.empty() || draft.action.empty()) {
        state_.set_action_error(kit::tr("admin.mongo_indexes.choose_validation_level"));
        repaint_page();
        return;
    }
    auto rules = parse_validator_text(draft.rules);
    if (!rules) {
        state_.set_action_error(QString::fromStdString(rules.error()));
        repaint_page();
        return;
    }
    // The draft has passed, so an earlier refusal's message must not stay beside the confirmation.
    state_.set_action_error(std::nullopt);
    admin::ValidationSettings settings;
    settings.validator = *rules;
    settings.level = draft.level;
    settings.action = draft.action;
    // An unedited rule goes back as the server's own document, not through its text.
    if (server_settings_ && server_settings_->server_validator &&
        *rules == trimmed(server_settings_->validator)) {
        // Changing only the level, say from "strict" to "moderate", comes through here, and so
        // does adding white space around the rules. Any other edit to the text leaves this unset
        // and the typed rules are used.
        settings.server_validator = server_settings_->server_validator;
    }
    state_.confirm_change(kit::tr("admin.mongo_indexes.save_validation_confirm"),
                          kit::tr("admin.mongo_indexes.validation_rules_scope_hint"),
                          kit::tr("admin.mongo_indexes.save"), kit::ButtonStyle::Primary,
                          {admin::validation_statement(state_.target().collection, settings)},
                          window());
    repaint_page();
}

// Starting a running timer restarts it, so every call pushes the preview back by the full delay.
void MongoValidationPage::schedule_preview() {
    debounce_.start();
}

// Brings the preview in line with the draft as it is now. It ends in one of three ways: idle when
// there is nothing to check, failed when the rules do not parse, or checking with a task started.
// Each way repaints the preview.
void MongoValidationPage::refresh_preview() {
    // A run now stands in for one still waiting.
    debounce_.stop();
    // Raised before the early returns as well, so that clearing the rules also invalidates a
    // result still on its way.
    ++preview_generation_;
    preview_slot_.cancel();
    const Draft draft = current_draft();
    // Empty rules are not previewed, and neither is a view or time series, which has no rules to
    // edit here.
    const bool wanted = state_.loaded() && state_.kind() == CollectionKind::Collection &&
                        !trimmed(draft.rules).empty();
    if (!state_.has_connection() || !wanted) {
        preview_ = PreviewIdle{};
        paint_preview();
        return;
    }
    // A syntax error is found here without a query. It also drops the earlier result, so the next
    // valid rule starts from the loading message rather than from old figures.
    if (auto rules = parse_validator_text(draft.rules); !rules) {
        preview_ = PreviewFailed{rules.error()};
        paint_preview();
        return;
    }
    // The last good result stays on display while a new one is computed. It is taken from a ready
    // state, or handed on from a check that is itself being replaced, so several quick runs in a
    // row do not lose it.
    std::optional<admin::ValidationPreview> previous;
    if (const auto* ready = std::get_if<PreviewReady>(&preview_)) previous = ready->result;
    if (const auto* checking = std::get_if<PreviewChecking>(&preview_))
        previous = checking->previous;
    preview_ = PreviewChecking{std::move(previous)};
    const auto generation = preview_generation_;
    preview_slot_.run(
        this,
        [driver = state_.target().driver, database = state_.target().database,
         collection = state_.target().collection,
         text = draft.rules]() -> std::expected<admin::ValidationPreview, std::string> {
            auto client = mongo_client(driver);
            if (!client) return std::unexpected(client.error());
            auto preview = admin::validation_preview(**client, database, collection, text);
            if (!preview) return std::unexpected(preview.error().display());
            return std::move(*preview);
        },
        [this, generation](std::expected<admin::ValidationPreview, std::string> result) {
            // If this run was started as 4 and another edit has since made the counter 5, its
            // answer belongs to older rules and is ignored; run 5 will draw its own.
            if (generation != preview_generation_) return;
            if (result) {
                preview_ = PreviewReady{std::move(*result)};
            } else {
                preview_ = PreviewFailed{result.error()};
            }
            paint_preview();
        });
    paint_preview();
}

// Draws from preview_ alone and can be called at any time. Exactly one of the result and the
// message is visible: the result when there is one, even an earlier one during a check, otherwise
// the message.
void MongoValidationPage::paint_preview() {
    preview_icon_->setPixmap(
        kit::icon_pixmap("icons/eye.svg", kit::Theme::global().color("foreground"), 14));
    rules_icon_->setPixmap(
        kit::icon_pixmap("icons/shield-check.svg", kit::Theme::global().color("foreground"), 14));
    const bool checking = std::holds_alternative<PreviewChecking>(preview_);
    preview_updating_->setText(kit::tr("admin.mongo_indexes.validation_preview_updating"));
    preview_updating_->setVisible(checking);
    // Points into preview_, which must not be reassigned while this function still uses it.
    const admin::ValidationPreview* result = nullptr;
    if (const auto* ready = std::get_if<PreviewReady>(&preview_)) result = &ready->result;
    if (const auto* check = std::get_if<PreviewChecking>(&preview_); check && check->previous)
        result = &*check->previous;
    preview_result_->setVisible(result != nullptr);
    preview_message_->setVisible(result == nullptr);
    if (result) {
        // When counting stopped at a limit the figure is a lower bound and is marked so: 100
        // violations read "≥ 100", or plain "100" when the count is complete.
        figure_->setText(result->more_than_limit ? QStringLiteral("≥ %1").arg(result->violations)
                                                 : QString::number(result->violations));
        // Success needs both a zero and a complete count; a count cut short is a warning whatever
        // its figure.
        paint(figure_, result->more_than_limit || result->violations > 0 ? "warning.background"
                                                                         : "success.background");
        const auto sample = [](const SampleBlock& block, const std::optional<std::string>& text) {
            // The text is set first because the height below is measured from it. With a frame 1
            // px wide, a document 60 px tall gives a box at least 62 px high, and one of 300 px is
            // held to the 136 px maximum and scrolls.
            block.text->setText(text ? QString::fromStdString(*text) : QString());
            // As tall as the document up to the cap; a longer one scrolls.
            block.box->setMinimumHeight(
                std::min(block.box->maximumHeight(),
                         block.text->sizeHint().height() + 2 * block.box->frameWidth()));
            block.box->setVisible(text.has_value());
            block.none->setText(kit::tr("admin.mongo_indexes.validation_preview_none"));
            block.none->setVisible(!text);
        };
        sample(passing_, result->passing_sample);
        sample(failing_, result->failing_sample);
    } else if (const auto* failed = std::get_if<PreviewFailed>(&preview_)) {
        // Font and colour are set along with the text, as the same label serves as a smaller
        // caption in the other states.
        preview_message_->setText(QString::fromStdString(failed->text));
        kit::follow_rem_font(preview_message_, 0.875);
        paint(preview_message_, "danger.background");
    } else {
        preview_message_->setText(kit::tr(checking
                                              ? "admin.mongo_indexes.validation_preview_loading"
                                              : "admin.mongo_indexes.validation_preview_idle"));
        // A hint caption, smaller than an error.
        style_caption(preview_message_, 0.75);
    }
    emit preview_changed();
}

// Set again when the interface text size changes, so the page follows it while open.
void MongoValidationPage::apply_sizes() {
    header_->setSpacing(kit::rem_px(0.5));
    selects_->setSpacing(kit::rem_px(1));
}

// Derives every text, visibility and enabled state from state_, the widgets and server_settings_,
// so it may be called after any change, in any number. It must not set the editor's text or a
// select's choice: their change signals call it, and it would call itself again.
void MongoValidationPage::repaint_page() {
    const bool loaded = state_.loaded();
    const bool standard = state_.kind() == CollectionKind::Collection;
    // Not simply the opposite of `standard`: a kind that is neither of these two falls through to
    // the general hint.
    const bool other_kind =
        state_.kind() == CollectionKind::View || state_.kind() == CollectionKind::TimeSeries;
    if (!loaded) {
        hint_->setText(kit::tr("admin.mongo_indexes.loading_validation_rules"));
    } else if (other_kind) {
        hint_->setText(kit::tr("admin.mongo_indexes.only_standard_collections_validation"));
    } else {
        hint_->setText(kit::tr("admin.mongo_indexes.validation_rules_scope_hint"));
    }
    const bool is_modified = modified();
    const bool editable = state_.editable();
    modified_->setText(kit::tr("admin.mongo_indexes.modified"));
    modified_->setVisible(is_modified);
    // The two-argument arg() fills %1 and %2 with the colours, and each later call fills the
    // lowest number left, so the radius must come before the padding.
    modified_->setStyleSheet(
        QStringLiteral(
            "QLabel { background: %1; color: %2; border-radius: %3px; padding: 0 %4px; }")
            .arg(kit::Theme::global().color("primary.background").name(),
                 kit::Theme::global().color("primary.foreground").name())
            .arg(kit::Theme::global().radius())
            .arg(kit::rem_px(0.375)));
    revert_->setText(kit::tr("admin.mongo_indexes.revert"));
    save_->setText(kit::tr("admin.mongo_indexes.save_ellipsis"));
    add_rule_->setText(kit::tr("admin.mongo_indexes.add_rule"));
    // Reverting only needs an edit to undo, while saving also needs a standard collection, the
    // only kind whose rules are loaded.
    revert_->setEnabled(is_modified && editable);
    save_->setEnabled(is_modified && editable && standard);
    add_rule_->setEnabled(editable);
    state_.show_error_line(error_);
    // White space alone counts as empty, so deleting the last visible character swaps the editor
    // for the empty state with its button. Before the load ends, the editor stays in place instead
    // of claiming that there are no rules.
    const bool empty = loaded && standard && trimmed(rules_text(*editor_)).empty();
    editor_stack_->setCurrentWidget(empty ? empty_state_ : static_cast<QWidget*>(editor_));
    preview_panel_->setVisible(loaded && standard);
    // The preview's icons, colours and texts depend on theme and language too, so each repaint of
    // the page includes it, and preview_changed() is emitted before repainted().
    paint_preview();
    emit repainted();
}

}  // namespace velmo::ui::content::mongo_admin

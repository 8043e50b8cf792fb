/*
 * Builds the form for a new or edited favorite and the dialog around it. The form keeps its state
 * in a few members (folder, scope, errors, whether a new folder is being typed); handlers change
 * one of them and call render, which derives visibility, texts, marks and the Save button from
 * them. Enter in an input, the save action and the dialog's confirm button all lead to submit,
 * which checks the input, builds a draft and hands it to the library. The open function joins form
 * and dialog in the order they need.
 */
#include "ui/library/favorite_form.h"

#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "db/sql/format/format_sql.h"
#include "lib/white_space.h"
#include "library/favorite_draft.h"
#include "ui/actions/action.h"
#include "ui/app_state/app_state.h"
#include "ui/app_state/connection_list.h"
#include "ui/content/query_tab/editor_look.h"
#include "ui/kit/button.h"
#include "ui/kit/copy.h"
#include "ui/kit/dialog.h"
#include "ui/kit/icons.h"
#include "ui/kit/key_hint.h"
#include "ui/kit/tab_out.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"
#include "ui/query_library/query_library.h"
#include "ui/shortcuts/shortcuts.h"
#include "ui/sql_editor/editor_highlighter.h"
#include "ui/sql_editor/pasted_returns.h"

namespace velmo::ui::favorite_form {

namespace {

QColor theme(std::string_view key) {
    return kit::Theme::global().color(key);
}

using kit::q;

QLabel* field_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-weight: 500;"));
    return label;
}

QLabel* muted(const QString& text, QWidget* parent, int px = 12) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                             .arg(kit::css_color(theme("muted.foreground")))
                             .arg(px));
    return label;
}

// No id gives no connection, and the form then has no pill, dialect or scope choice. An id that
// cannot be looked up still gives one, with a generic text as name and label and dialect 0, so an
// edit does not silently drop the draft's binding to that id.
std::optional<FormConnection> form_connection(const std::optional<std::string>& id) {
    if (!id) return std::nullopt;
    std::optional<storage::StoredConnectionConfig> record;
    if (auto* state = app_state::AppState::global()) record = state->connection_list().find(*id);
    if (!record) {
        const auto text = kit::to_utf8(kit::tr("shell.favorite_form.favorite_current_connection"));
        return FormConnection{*id, text, text, 0};
    }
    FormConnection out{*id, record->name, record->name,
                       velmo::library::formatting_dialect(record->kind)};
    // The pill shows this label, the scope card's badge the name alone; a missing or empty
    // database leaves the two equal.
    if (record->database && !record->database->empty())
        out.label += " \xC2\xB7 " + *record->database;
    return out;
}

// A clickable card for one scope choice.
class ScopeCard : public QWidget {
  public:
    ScopeCard(std::function<void()> on_click, QWidget* parent)
        : QWidget(parent), on_click_(std::move(on_click)) {
        setCursor(Qt::PointingHandCursor);
        // A plain widget needs this attribute to paint the background and border that render gives
        // the card by style sheet.
        setAttribute(Qt::WA_StyledBackground);
    }

  protected:
    // Acts on release, and only with the pointer still over the card, so a press can be called off
    // by dragging away. A click on the radio goes to the radio's own handler instead.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            on_click_();
    }

  private:
    std::function<void()> on_click_;
};

}  // namespace

FavoriteForm::FavoriteForm(query_library::QueryLibrary* library,
                           std::optional<std::string> editing_id,
                           const velmo::library::FavoriteDraft& draft, bool all_connections,
                           QWidget* parent)
    : QWidget(parent), library_(library), editing_id_(std::move(editing_id)) {
    setObjectName("favorite-form");
    // Without a library the folder list stays empty and submit refuses.
    if (library_) folders_ = library_->folders();
    connection_ = form_connection(draft.connection_id);
    // A folder of nothing but white space counts as none and leaves folder_ unset, while " Reports
    // " becomes "Reports".
    const auto folder = lib::trim_white_space(draft.folder);
    if (!folder.empty()) folder_ = std::string(folder);
    // Without a connection there is nothing to bind to, so the scope is all connections whatever
    // the caller passed.
    scope_all_ = all_connections || !connection_;
    build();
    // The inputs exist only after build, which also connects their signals: a setText that changes
    // the text already runs render, so connection, folder and scope have to be set before this
    // point.
    name_input_->setText(q(draft.name));
    keyword_input_->setText(q(draft.keyword));
    sql_editor_->setText(q(draft.sql));
    clear_errors();
    // Needed even after the texts above, which may emit no change when the draft is empty.
    render();
}

void FavoriteForm::build() {
    shortcuts::set_key_context(this, "FavoriteForm");
    // Enter in the inputs (see eventFilter) and secondary-s ask the dialog's confirm to submit.
    actions::on_action(this, "favorite_form::SaveFavorite",
                       [this](const actions::Action&) { emit submit_requested(); });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout();
    auto* badge = new QLabel(this);
    badge->setObjectName("favorite-form-badge");
    badge->setFixedSize(26, 26);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(kit::icon_pixmap("icons/bookmark.svg", theme("primary.background"), 14));
    badge->setStyleSheet(
        QStringLiteral("#favorite-form-badge { background: %1; border-radius: 6px; }")
            .arg(kit::css_color(kit::with_opacity(theme("primary.background"), 0.12))));
    header->addWidget(badge);
    auto* title = new QLabel(kit::tr(editing_id_ ? "shell.favorite_form.edit_favorite_title"
                                                 : "shell.favorite_form.new_favorite_title"),
                             this);
    title->setObjectName("favorite-form-title");
    title->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 15px;"));
    header->addWidget(title);
    if (connection_) {
        auto* pill = new QLabel(QStringLiteral("\u25CF ") + q(connection_->label), this);
        pill->setObjectName("favorite-connection-pill");
        pill->setStyleSheet(
            QStringLiteral(
                "color: %1; background: %2; border-radius: 9px; padding: 1px 8px; font-size: 12px;")
                .arg(kit::css_color(theme("muted.foreground")),
                     kit::css_color(theme("muted.background"))));
        header->addWidget(pill);
    }
    header->addStretch(1);
    column->addLayout(header);
    column->addWidget(muted(kit::tr("shell.favorite_form.favorite_desc"), this, 13));

    // Name and folder.
    auto* name_row = new QHBoxLayout();
    auto* name_field = new QVBoxLayout();
    name_field->addWidget(field_label(kit::tr("shell.favorite_form.name_field"), this));
    name_input_ = new QLineEdit(this);
    name_input_->setObjectName("favorite-name");
    name_input_->setPlaceholderText(kit::tr("shell.favorite_form.placeholder_name"));
    name_field->addWidget(name_input_);
    // Name and folder share the width 58 to 42; in the bottom row the keyword takes 42 and the
    // scope 58, when there is a scope.
    name_row->addLayout(name_field, 58);
    auto* folder_field = new QVBoxLayout();
    folder_field->addWidget(field_label(kit::tr("shell.favorite_form.folder_field"), this));
    // Two rows share this place, the picker and the input for a new folder: render shows one and
    // hides the other by creating_folder_.
    picker_row_ = new QWidget(this);
    auto* picker = new QHBoxLayout(picker_row_);
    picker->setContentsMargins(0, 0, 0, 0);
    folder_button_ = new QToolButton(picker_row_);
    folder_button_->setObjectName("favorite-folder");
    folder_button_->setIcon(kit::icon("icons/folder.svg", theme("muted.foreground")));
    folder_button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    folder_button_->setPopupMode(QToolButton::InstantPopup);
    folder_button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(folder_button_, &QToolButton::pressed, this,
            [this] { folder_button_->setMenu(folder_menu(folder_button_)); });
    picker->addWidget(folder_button_, 1);
    auto* new_folder =
        new kit::Button(kit::ButtonStyle::Ghost, kit::tr("shell.favorite_form.new"), picker_row_);
    new_folder->setObjectName("favorite-folder-new");
    new_folder->set_icon_path("icons/plus.svg");
    new_folder->set_compact(true);
    connect(new_folder, &QPushButton::clicked, this, &FavoriteForm::start_new_folder);
    picker->addWidget(new_folder);
    folder_field->addWidget(picker_row_);
    new_folder_row_ = new QWidget(this);
    auto* new_row = new QHBoxLayout(new_folder_row_);
    new_row->setContentsMargins(0, 0, 0, 0);
    new_folder_input_ = new QLineEdit(new_folder_row_);
    new_folder_input_->setObjectName("favorite-new-folder");
    new_folder_input_->setPlaceholderText(kit::tr("shell.favorite_form.placeholder_new_folder"));
    new_folder_input_->addAction(kit::icon("icons/folder-plus.svg", theme("muted.foreground")),
                                 QLineEdit::LeadingPosition);
    new_row->addWidget(new_folder_input_, 1);
    auto* cancel_folder = new kit::Button(kit::ButtonStyle::Ghost, {}, new_folder_row_);
    cancel_folder->setObjectName("favorite-folder-cancel");
    cancel_folder->set_icon_path("icons/x.svg");
    cancel_folder->set_compact(true);
    cancel_folder->setToolTip(kit::tr("shell.favorite_form.cancel_new"));
    connect(cancel_folder, &QPushButton::clicked, this, &FavoriteForm::cancel_new_folder);
    new_row->addWidget(cancel_folder);
    folder_field->addWidget(new_folder_row_);
    name_row->addLayout(folder_field, 42);
    column->addLayout(name_row);

    // SQL.
    column->addWidget(field_label(QStringLiteral("SQL"), this));
    auto* sql_buttons = new QHBoxLayout();
    auto* format =
        new kit::Button(kit::ButtonStyle::Ghost, kit::tr("shell.favorite_form.format"), this);
    format->setObjectName("favorite-format");
    format->set_icon_path("icons/wand-sparkles.svg");
    format->set_compact(true);
    connect(format, &QPushButton::clicked, this, &FavoriteForm::format_sql);
    sql_buttons->addWidget(format);
    auto* copy =
        new kit::Button(kit::ButtonStyle::Ghost, kit::tr("shell.favorite_form.copy"), this);
    copy->setObjectName("favorite-copy");
    copy->set_icon_path("icons/copy.svg");
    copy->set_compact(true);
    connect(copy, &QPushButton::clicked, this, &FavoriteForm::copy_sql);
    sql_buttons->addWidget(copy);
    sql_buttons->addStretch(1);
    column->addLayout(sql_buttons);
    auto* box = new QFrame(this);
    box->setObjectName("favorite-sql-box");
    box->setStyleSheet(
        QStringLiteral("#favorite-sql-box { border: 1px solid %1; border-radius: 6px; }")
            .arg(kit::css_color(theme("border"))));
    auto* box_column = new QVBoxLayout(box);
    // One pixel on each side keeps the strip and the editor off the box's border; the strip's
    // corner radius of 5 is the box's 6 less that pixel.
    box_column->setContentsMargins(1, 1, 1, 1);
    box_column->setSpacing(0);
    auto* strip_row = new QWidget(box);
    strip_row->setObjectName("favorite-sql-strip");
    strip_row->setStyleSheet(
        QStringLiteral("#favorite-sql-strip { background: %1; border-bottom: 1px solid %2; "
                       "border-top-left-radius: 5px; border-top-right-radius: 5px; }")
            .arg(kit::css_color(theme("muted.background")), kit::css_color(theme("border"))));
    auto* strip = new QHBoxLayout(strip_row);
    strip->setContentsMargins(8, 3, 8, 3);
    count_label_ = muted({}, box, 11);
    count_label_->setObjectName("favorite-count");
    strip->addWidget(count_label_);
    strip->addStretch(1);
    // The connection is fixed once the form is built, so this label is never updated. It is left
    // out when there is no connection or its dialect has no name.
    if (connection_) {
        if (const auto name = velmo::library::dialect_name(connection_->dialect); !name.empty()) {
            auto* dialect = muted(q(std::string(name)), box, 11);
            dialect->setObjectName("favorite-dialect");
            strip->addWidget(dialect);
        }
    }
    box_column->addWidget(strip_row);
    sql_editor_ = new QsciScintilla(box);
    kit::leave_by_ctrl_tab(sql_editor_);
    sql_editor_->setObjectName("favorite-sql");
    // Comes before any text goes in: with UTF-8 off the editor holds Latin-1, and other characters
    // of the SQL would be lost.
    sql_editor_->setUtf8(true);
    // The lexer is a child of the editor and is destroyed with it.
    content::query_tab::apply_editor_look(*sql_editor_, *new QsciLexerSQL(sql_editor_));
    sql_editor::keep_pasted_returns(*sql_editor_);
    sql_editor::attach_highlighter(sql_editor_, "sql");
    sql_editor_->setMinimumHeight(12 * 16);
    box_column->addWidget(sql_editor_, 1);
    column->addWidget(box, 1);

    // Keyword and scope.
    auto* bottom = new QHBoxLayout();
    auto* keyword_field = new QVBoxLayout();
    keyword_field->addWidget(field_label(kit::tr("shell.favorite_form.keyword_field"), this));
    keyword_input_ = new QLineEdit(this);
    keyword_input_->setObjectName("favorite-keyword");
    keyword_input_->setPlaceholderText(kit::tr("shell.favorite_form.keyword_placeholder"));
    // The slash is a label laid over the input, not part of its text: it stands at x 6, and the
    // text margin of 14 keeps typed characters clear of it. The keyword that submit reads
    // therefore has a slash only if the user typed one.
    auto* slash = new QLabel(QStringLiteral("/"), keyword_input_);
    slash->setStyleSheet(
        QStringLiteral("color: %1;").arg(kit::css_color(theme("muted.foreground"))));
    keyword_input_->setTextMargins(14, 0, 0, 0);
    slash->move(6, 4);
    keyword_field->addWidget(keyword_input_);
    // This message and the key hint below take turns: render shows the hint only while there is no
    // keyword error.
    keyword_message_ = new QLabel(this);
    keyword_message_->setObjectName("favorite-keyword-error");
    keyword_message_->setWordWrap(true);
    keyword_message_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;")
                                        .arg(kit::css_color(theme("danger.background"))));
    keyword_field->addWidget(keyword_message_);
    keyword_hint_ = new QWidget(this);
    auto* hint = new QHBoxLayout(keyword_hint_);
    hint->setContentsMargins(0, 0, 0, 0);
    hint->setSpacing(4);
    auto* press = muted(kit::tr("shell.favorite_form.keyword_hint_press"), keyword_hint_, 11);
    press->setWordWrap(true);
    hint->addWidget(press, 1);
    auto* enter = kit::kbd_hint(shortcuts::keystroke_label("enter"), keyword_hint_);
    enter->setObjectName("favorite-keyword-hint-key");
    hint->addWidget(enter, 0, Qt::AlignVCenter);
    hint->addWidget(muted(kit::tr("shell.favorite_form.keyword_hint_expand"), keyword_hint_, 11));
    keyword_field->addWidget(keyword_hint_);
    keyword_field->addStretch(1);
    bottom->addLayout(keyword_field, connection_ ? 42 : 100);
    if (connection_) {
        // Made before the cards, as scope_card uses scope_field_ as their parent. Without a
        // connection neither is made, scope_cards_ stays empty, and scope_all_ keeps the true it
        // got in the constructor.
        scope_field_ = new QWidget(this);
        scope_field_->setObjectName("favorite-scope");
        auto* scope = new QVBoxLayout(scope_field_);
        scope->setContentsMargins(0, 0, 0, 0);
        scope->addWidget(field_label(kit::tr("shell.favorite_form.scope_field"), scope_field_));
        scope->addWidget(scope_card(
            false, kit::tr("shell.favorite_form.this_connection_only"), q(connection_->name),
            kit::tr("shell.favorite_form.scope_current_desc"), "favorite-scope-current"));
        scope->addWidget(scope_card(true, kit::tr("shell.favorite_form.all_connections"), {},
                                    kit::tr("shell.favorite_form.scope_global_desc"),
                                    "favorite-scope-global"));
        bottom->addWidget(scope_field_, 58);
    }
    column->addLayout(bottom);
    error_label_ = new QLabel(this);
    error_label_->setObjectName("favorite-error");
    error_label_->setWordWrap(true);
    error_label_->setStyleSheet(
        QStringLiteral("color: %1;").arg(kit::css_color(theme("danger.background"))));
    column->addWidget(error_label_);
    // The keys that do what the footer's buttons do; the dialog puts them before the buttons.
    key_hints_ = new QWidget(this);
    key_hints_->setObjectName("favorite-key-hints");
    auto* keys = new QHBoxLayout(key_hints_);
    keys->setContentsMargins(0, 0, 0, 0);
    keys->setSpacing(4);
    const auto key_hint = [this, keys](const QString& key, const QString& label) {
        keys->addWidget(kit::kbd_hint(key, key_hints_));
        keys->addWidget(muted(label, key_hints_, 11));
        keys->addSpacing(8);
    };
    key_hint(QStringLiteral("Esc"), kit::tr("common.cancel"));
    key_hint(shortcuts::keystroke_label("secondary-s"),
             kit::tr("connection.connection_modal.save"));

    for (auto* input : {name_input_, keyword_input_, new_folder_input_}) {
        // Only the user's typing emits textEdited, so an edit in one of these inputs takes the
        // errors away while a text set by code leaves them. The textChanged connection below
        // covers both cases and keeps the Save button in step.
        connect(input, &QLineEdit::textEdited, this, [this] {
            clear_errors();
            render();
        });
        connect(input, &QLineEdit::textChanged, this, [this] { render(); });
        input->installEventFilter(this);
    }
    // Connected by name at run time: render must stay a slot without arguments, or the connection
    // fails with no more than a warning.
    connect(sql_editor_, SIGNAL(textChanged()), this, SLOT(render()));
}

// Takes both the main Return key and the keypad's Enter in the three line inputs. Returning true
// ends the key press here, so neither the input nor a parent handles it a second time. The SQL
// editor is not filtered, so Enter still starts a new line there.
bool FavoriteForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress &&
        (watched == name_input_ || watched == keyword_input_ || watched == new_folder_input_)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            emit submit_requested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The value is the scope_all_ this card stands for: false for the one connection, true for all.
// The id becomes the card's object name, which render uses as its style selector, so it must be
// unique and valid as one; the radio and the badge get names derived from it.
QWidget* FavoriteForm::scope_card(bool value, const QString& label, const QString& badge,
                                  const QString& description, const char* id) {
    auto* card = new ScopeCard([this, value] { choose_scope(value); }, scope_field_);
    card->setObjectName(id);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(8, 6, 8, 6);
    auto* radio = new QRadioButton(card);
    radio->setObjectName(QString::fromLatin1(id) + QStringLiteral("-radio"));
    radio->setAutoExclusive(false);
    // A click toggles the radio, even off when it was on. The handler ends in render, which sets
    // both radios from scope_all_ again, so one of them is always marked; alone in their cards,
    // the radios cannot exclude each other.
    connect(radio, &QRadioButton::clicked, this, [this, value] { choose_scope(value); });
    row->addWidget(radio, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    auto* title = new QHBoxLayout();
    title->setSpacing(6);
    title->addWidget(new QLabel(label, card));
    if (!badge.isEmpty()) {
        auto* name = new QLabel(badge, card);
        name->setObjectName(QString::fromLatin1(id) + QStringLiteral("-badge"));
        name->setStyleSheet(
            QStringLiteral("color: %1; background: %2; border-radius: 4px; padding: 0 5px; "
                           "font-size: 11px;")
                .arg(kit::css_color(theme("primary.background")),
                     kit::css_color(kit::with_opacity(theme("primary.background"), 0.12))));
        title->addWidget(name);
    }
    title->addStretch(1);
    texts->addLayout(title);
    texts->addWidget(muted(description, card, 11));
    row->addLayout(texts, 1);
    // Keeps the card with its value, so render can mark the chosen one without knowing which card
    // is which.
    scope_cards_.emplace_back(card, value);
    return card;
}

// The button belongs to the dialog and arrives after the form is built; rendering at once gives it
// the right enabled state before the first edit.
void FavoriteForm::set_save_button(kit::Button* button) {
    save_button_ = button;
    render();
}

// White space alone does not count: a name of two spaces keeps Save disabled, whatever the SQL
// holds. The keyword is not looked at here, so a bad one leaves Save enabled and is reported by
// submit.
bool FavoriteForm::can_submit() const {
    return !lib::is_blank(kit::to_utf8(name_input_->text())) &&
           !lib::is_blank(kit::to_utf8(sql_editor_->text()));
}

// Changes the state only; the messages stay on screen until the caller renders.
void FavoriteForm::clear_errors() {
    keyword_error_.reset();
    error_.reset();
}

// Brings the widgets in line with the state and may run at any time, as often as needed. It never
// writes to the inputs or the editor, whose change signals call it, so it cannot set itself off.
// It returns early while count_label_ is null, when there is nothing to fill yet.
void FavoriteForm::render() {
    if (!count_label_) return;
    const auto text = kit::to_utf8(sql_editor_->text());
    const auto count = velmo::library::count_text(text);
    count_label_->setText(kit::tr("shell.favorite_form.favorite_lines_and_chars",
                                  {{"lines", count.lines}, {"p0", count.characters}}));
    picker_row_->setVisible(!creating_folder_);
    new_folder_row_->setVisible(creating_folder_);
    folder_button_->setText(folder_ ? q(*folder_)
                                    : kit::tr("shell.favorite_form.unfiled_favorite_group"));
    keyword_message_->setVisible(keyword_error_.has_value());
    keyword_message_->setText(keyword_error_ ? q(*keyword_error_) : QString());
    keyword_hint_->setVisible(!keyword_error_);
    error_label_->setVisible(error_.has_value());
    error_label_->setText(error_ ? q(*error_) : QString());
    for (auto& [card, value] : scope_cards_) {
        // With scope_all_ true the card made with true is on and the other off, so exactly one
        // card is marked.
        const bool on = value == scope_all_;
        if (auto* radio = card->findChild<QRadioButton*>()) radio->setChecked(on);
        // The selector names the card itself, so the border and background do not spread to the
        // labels and the radio inside it.
        card->setStyleSheet(
            QStringLiteral("#%1 { border: 1px solid %2; border-radius: 6px; background: %3; }")
                .arg(card->objectName(),
                     kit::css_color(theme(on ? "primary.background" : "border")),
                     on ? kit::css_color(kit::with_opacity(theme("primary.background"), 0.08))
                        : QStringLiteral("transparent")));
    }
    if (save_button_) save_button_->setEnabled(can_submit());
}

// Returns true only when the library accepted the draft; the dialog's confirm handler passes the
// result on. Each refusal after the first check leaves a message in the form.
bool FavoriteForm::submit() {
    // Enter and the save keys do nothing while Save is disabled; the store still checks the rest.
    if (!library_ || !can_submit()) return false;
    const auto typed_keyword = kit::to_utf8(keyword_input_->text());
    // The format is checked before the draft is built, so a malformed keyword is reported under
    // its own input and the library is not asked.
    if (auto format = velmo::library::check_keyword_format(typed_keyword); !format) {
        keyword_error_ = format.error();
        render();
        return false;
    }
    velmo::library::FavoriteDraft draft;
    draft.name = kit::to_utf8(name_input_->text());
    draft.sql = kit::to_utf8(sql_editor_->text());
    draft.keyword = typed_keyword;
    // While the new-folder input is open its text decides, and the folder picked before is
    // ignored. A blank input gives an empty folder, the same as no folder chosen.
    draft.folder = creating_folder_
                       ? std::string(lib::trim_white_space(kit::to_utf8(new_folder_input_->text())))
                       : folder_.value_or("");
    // The id is set only for the narrow scope; left unset, the draft applies to all connections.
    if (connection_ && !scope_all_) draft.connection_id = connection_->id;
    // An edit passes the favorite's id along, a new favorite passes none. An error about the
    // keyword goes under that input, any other to the line at the foot of the form.
    auto saved = library_->validate_favorite(editing_id_, draft);
    if (!saved) {
        (saved.error().field == velmo::library::FavoriteError::Field::Keyword ? keyword_error_
                                                                              : error_) =
            saved.error().message;
        render();
        return false;
    }
    // The local result has the same name as the signal and hides it, so the signal has to be
    // reached through this.
    emit this->saved();
    return true;
}

QWidget* FavoriteForm::host_window() const {
    // Notices go to the window the dialog stands over, where its toasts are shown.
    QWidget* dialog = window();
    // A dialog without a parent is its own host, so the result is never null.
    return dialog->parentWidget() ? dialog->parentWidget()->window() : dialog;
}

// Formats by the connection's dialect, or by dialect 0 when there is none. Both ways to fail, a
// dialect without formatting and SQL the formatter gives nothing for, show a warning and leave the
// editor's text as it was.
void FavoriteForm::format_sql() {
    const auto dialect = connection_ ? connection_->dialect : std::uint8_t{0};
    if (dialect == velmo::library::kNoFormatting) {
        kit::push_notification(
            host_window(),
            kit::make_notification(kit::ToastKind::Warning,
                                   kit::tr("shell.favorite_form.favorite_no_formatting")));
        return;
    }
    auto formatted = db::sql::format::format_sql(kit::to_utf8(sql_editor_->text()), dialect);
    if (!formatted) {
        kit::push_notification(
            host_window(),
            kit::make_notification(kit::ToastKind::Warning,
                                   kit::tr("shell.favorite_form.favorite_delimiter_no_format")));
        return;
    }
    // The editor's change signal runs render, which brings the line and character count up to
    // date.
    sql_editor_->setText(q(*formatted));
}

void FavoriteForm::copy_sql() {
    // Copies what the editor holds now, including edits not yet submitted.
    kit::copy_with_notice_in_window(sql_editor_->text(), QStringLiteral("SQL"), host_window());
}

// No value means the favorite is in no folder, and the button then shows the unfiled text.
void FavoriteForm::choose_folder(std::optional<std::string> folder) {
    folder_ = std::move(folder);
    render();
}

// The folder picked before stays in folder_, so cancelling brings it back. The row is shown before
// its input takes the focus.
void FavoriteForm::start_new_folder() {
    creating_folder_ = true;
    render();
    new_folder_input_->setFocus(Qt::OtherFocusReason);
}

// The typed name stays in the hidden input and is there again when the row reopens; submit ignores
// it while creating_folder_ is false.
void FavoriteForm::cancel_new_folder() {
    creating_folder_ = false;
    render();
}

void FavoriteForm::choose_scope(bool all_connections) {
    scope_all_ = all_connections;
    render();
}

// The check marks are taken from folder_ as the menu is built, so a menu kept for later would show
// an old choice. The parent owns the menu.
QMenu* FavoriteForm::folder_menu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName("favorite-folder-menu");
    for (const auto& name : folders_) {
        auto* item = menu->addAction(kit::plain_label(q(name)));
        item->setCheckable(true);
        // An unset folder_ equals no name, so then only the unfiled entry is checked. A folder
        // that is not in the list checks no entry at all.
        item->setChecked(folder_ == name);
        // The name is captured by value, as the action outlives this loop; it is the name as
        // stored, not the label made for the menu.
        connect(item, &QAction::triggered, this, [this, name] { choose_folder(name); });
    }
    if (!folders_.empty()) menu->addSeparator();
    auto* unfiled = menu->addAction(kit::plain_label(kit::tr("shell.favorite_form.unfiled")));
    unfiled->setCheckable(true);
    unfiled->setChecked(!folder_);
    connect(unfiled, &QAction::triggered, this, [this] { choose_folder(std::nullopt); });
    return menu;
}

// Makes the dialog a child of the window and the form a child of the dialog, opens it and returns
// at once; the caller can reach the form through form_of.
kit::Dialog* open(query_library::QueryLibrary* library, const velmo::library::FavoriteDraft& draft,
                  std::optional<std::string> editing_id, bool all_connections, QWidget* window) {
    auto* dialog = new kit::Dialog(window);
    dialog->setObjectName("favorite-dialog");
    auto* form = new FavoriteForm(library, std::move(editing_id), draft, all_connections, dialog);
    dialog->add_body(form);
    dialog->set_confirm_text(kit::tr("shell.favorite_form.save_favorite"));
    dialog->set_confirm_style(kit::ButtonStyle::Primary);
    dialog->set_cancel_text(kit::tr("common.cancel"));
    dialog->confirm_button()->setObjectName("favorite-save");
    dialog->confirm_button()->set_icon_path("icons/check.svg");
    dialog->cancel_button()->setObjectName("favorite-cancel");
    // Hands over the button before the dialog opens, so Save is already disabled when an empty
    // draft comes up.
    form->set_save_button(dialog->confirm_button());
    dialog->set_footer_start(form->key_hints());
    // The handler is kept by the dialog and may be called when the form is gone; the guard is then
    // null and the answer is false.
    QPointer<FavoriteForm> guard(form);
    dialog->set_confirm_handler([guard] { return guard && guard->submit(); });
    // The form does not call its own submit on Enter or the save keys: going through confirm gives
    // keys and button the same path.
    QObject::connect(form, &FavoriteForm::submit_requested, dialog,
                     [dialog] { dialog->confirm(); });
    dialog->setMinimumWidth(640);
    // The form and the footer are in place by now, so the hint's height counts them.
    dialog->resize(640, dialog->sizeHint().height());
    dialog->open();
    // Comes after opening, so the name input has the focus rather than whatever the dialog would
    // choose.
    form->name_input()->setFocus(Qt::OtherFocusReason);
    return dialog;
}

// Gives null for a null dialog and for one that holds no such form.
FavoriteForm* form_of(kit::Dialog* dialog) {
    return dialog ? dialog->findChild<FavoriteForm*>() : nullptr;
}

}  // namespace velmo::ui::favorite_form

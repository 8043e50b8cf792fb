/*
 * Shows each command's keys on a settings page and records new ones. Activating a KeyCell makes
 * ShortcutsPanel start its recorder and move the focus to the page; while recording, the panel's
 * application-wide event filter takes the key presses and passes them to the recorder. New
 * overrides are stored through the page, whose refresh draws the rows again. Starting, cancelling,
 * recording and resetting also end in a render, since the recorder's state can change without any
 * write. The panel finds a row's widgets by command id in a table that make_shortcuts_page fills
 * before the first refresh.
 */
#include "ui/preferences_window/shortcuts_page.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "lib/ascii_case.h"
#include "ui/kit/button.h"
#include "ui/kit/icons.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"
#include "ui/shortcuts/keymap/commands.h"
#include "ui/shortcuts/keymap/keystroke.h"
#include "ui/shortcuts/shortcut_check_text.h"

namespace velmo::ui::preferences_window {
namespace {

namespace keymap = shortcuts::keymap;

// Keys outside the table only get a capital first letter: "f5" becomes "F5" and "a" becomes "A".
// The table holds those that need another text, such as "pageup", and an empty key stays empty.
std::string key_cap(const std::string& key) {
    static const std::map<std::string, std::string, std::less<>> names = {
        {"enter", "Enter"},   {"escape", "Esc"},     {"backspace", "Backspace"},
        {"delete", "Delete"}, {"pageup", "Page Up"}, {"pagedown", "Page Down"},
        {"up", "Up"},         {"down", "Down"},      {"left", "Left"},
        {"right", "Right"}};
    if (auto it = names.find(key); it != names.end()) return it->second;
    std::string out = key;
    if (!out.empty()) out[0] = lib::ascii_upper(out[0]);
    return out;
}

QLabel* cap_label(const QString& text, bool highlighted) {
    auto* cap = new QLabel(text);
    cap->setTextFormat(Qt::PlainText);
    // Clicks fall through to the KeyCell underneath, which handles the mouse for the whole cell.
    cap->setAttribute(Qt::WA_TransparentForMouseEvents);
    cap->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; "
                                      "border-radius: 4px; padding: 1px 6px; }")
                           .arg(kit::theme_css(highlighted ? "primary.background" : "foreground"),
                                kit::theme_css("muted.background"), kit::theme_css("border")));
    return cap;
}

}  // namespace

// The modifiers come in a fixed order whatever the order in the text: control, shift and "enter"
// give Ctrl, Shift, Enter. Text that cannot be parsed gives no caps, and KeyCell::render skips it.
std::vector<std::string> key_caps(std::string_view keystroke) {
    const auto parsed = keymap::parse_keystroke(keystroke);
    if (!parsed) return {};
    std::vector<std::string> caps;
    if (parsed->control) caps.emplace_back("Ctrl");
    if (parsed->alt) caps.emplace_back("Alt");
    if (parsed->shift) caps.emplace_back("Shift");
    if (parsed->platform) caps.emplace_back("Win");
    caps.push_back(key_cap(parsed->key));
    return caps;
}

namespace {

// Fades an element in and out with the pointer on its group. It is a child of the element, so it
// goes when the element is deleted; the group may be gone before that, hence the QPointer.
class GroupHover : public QObject {
  public:
    GroupHover(QWidget* group, QGraphicsOpacityEffect* effect, QObject* parent)
        : QObject(parent), group_(group), effect_(effect) {
        group->installEventFilter(this);
        // A cell drawn again under a resting pointer gets no new Enter event, so the starting
        // opacity has to be read from the group.
        effect_->setOpacity(group->underMouse() ? 1.0 : 0.0);
    }
    ~GroupHover() override {
        if (group_) group_->removeEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Enter) effect_->setOpacity(1.0);
        if (event->type() == QEvent::Leave) effect_->setOpacity(0.0);
        // Only watches: the group still receives the event itself.
        return false;
    }

  private:
    QPointer<QWidget> group_;
    QGraphicsOpacityEffect* effect_;
};

}  // namespace

// Opacity is used instead of hiding because a hidden widget would give up its place in the layout,
// and the row would shift whenever the pointer came or went.
QWidget* reveal_on_group_hover(QWidget* element, QWidget* group) {
    auto* effect = new QGraphicsOpacityEffect(element);
    element->setGraphicsEffect(effect);
    new GroupHover(group, effect, element);
    return element;
}

KeyCell::KeyCell(ShortcutsPanel* panel, std::string command_id, QWidget* parent)
    : QFrame(parent), panel_(panel), command_id_(std::move(command_id)) {
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the keys too; Enter or Space records, as a click does. A click records without
    // taking the focus, so it leaves no focus border behind.
    setFocusPolicy(Qt::TabFocus);
    // render casts the cell's layout to QHBoxLayout without a check, so it must stay of this type.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->setSpacing(4);
}

void KeyCell::render(const app_state::ShortcutOverrides& overrides, bool recording) {
    // The cell is built anew on each call. The old labels remain children until the event loop
    // deletes them, so for a while both sets exist.
    clear_layout(layout());
    auto* row = static_cast<QHBoxLayout*>(layout());
    if (recording) {
        setObjectName(QString::fromStdString("shortcut-recording-" + command_id_));
        // Style sheets write the `::` of a namespaced class as `--`, so the selector must follow
        // any rename of the class or its namespaces. Selecting by class also keeps the border off
        // the labels inside.
        setStyleSheet(QStringLiteral("velmo--ui--preferences_window--KeyCell { border: 1px solid "
                                     "%1; border-radius: 6px; }")
                          .arg(kit::theme_css("primary.background")));
        auto* prompt = new QLabel(kit::tr("prefs.shortcuts.recording"));
        prompt->setAttribute(Qt::WA_TransparentForMouseEvents);
        prompt->setStyleSheet(
            QStringLiteral("color: %1;").arg(kit::theme_css("primary.background")));
        row->addWidget(prompt);
        auto* hint = new QLabel(kit::tr("prefs.shortcuts.cancel_hint"));
        hint->setAttribute(Qt::WA_TransparentForMouseEvents);
        mute(hint, 0.75);
        row->addWidget(hint);
        return;
    }
    setObjectName(QString::fromStdString("shortcut-keys-" + command_id_));
    // The transparent border is as wide as the coloured ones, so the cell does not change size
    // when it gains focus.
    setStyleSheet(
        QStringLiteral("velmo--ui--preferences_window--KeyCell { border: 1px solid transparent; "
                       "border-radius: 6px; } "
                       "velmo--ui--preferences_window--KeyCell:focus { border-color: %1; }")
            .arg(kit::theme_css("ring")));
    const bool customized = overrides.contains(command_id_);
    const auto* command = keymap::find_shortcut_command(command_id_);
    // An id that names no command leaves the cell empty, without a pencil.
    if (!command) return;
    bool first = true;
    for (const auto& keystroke : keymap::effective_keystrokes(*command, overrides)) {
        const auto caps = key_caps(keystroke);
        // Skipped before `first` is cleared: if the first of two keystrokes cannot be parsed, the
        // second is drawn without an "or" in front.
        if (caps.empty()) continue;
        if (!first) {
            auto* either = new QLabel(kit::tr("prefs.shortcuts.or"));
            either->setAttribute(Qt::WA_TransparentForMouseEvents);
            mute(either, 0.75);
            row->addWidget(either);
        }
        first = false;
        for (const auto& cap : caps)
            row->addWidget(cap_label(QString::fromStdString(cap), customized));
    }
    // The pencil says the keys can be changed, only while the pointer is on them.
    auto* edit = new kit::IconLabel(QStringLiteral("icons/pencil.svg"), "muted.foreground", 12);
    edit->setObjectName(QString::fromStdString("shortcut-edit-icon-" + command_id_));
    edit->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(reveal_on_group_hover(edit, this));
}

// The visible texts joined by spaces, such as "Ctrl Enter". Labels that an earlier render has
// marked for deletion are left out, or the old keys would show up beside the new ones.
QString KeyCell::shown_text() const {
    QStringList parts;
    for (auto* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (!label->text().isEmpty() && !label->property("deleting").toBool())
            parts << label->text();
    return parts.join(' ');
}

// Recording starts on release. When another row is recording, the press has by then ended that
// recording through the panel's filter, so the two do not collide.
void KeyCell::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) panel_->start_recording(command_id_);
}

void KeyCell::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (event->modifiers() == Qt::NoModifier &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        panel_->start_recording(command_id_);
        return;
    }
    QFrame::keyPressEvent(event);
}

// The filter sits on the application because a key press has to be caught before any shortcut or
// widget acts on it. It stays installed for the panel's life and does nothing unless a recording
// runs.
ShortcutsPanel::ShortcutsPanel(SettingsPage* page) : QObject(page), page_(page) {
    qApp->installEventFilter(this);
}

ShortcutsPanel::~ShortcutsPanel() {
    // The application object may already be gone when the panel is destroyed at shutdown.
    if (qApp) qApp->removeEventFilter(this);
}

QWidget* ShortcutsPanel::focus_target() const {
    return page_.data();
}

KeyCell* ShortcutsPanel::cell(const std::string& command_id) const {
    const auto it = rows_.find(command_id);
    return it == rows_.end() ? nullptr : it->second.cell;
}
QLabel* ShortcutsPanel::error_label(const std::string& command_id) const {
    const auto it = rows_.find(command_id);
    return it == rows_.end() ? nullptr : it->second.error;
}
kit::Button* ShortcutsPanel::reset_button(const std::string& command_id) const {
    const auto it = rows_.find(command_id);
    return it == rows_.end() ? nullptr : it->second.reset;
}

void ShortcutsPanel::start_recording(const std::string& command_id) {
    // A fresh recorder also drops the refusal left by an earlier attempt, so its message
    // disappears with the next render.
    recorder_ = {};
    recorder_.start(command_id);
    const KeyCell* row = cell(command_id);
    // Must be read before the focus moves to the page below. It tells record whether to give the
    // focus back: true for a row reached with Tab, false for a click on a row without focus.
    row_had_keys_ = row && row->hasFocus();
    if (page_) {
        page_->setFocusPolicy(Qt::StrongFocus);
        // eventFilter takes key presses only while the page itself has the focus, so without this
        // step nothing would be recorded.
        page_->setFocus(Qt::OtherFocusReason);
    }
    changed();
}

void ShortcutsPanel::cancel_recording() {
    if (!recorder_.recording()) return;
    recorder_ = {};
    changed();
}

void ShortcutsPanel::reset_command(const std::string& command_id) {
    if (!page_) return;
    const auto preferences = page_->current();
    auto next = recorder_.reset_shortcut(command_id, preferences.shortcuts,
                                         shortcuts::recorder_restore_check());
    // No result means there is nothing to store. The changed call below still draws the rows, so a
    // problem the recorder holds appears under its command.
    if (next) {
        auto changed_preferences = preferences;
        changed_preferences.shortcuts = std::move(*next);
        page_->update(std::move(changed_preferences));
    }
    changed();
}

bool ShortcutsPanel::record(const QKeyEvent& event) {
    // A copy: the recorder forgets the command once the keystroke is in.
    const std::optional<std::string> recording = recorder_.recording();
    if (!recording || !page_) return false;
    const auto preferences = page_->current();
    // Built at the first recorded key press and kept for the rest of the run.
    static const auto table = shortcuts::recorder_command_table();
    auto next = recorder_.record_keystroke(shortcuts::key_press_of(event), preferences.shortcuts,
                                           table, shortcuts::recorder_check());
    if (next) {
        auto changed_preferences = preferences;
        changed_preferences.shortcuts = std::move(*next);
        page_->update(std::move(changed_preferences));
    }
    // update has already drawn the rows if something was stored. This call covers the other
    // outcomes, where only the recorder's state has changed.
    changed();
    // Recorded or given up: keys that came from the row go back to it, to go on from there.
    if (!recorder_.recording() && row_had_keys_)
        if (KeyCell* row = cell(*recording)) row->setFocus(Qt::OtherFocusReason);
    return true;
}

void ShortcutsPanel::changed() {
    if (page_) render(page_->current());
}

// Draws every row, not just the one concerned, because starting on one command also has to end the
// recording look of another. A refusal is shown only under the command it belongs to, and a row's
// reset button only while that command has an override.
void ShortcutsPanel::render(const app_state::Preferences& preferences) {
    const auto& recording = recorder_.recording();
    const auto& problem = recorder_.problem();
    for (auto& [id, row] : rows_) {
        row.cell->render(preferences.shortcuts, recording && *recording == id);
        const bool refused = problem && problem->command_id == id;
        row.error->setText(refused ? QString::fromStdString(problem->refusal) : QString());
        row.error->setVisible(refused);
        row.reset->setVisible(preferences.shortcuts.contains(id));
    }
}

bool ShortcutsPanel::eventFilter(QObject* watched, QEvent* event) {
    // Every event of the application passes through here, so the usual case leaves at once.
    if (!recorder_.recording() || !page_) return false;
    const auto type = event->type();
    // Qt sends ShortcutOverride before the KeyPress; accepting it keeps the key from being used as
    // a shortcut. Both types are swallowed, but only the KeyPress is recorded, or one press would
    // count twice.
    if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) &&
        QApplication::focusWidget() == page_.data()) {
        // No binding sees the press: not Escape closing the window, not Ctrl+W, not copy.
        event->accept();
        if (type == QEvent::KeyPress) record(*static_cast<QKeyEvent*>(event));
        return true;
    }
    if (type == QEvent::MouseButtonPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        const auto& recording = recorder_.recording();
        KeyCell* recording_cell = recording ? cell(*recording) : nullptr;
        const bool inside = widget && recording_cell &&
                            (widget == recording_cell || recording_cell->isAncestorOf(widget));
        if (!inside) cancel_recording();
    }
    // The mouse press is not consumed, so a click that ends a recording still does its own work,
    // such as pressing a button.
    return false;
}

SettingsPage* make_shortcuts_page(PreferenceAccess access) {
    auto* page = new SettingsPage(std::move(access), kit::tr("prefs.shortcuts.description"));
    page->setObjectName(QStringLiteral("ShortcutsPage"));
    auto* panel = new ShortcutsPanel(page);
    panel->setObjectName(QStringLiteral("shortcuts_panel"));
    // Sets the order of the groups on the page. A command whose group is not listed here gets no
    // row.
    const keymap::ShortcutGroup groups[] = {
        keymap::ShortcutGroup::Query, keymap::ShortcutGroup::Data, keymap::ShortcutGroup::Tabs,
        keymap::ShortcutGroup::Global};
    for (const auto group : groups) {
        auto* settings_group = page->add_group(kit::tr(keymap::group_label_key(group)));
        for (const auto& command : keymap::shortcut_commands()) {
            if (command.group != group) continue;
            // The id is copied into a string of its own, which the reset handler captures and
            // which also becomes the key of the row table.
            const std::string id(command.id);
            auto* field = new QWidget();
            auto* column = new QVBoxLayout(field);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(2);
            auto* line = new QHBoxLayout();
            line->setSpacing(6);
            auto* cell = new KeyCell(panel, id);
            line->addWidget(cell);
            auto* reset =
                new kit::Button(kit::ButtonStyle::Ghost, kit::tr("prefs.shortcuts.reset"));
            reset->setObjectName(QString::fromStdString("shortcut-reset-" + id));
            reset->set_size(kit::ButtonSize::Small);
            reset->set_icon_path(QStringLiteral("icons/undo.svg"));
            QObject::connect(reset, &QPushButton::clicked, panel,
                             [panel, id] { panel->reset_command(id); });
            line->addWidget(reset);
            column->addLayout(line);
            auto* error = new QLabel();
            error->setObjectName(QString::fromStdString("shortcut-error-" + id));
            error->setStyleSheet(
                QStringLiteral("color: %1; font-size: %2px;")
                    .arg(kit::theme_css("danger.background"))
                    .arg(static_cast<int>(kit::Theme::global().font_size() * 0.8)));
            error->setVisible(false);
            column->addWidget(error, 0, Qt::AlignRight);
            // The command's label is the item's title, so the settings search finds a row by that
            // name and not by its keys.
            settings_group->add_item(kit::tr(command.label_key), {}, field);
            panel->rows_[id] = {cell, error, reset};
        }
    }
    // Added after the rows are in place, since render walks the table. The refresh that follows
    // fills the cells, which are empty until then.
    page->add_refresher([panel](const app_state::Preferences& p) { panel->render(p); });
    page->refresh();
    return page;
}

// Looks the panel up by the object name given in make_shortcuts_page; a null page or one without
// such a panel gives null.
ShortcutsPanel* shortcuts_panel_of(SettingsPage* page) {
    return page ? page->findChild<ShortcutsPanel*>(QStringLiteral("shortcuts_panel")) : nullptr;
}

}  // namespace velmo::ui::preferences_window

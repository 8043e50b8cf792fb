#pragma once

// The settings view's building blocks: a page (description, groups, "Reset All"), groups (title,
// description, items) and items (title, description, a field). Fields read their value from the
// preferences on every refresh and write a change through the page's PreferenceAccess at once; a
// refresh sets their values without raising their change signals.

#include <QFrame>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/preferences_window/preference_access.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLayout;
class QVBoxLayout;

namespace velmo::ui::kit {
class Button;
}

namespace velmo::ui::preferences_window {

using app_state::Preferences;

// One option of a select: the value text stored and the label shown.
using SelectOption = std::pair<std::string, QString>;

class SettingsGroup : public QFrame {
    Q_OBJECT

  public:
    SettingsGroup(const QString& title, const QString& description, QWidget* parent = nullptr);

    // A row with the title, the muted description under it and the field at its right end.
    QWidget* add_item(const QString& title, const QString& description, QWidget* field);
    // A full-width item the page draws itself.
    void add_widget(QWidget* widget);
    void set_description(const QString& text);
    QLabel* description_label() const { return description_; }
    // Shows only the items whose titles hold the folded search text (every item when `all`);
    // false when none is left.
    bool filter_items(const QString& folded, bool all);

  private:
    struct Entry {
        QString title;  // empty for a full-width item
        QWidget* widget = nullptr;
        QFrame* divider = nullptr;  // the line above it, none for the first
    };
    QString title_;
    QLabel* description_ = nullptr;
    QVBoxLayout* items_ = nullptr;
    std::vector<Entry> entries_;

    void add_entry(const QString& title, QWidget* widget);
};

class SettingsPage : public QWidget {
    Q_OBJECT

  public:
    SettingsPage(PreferenceAccess access, const QString& description, QWidget* parent = nullptr);

    SettingsGroup* add_group(const QString& title, const QString& description = {});
    // Reads the preferences again into every field and shows "Reset All" while an item differs
    // from its default.
    void refresh();
    void add_refresher(std::function<void(const Preferences&)> refresher);
    // An item's default: whether the record differs from it, and the record with it restored.
    void add_default(std::function<bool(const Preferences&)> differs,
                     std::function<Preferences(Preferences)> reset);
    bool differs_from_defaults() const;
    // Every item back to its default, in one update.
    void reset_all();

    const PreferenceAccess& access() const { return access_; }
    Preferences current() const { return access_.current(); }
    // Writes the record and reads every field again.
    void update(Preferences next);
    // The same for work that may outlive the page: the write happens, the refresh only while the
    // page exists.
    PreferenceAccess refreshing_access();
    kit::Button* reset_button() const { return reset_; }
    // Narrows the groups and items shown to those matching the folded search text; an empty text
    // or `all` shows everything. False when nothing is left.
    bool filter_items(const QString& folded, bool all);

    // Fields bound to one preference. `read` gives the field's value of a record, `write` the
    // changed record (none: the value is refused and nothing is stored).
    QComboBox* select_field(
        const QString& id, const std::vector<SelectOption>& options,
        const std::function<std::string(const Preferences&)>& read,
        const std::function<std::optional<Preferences>(Preferences, const std::string&)>& write);
    QCheckBox* switch_field(const QString& id, const std::function<bool(const Preferences&)>& read,
                            const std::function<Preferences(Preferences, bool)>& write);
    QDoubleSpinBox* number_field(const QString& id, double minimum, double maximum,
                                 const std::function<double(const Preferences&)>& read,
                                 const std::function<Preferences(Preferences, double)>& write);

  private:
    PreferenceAccess access_;
    QVBoxLayout* groups_ = nullptr;
    kit::Button* reset_ = nullptr;
    std::vector<std::function<void(const Preferences&)>> refreshers_;
    std::vector<
        std::pair<std::function<bool(const Preferences&)>, std::function<Preferences(Preferences)>>>
        defaults_;
    std::vector<SettingsGroup*> group_list_;
};

// Empties a layout that is built again: its widgets are hidden at once and deleted later, so a
// handler of one of them may still run to its end.
void clear_layout(QLayout* layout);

// The muted colour of descriptions and notes in the active theme, as a style sheet.
QString muted_style(double rem_scale = 0.875);
// Gives the label the muted look and keeps it when the theme changes (restyle_settings).
void mute(QLabel* label, double rem_scale = 0.875);
// Marks a frame as a bordered box or a one-pixel divider in the theme's border colour.
void theme_box(QFrame* frame);
void theme_divider(QFrame* frame);
// Applies the current theme again to every muted label, box and divider under `root`.
void restyle_settings(QWidget* root);

}  // namespace velmo::ui::preferences_window

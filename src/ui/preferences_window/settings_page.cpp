/*
 * Builds settings pages from groups, rows and bound fields, and keeps what the fields show equal
 * to the stored record. Each field factory registers a refresher, which copies the record into its
 * widget, and a default pair, which compares and restores. A user's change runs `write` on the
 * current record and passes the result to update, which stores it and then refreshes every field
 * and the reset button. The factories do not load the stored value themselves, so a page needs one
 * refresh after its fields are added. Muted labels, boxes and dividers carry dynamic properties
 * from which restyle_settings can rebuild their style sheets.
 */
#include "ui/preferences_window/settings_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <cmath>

#include "ui/kit/button.h"
#include "ui/kit/search_fold.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::preferences_window {
namespace {

QLabel* wrapped_label(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace

void clear_layout(QLayout* layout) {
    // takeAt hands the item over to this loop and returns null once the layout is empty, which
    // ends it.
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            // Until the event loop deletes it, the widget is still a child of its parent. The mark
            // lets code that walks the children, such as KeyCell::shown_text, pass over it.
            widget->setProperty("deleting", true);
            widget->deleteLater();
        } else if (auto* inner = item->layout()) {
            // A nested layout is its own item, so it is emptied here first and then freed by the
            // delete below.
            clear_layout(inner);
        }
        delete item;
    }
}

QString muted_style(double rem_scale) {
    return QStringLiteral("color: %1; font-size: %2px;")
        .arg(kit::theme_css("muted.foreground"))
        .arg(static_cast<int>(std::lround(kit::Theme::global().font_size() * rem_scale)));
}

// The scale is kept on the label because the style sheet holds finished values. The call replaces
// the label's whole style sheet, so other rules set on it before are lost.
void mute(QLabel* label, double rem_scale) {
    label->setProperty("muted_scale", rem_scale);
    label->setStyleSheet(muted_style(rem_scale));
}

// The rule selects by object name, which keeps the border off the widgets inside the frame. The
// name must therefore be set before this call, and a frame renamed later no longer matches.
void theme_box(QFrame* frame) {
    frame->setProperty("themed_box", true);
    frame->setStyleSheet(QStringLiteral("#%1 { border: 1px solid %2; border-radius: %3px; }")
                             .arg(frame->objectName(), kit::theme_css("border"))
                             .arg(kit::Theme::global().radius()));
}

void theme_divider(QFrame* frame) {
    frame->setProperty("themed_divider", true);
    frame->setFixedHeight(1);
    frame->setStyleSheet(QStringLiteral("background: %1;").arg(kit::theme_css("border")));
}

// Searches all descendants but not `root` itself. A label that was never muted has no scale, so
// the property is invalid and its own style stays. Labels are frames too and turn up in the second
// loop, where the missing marks leave them alone.
void restyle_settings(QWidget* root) {
    for (auto* label : root->findChildren<QLabel*>()) {
        const QVariant scale = label->property("muted_scale");
        if (scale.isValid()) label->setStyleSheet(muted_style(scale.toDouble()));
    }
    for (auto* frame : root->findChildren<QFrame*>()) {
        if (frame->property("themed_box").toBool()) theme_box(frame);
        if (frame->property("themed_divider").toBool()) theme_divider(frame);
    }
}

SettingsGroup::SettingsGroup(const QString& title, const QString& description, QWidget* parent)
    : QFrame(parent), title_(title) {
    setObjectName(QStringLiteral("settings_group"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(6);
    if (!title.isEmpty()) {
        auto* heading = new QLabel(title);
        heading->setObjectName(QStringLiteral("settings_group_title"));
        QFont font = heading->font();
        font.setWeight(QFont::DemiBold);
        heading->setFont(font);
        layout->addWidget(heading);
    }
    // The label is made even for an empty text, so that set_description can fill and show it
    // later.
    description_ = wrapped_label(description);
    description_->setObjectName(QStringLiteral("settings_group_description"));
    mute(description_);
    description_->setVisible(!description.isEmpty());
    layout->addWidget(description_);
    auto* box = new QFrame();
    box->setObjectName(QStringLiteral("settings_group_box"));
    theme_box(box);
    items_ = new QVBoxLayout(box);
    items_->setContentsMargins(12, 4, 12, 4);
    items_->setSpacing(0);
    layout->addWidget(box);
}

void SettingsGroup::set_description(const QString& text) {
    description_->setText(text);
    description_->setVisible(!text.isEmpty());
}

QWidget* SettingsGroup::add_item(const QString& title, const QString& description, QWidget* field) {
    auto* row = new QWidget();
    row->setObjectName(QStringLiteral("settings_item"));
    row->setMinimumHeight(48);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(16);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* title_label = wrapped_label(title);
    title_label->setObjectName(QStringLiteral("settings_item_title"));
    texts->addWidget(title_label);
    if (!description.isEmpty()) {
        auto* note = wrapped_label(description);
        note->setObjectName(QStringLiteral("settings_item_description"));
        mute(note);
        texts->addWidget(note);
    }
    // The texts take all the spare width, which keeps the field at its own size on the right. A
    // null field leaves a row of text only.
    layout->addLayout(texts, 1);
    if (field) layout->addWidget(field, 0, Qt::AlignVCenter);
    add_entry(title, row);
    return row;
}

// With no title to match, such an item stays visible in a search only when the whole group is
// shown.
void SettingsGroup::add_widget(QWidget* widget) {
    add_entry({}, widget);
}

// The divider is stored with the entry below it, so filter_items can hide the two together.
void SettingsGroup::add_entry(const QString& title, QWidget* widget) {
    QFrame* divider = nullptr;
    if (!entries_.empty()) {
        divider = new QFrame();
        theme_divider(divider);
        items_->addWidget(divider);
    }
    items_->addWidget(widget);
    entries_.push_back({title, widget, divider});
}

bool SettingsGroup::filter_items(const QString& folded, bool all) {
    // A group named by the search shows whole.
    all = all || (!title_.isEmpty() && kit::search_holds(title_, folded));
    bool any = false;
    for (const auto& entry : entries_) {
        const bool shown =
            all || (!entry.title.isEmpty() && kit::search_holds(entry.title, folded));
        entry.widget->setVisible(shown);
        // A line only between two items that are shown.
        if (entry.divider) entry.divider->setVisible(shown && any);
        any = any || shown;
    }
    // A group without items has nothing that could match: it is visible when everything is shown,
    // yet the result is still false.
    setVisible(any || (all && entries_.empty()));
    return any;
}

SettingsPage::SettingsPage(PreferenceAccess access, const QString& description, QWidget* parent)
    : QWidget(parent), access_(std::move(access)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* head = new QHBoxLayout();
    auto* note = wrapped_label(description);
    note->setObjectName(QStringLiteral("settings_page_description"));
    mute(note);
    head->addWidget(note, 1);
    reset_ = new kit::Button(kit::ButtonStyle::Ghost, kit::tr("prefs.reset_all"));
    reset_->setObjectName(QStringLiteral("settings-reset-all"));
    reset_->set_size(kit::ButtonSize::Small);
    // Hidden until the first refresh has compared the record with the defaults.
    reset_->setVisible(false);
    connect(reset_, &QPushButton::clicked, this, [this] { reset_all(); });
    head->addWidget(reset_, 0, Qt::AlignTop);
    layout->addLayout(head);
    groups_ = new QVBoxLayout();
    groups_->setSpacing(16);
    layout->addLayout(groups_);
}

// The write comes first because refresh reads the record back through the same access. The fields
// thus show what was stored, not what was asked for.
void SettingsPage::update(Preferences next) {
    access_.update(std::move(next));
    refresh();
}

PreferenceAccess SettingsPage::refreshing_access() {
    QPointer<SettingsPage> self(this);
    // The closure owns a copy of the access, so the write needs nothing from the page. The
    // QPointer turns null when the page is destroyed.
    return {access_.current, [inner = access_, self](Preferences next) {
                inner.update(std::move(next));
                if (self) self->refresh();
            }};
}

SettingsGroup* SettingsPage::add_group(const QString& title, const QString& description) {
    auto* group = new SettingsGroup(title, description);
    groups_->addWidget(group);
    group_list_.push_back(group);
    return group;
}

bool SettingsPage::filter_items(const QString& folded, bool all) {
    all = all || folded.isEmpty();
    bool any = false;
    // The call stands left of `||` so that it runs for every group. The other way round, the first
    // match would short-circuit the rest and leave their rows as the last search had them.
    for (auto* group : group_list_) any = group->filter_items(folded, all) || any;
    return any;
}

void SettingsPage::add_refresher(std::function<void(const Preferences&)> refresher) {
    refreshers_.push_back(std::move(refresher));
}

void SettingsPage::add_default(std::function<bool(const Preferences&)> differs,
                               std::function<Preferences(Preferences)> reset) {
    defaults_.emplace_back(std::move(differs), std::move(reset));
}

bool SettingsPage::differs_from_defaults() const {
    const Preferences now = current();
    for (const auto& [differs, reset] : defaults_)
        if (differs(now)) return true;
    return false;
}

void SettingsPage::reset_all() {
    Preferences next = current();
    // Each reset works on the record the previous one returned, so the changes add up, and items
    // already at their default are passed over.
    for (const auto& [differs, reset] : defaults_)
        if (differs(next)) next = reset(std::move(next));
    update(std::move(next));
}

void SettingsPage::refresh() {
    const Preferences now = current();
    for (const auto& refresher : refreshers_) refresher(now);
    reset_->setVisible(differs_from_defaults());
}

QComboBox* SettingsPage::select_field(
    const QString& id, const std::vector<SelectOption>& options,
    const std::function<std::string(const Preferences&)>& read,
    const std::function<std::optional<Preferences>(Preferences, const std::string&)>& write) {
    auto* combo = new QComboBox();
    combo->setObjectName(id);
    combo->setMinimumWidth(180);
    for (const auto& [value, label] : options) combo->addItem(label, QString::fromStdString(value));
    // `activated` fires only for a choice by the user, not for setCurrentIndex. The record is read
    // at that moment, so changes made elsewhere since the field was built are kept.
    connect(combo, &QComboBox::activated, this, [this, combo, write](int index) {
        const std::string value = combo->itemData(index).toString().toStdString();
        if (auto next = write(current(), value)) update(std::move(*next));
    });
    add_refresher([combo, read](const Preferences& p) {
        const QSignalBlocker block(combo);
        // A stored value that is not among the options gives -1, which leaves the select blank
        // instead of showing a wrong option.
        const int index = combo->findData(QString::fromStdString(read(p)));
        combo->setCurrentIndex(index);
    });
    // The default is whatever `read` finds in a default-constructed record, so it is not stated a
    // second time here.
    const std::string fallback = read(Preferences{});
    add_default([read, fallback](const Preferences& p) { return read(p) != fallback; },
                [write, fallback](const Preferences& p) -> Preferences {
                    // If `write` refuses the default, the record passes through unchanged and the
                    // other resets still apply.
                    if (auto next = write(p, fallback)) return std::move(*next);
                    return p;
                });
    return combo;
}

QCheckBox* SettingsPage::switch_field(const QString& id,
                                      const std::function<bool(const Preferences&)>& read,
                                      const std::function<Preferences(Preferences, bool)>& write) {
    auto* toggle = new QCheckBox();
    toggle->setObjectName(id);
    connect(toggle, &QCheckBox::toggled, this,
            [this, write](bool on) { update(write(current(), on)); });
    add_refresher([toggle, read](const Preferences& p) {
        // `toggled` fires for setChecked as well. Unblocked, a refresh that flips the box would
        // write the record again from inside the refresh.
        const QSignalBlocker block(toggle);
        toggle->setChecked(read(p));
    });
    const bool fallback = read(Preferences{});
    add_default([read, fallback](const Preferences& p) { return read(p) != fallback; },
                [write, fallback](Preferences p) { return write(std::move(p), fallback); });
    return toggle;
}

QDoubleSpinBox* SettingsPage::number_field(
    const QString& id, double minimum, double maximum,
    const std::function<double(const Preferences&)>& read,
    const std::function<Preferences(Preferences, double)>& write) {
    auto* spin = new QDoubleSpinBox();
    spin->setObjectName(id);
    spin->setDecimals(0);
    spin->setSingleStep(1);
    // Wider than the allowed range, so that the record's cleaning (not the field) holds values to
    // it.
    spin->setRange(minimum - 100, maximum + 100);
    // The value is reported when typing is finished, not at each digit: entering 14 does not store
    // 1 on the way.
    spin->setKeyboardTracking(false);
    spin->setMinimumWidth(100);
    // The refresh inside update puts the stored value back in the box, so a number that was
    // adjusted on storing is corrected on screen at once.
    connect(spin, &QDoubleSpinBox::valueChanged, this,
            [this, write](double value) { update(write(current(), value)); });
    add_refresher([spin, read](const Preferences& p) {
        const QSignalBlocker block(spin);
        spin->setValue(read(p));
    });
    const double fallback = read(Preferences{});
    add_default([read, fallback](const Preferences& p) { return read(p) != fallback; },
                [write, fallback](Preferences p) { return write(std::move(p), fallback); });
    return spin;
}

}  // namespace velmo::ui::preferences_window

/*
 * Lets the user pick how much the AI may do, within what the connection's write protection allows.
 * Plain functions work out the level in effect, the reasons a level is closed and the note on a
 * lowered one; LevelPicker shows them as a segmented strip with a line below. A click is passed to
 * the owner and not stored: the picker's own level changes only through show_state. Automatic
 * writes must be confirmed first.
 */
#include "ui/approval/access_picker.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "lib/i18n.h"
#include "ui/danger_dialog/danger_dialog.h"
#include "ui/kit/segmented.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"
#include "ui/kit/theme.h"

namespace velmo::ui::approval {

// Protection can only lower a level. AutoWrites becomes ProposeWrites under Confirm or Dangerous,
// and ReadOnly under ReadOnly; Off stays Off throughout.
AiAccess effective_level(AiAccess level, WriteProtection protection) {
    switch (protection) {
        case WriteProtection::ReadOnly:
            // The comparison relies on the order of the enum: both write levels must rank above
            // ReadOnly, and Off must not.
            return level > AiAccess::ReadOnly ? AiAccess::ReadOnly : level;
        case WriteProtection::Dangerous:
        case WriteProtection::Confirm:
            return level == AiAccess::AutoWrites ? AiAccess::ProposeWrites : level;
        case WriteProtection::Off:
            break;
    }
    return level;
}

std::string level_label(AiAccess level) {
    switch (level) {
        case AiAccess::ReadOnly:
            return lib::i18n::t("ai_access.level.read_only");
        case AiAccess::ProposeWrites:
            return lib::i18n::t("ai_access.level.propose");
        case AiAccess::AutoWrites:
            return lib::i18n::t("ai_access.level.auto");
        // Off leaves the switch for the shared return below, so a value outside the enum is
        // labelled as off too.
        case AiAccess::Off:
            break;
    }
    return lib::i18n::t("ai_access.level.off");
}

// Gives a reason for exactly those levels that effective_level would lower; a change to one of the
// two functions needs the matching change in the other.
std::optional<std::string> unavailable_reason(AiAccess level, WriteProtection protection) {
    if (level == AiAccess::AutoWrites && protection != WriteProtection::Off)
        return lib::i18n::t("ai_access.auto_needs_allow");
    if (level == AiAccess::ProposeWrites && protection == WriteProtection::ReadOnly)
        return lib::i18n::t("ai_access.propose_needs_writable");
    return std::nullopt;
}

std::optional<std::string> clamp_note(AiAccess level, WriteProtection protection) {
    const auto effective = effective_level(level, protection);
    // A note appears only when the stored level is cut back: AutoWrites under Confirm names
    // ProposeWrites as the level that applies, while ReadOnly under Confirm gives none.
    if (level == AiAccess::Off || effective == level) return std::nullopt;
    return lib::i18n::t("ai_access.clamped", {{"level", level_label(effective)}});
}

std::vector<AccessChoice> ai_access_choices(WriteProtection protection) {
    struct Look {
        AiAccess level;
        const char* icon;
        std::optional<const char*> accent;
    };
    // The order here is the order of the segments. Accents are names of theme colours, turned into
    // real colours only when the segments are built.
    static constexpr Look kLooks[] = {
        {AiAccess::Off, "icons/ban.svg", std::nullopt},
        {AiAccess::ReadOnly, "icons/eye.svg", "primary.background"},
        {AiAccess::ProposeWrites, "icons/shield-check.svg", "warning.background"},
        {AiAccess::AutoWrites, "icons/pencil.svg", "danger.background"},
    };
    std::vector<AccessChoice> rows;
    for (const auto& look : kLooks)
        rows.push_back({look.level, level_label(look.level),
                        unavailable_reason(look.level, protection), look.icon, look.accent});
    return rows;
}

// The callback runs only on confirmation; the caller hears nothing of a refusal.
void confirm_auto_writes(QWidget* window, std::function<void()> confirmed) {
    auto* dialog = danger_dialog::confirm(
        window, kit::tr("ai_access.auto_confirm_title"), kit::tr("ai_access.auto_confirm_ok"),
        kit::tr("ai_access.auto_confirm_body"), [confirmed = std::move(confirmed)](QWidget*) {
            confirmed();
            return true;
        });
    // Letting writes through without approval takes a click: Enter keeps the level.
    dialog->set_cancel_default(true);
}

LevelPicker::LevelPicker(const QString& prefix, std::function<void(AiAccess)> on_change,
                         QWidget* parent)
    : QWidget(parent), prefix_(prefix), on_change_(std::move(on_change)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    strip_ = new kit::SegmentedStrip(this);
    strip_->setObjectName(prefix_ + QStringLiteral("-level"));
    column->addWidget(strip_);
    note_ = new QLabel(this);
    note_->setObjectName(prefix_ + QStringLiteral("-clamp"));
    note_->setWordWrap(true);
    // Plain text keeps the label from reading a translated note as markup.
    note_->setTextFormat(Qt::PlainText);
    column->addWidget(note_);
    // Has to come last, as it uses both the strip and the note. The picker starts at Off without
    // protection until the owner sets the real state.
    show_state(AiAccess::Off, WriteProtection::Off);
}

std::vector<kit::SegmentOption<AiAccess>> level_segments(WriteProtection protection) {
    std::vector<kit::SegmentOption<AiAccess>> options;
    for (const auto& choice : ai_access_choices(protection)) {
        std::optional<QString> reason;
        if (choice.reason) reason = QString::fromStdString(*choice.reason);
        std::optional<QColor> accent;
        // The colour is taken from the theme in use at this moment, so segments built earlier keep
        // their old accent until the next show_state.
        if (choice.accent) accent = kit::Theme::global().color(*choice.accent);
        options.push_back({QString::fromStdString(choice.label), reason, accent,
                           QString::fromLatin1(choice.icon), choice.level, true});
    }
    return options;
}

void LevelPicker::show_state(AiAccess level, WriteProtection protection) {
    // Both values are kept because choose compares a later click with the level and protection
    // last shown.
    level_ = level;
    protection_ = protection;
    // The strip is built anew on each call, since labels, reasons and accents may all differ with
    // the protection. Nothing here calls on_change_, so the owner can call show_state from its own
    // handler without a loop.
    strip_->build<AiAccess>(
        prefix_ + QStringLiteral("-level"), level_segments(protection), level,
        [this](const AiAccess& chosen) { choose(chosen); }, false);
    const auto note = clamp_note(level, protection);
    // The label is hidden, not just emptied, so it takes no room in the column when there is
    // nothing to say.
    note_->setVisible(note.has_value());
    if (note) {
        note_->setText(QString::fromStdString(*note));
        // A small line of secondary text under the row.
        note_->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                                 .arg(kit::Theme::global().color("muted.foreground").name())
                                 .arg(kit::rem_px(0.875)));
    }
}

void LevelPicker::choose(AiAccess level) {
    // Picking the level already shown does nothing, and neither does one with a reason against it:
    // under ReadOnly protection both ProposeWrites and AutoWrites end here.
    if (level == level_ || unavailable_reason(level, protection_)) return;
    // All other levels are reported at once; only AutoWrites waits for the confirmation.
    if (level != AiAccess::AutoWrites) {
        if (on_change_) on_change_(level);
        return;
    }
    QPointer<LevelPicker> self(this);
    confirm_auto_writes(window(), [self] {
        // The owner may have closed meanwhile: then the choice goes nowhere.
        if (self && self->on_change_) self->on_change_(AiAccess::AutoWrites);
    });
}

}  // namespace velmo::ui::approval

#pragma once

// The AI access control of a connection: four levels sharing the row's width, the ones the write
// protection does not admit greyed out with the reason, and a note when the stored level is capped.
// It stores nothing: it shows the level it is given and hands a choice to its owner, asking first
// before automatic writes.

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "storage/connection_enums.h"
#include "ui/kit/segmented.h"

class QLabel;

namespace velmo::ui::approval {

using storage::AiAccess;
using storage::WriteProtection;

struct AccessChoice {
    AiAccess level = AiAccess::Off;
    std::string label;
    std::optional<std::string> reason;  // present: the level cannot be chosen now
    const char* icon = nullptr;         // an asset path
    std::optional<const char*> accent;  // a theme key; none for "off"
};

// The level AI tools get: the write protection caps the stored level.
AiAccess effective_level(AiAccess level, WriteProtection protection);
std::string level_label(AiAccess level);
std::optional<std::string> unavailable_reason(AiAccess level, WriteProtection protection);
// "Write protection limits this to ..." when the level is capped; never for "off".
std::optional<std::string> clamp_note(AiAccess level, WriteProtection protection);
// The four rows in level order.
std::vector<AccessChoice> ai_access_choices(WriteProtection protection);

// The four levels as segments, each with its icon in its accent, chosen or not; a level the
// protection does not admit is greyed, with the reason as the segment's tooltip.
std::vector<kit::SegmentOption<AiAccess>> level_segments(WriteProtection protection);

// Asks before automatic writes; `confirmed` runs only when the user agrees.
void confirm_auto_writes(QWidget* window, std::function<void()> confirmed);

class LevelPicker : public QWidget {
    Q_OBJECT

  public:
    // The row gets the id `prefix` + "-level", the note `prefix` + "-clamp".
    LevelPicker(const QString& prefix, std::function<void(AiAccess)> on_change,
                QWidget* parent = nullptr);

    // Draws the given state; call again whenever the owner's level or protection changes.
    void show_state(AiAccess level, WriteProtection protection);
    // What a click on a level does.
    void choose(AiAccess level);
    kit::SegmentedStrip* strip() const { return strip_; }

  private:
    QString prefix_;
    std::function<void(AiAccess)> on_change_;
    AiAccess level_ = AiAccess::Off;
    WriteProtection protection_ = WriteProtection::Off;
    kit::SegmentedStrip* strip_ = nullptr;
    QLabel* note_ = nullptr;
};

}  // namespace velmo::ui::approval

/*
 * Turns a list of text keys and a current position into segments, all built again when the
 * position or the language changes. A click goes to the owner's handler and leaves current_ as it
 * is until the owner calls show_choice.
 */
#include "ui/kit/choice_strip.h"

#include <QLayout>
#include <algorithm>
#include <utility>

#include "ui/kit/follow_language.h"
#include "ui/kit/sizes.h"
#include "ui/kit/text.h"

namespace velmo::ui::kit {

ChoiceStrip::ChoiceStrip(QString id, std::vector<const char*> label_keys,
                         std::function<void(std::size_t)> on_change, QWidget* parent)
    : SegmentedStrip(parent),
      id_(std::move(id)),
      label_keys_(std::move(label_keys)),
      on_change_(std::move(on_change)) {
    follow_language(this, [this] { rebuild(); });
}

void ChoiceStrip::show_choice(std::size_t current) {
    // The count test lets position 0, which current_ holds from the start, still build a strip
    // that has no segments yet.
    if (current == current_ && count() == static_cast<int>(label_keys_.size())) return;
    current_ = current;
    rebuild();
}

void ChoiceStrip::rebuild() {
    std::vector<SegmentSpec> specs;
    specs.reserve(label_keys_.size());
    for (std::size_t i = 0; i < label_keys_.size(); ++i) {
        SegmentSpec spec;
        spec.label = kit::tr(label_keys_[i]);  // not QObject::tr
        spec.chosen = i == current_;
        specs.push_back(std::move(spec));
    }
    build_specs(id_, std::move(specs), false, [this, current = current_](std::size_t chosen) {
        if ((chosen != current || report_chosen_) && on_change_) on_change_(chosen);
    });
    // The options share the strip equally; placed in a row beside other controls it still needs
    // room for its longest label in every option.
    int widest = 0;
    for (int i = 0; i < count(); ++i) widest = std::max(widest, segment(i)->sizeHint().width());
    const auto margins = contentsMargins() + layout()->contentsMargins();
    // With three options, a longest label of 40 px and 12 px from rem_px, this is 3 * (40 + 24) =
    // 192 px plus the margins.
    setMinimumWidth(count() * (widest + 2 * rem_px(0.75)) + margins.left() + margins.right());
}

}  // namespace velmo::ui::kit

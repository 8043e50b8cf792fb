#pragma once

// A segmented strip of fixed options in positions 0, 1, 2, ...: each label is a text key (one that
// no table holds, such as "JSON", shows as written). The owner tells it the current position at
// every render; it builds itself again then and after every change of the interface language.

#include <functional>
#include <vector>

#include "ui/kit/segmented.h"

namespace velmo::ui::kit {

class ChoiceStrip : public SegmentedStrip {
  public:
    ChoiceStrip(QString id, std::vector<const char*> label_keys,
                std::function<void(std::size_t)> on_change, QWidget* parent = nullptr);

    void show_choice(std::size_t current);
    // A click on the chosen option reaches the handler too, for owners that act on any choice.
    void report_chosen(bool on) { report_chosen_ = on; }
    std::size_t current() const { return current_; }

  private:
    void rebuild();

    QString id_;
    std::vector<const char*> label_keys_;
    std::function<void(std::size_t)> on_change_;
    std::size_t current_ = 0;
    bool report_chosen_ = false;
};

}  // namespace velmo::ui::kit

#pragma once

// The list of completions under a grid's open cell editor: one item per suggestion, the
// highlighted one scrolled into view, a click choosing it without taking the focus from the
// editor. It shows the grid state's `suggestions` and calls `on_suggestion_pick`.

#include <QListWidget>
#include <optional>
#include <string>
#include <vector>

namespace velmo::ui::content::grid {

class SuggestionList : public QListWidget {
    Q_OBJECT

  public:
    explicit SuggestionList(QWidget* parent);

    // Shows the texts under `cell` (viewport coordinates), or hides the list when there are none.
    void show_under(const QRect& cell, const std::vector<std::string>& texts,
                    std::optional<std::size_t> highlight);

  signals:
    void picked(std::size_t index);

  private:
    void apply_look();
    std::vector<std::string> shown_;
};

}  // namespace velmo::ui::content::grid

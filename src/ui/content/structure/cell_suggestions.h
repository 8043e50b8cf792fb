#pragma once

// The suggestion list under an open structure cell editor and the keys that drive it, ahead of
// the grid's own editor handling: Up and Down move the highlight and wrap at both ends; Enter
// takes the highlighted entry and commits; Tab only fills it in; Escape first empties the list.
// Typing narrows the list. A click on an entry takes and commits it; a click on the editor shows
// the whole list again, or closes it while it shows every entry.
//
//   auto* list = new CellSuggestions(editor, grid->viewport(), all, [grid] { grid->setFocus(); });
//   list->show_all();  // the whole list, the entry equal to the editor's text highlighted

#include <QObject>
#include <QPointer>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/content/grid/suggestion_list.h"

class QLineEdit;
class QWidget;

namespace velmo::ui::content::structure {

// One step of the highlight through `count` entries: `step` -1 is up, +1 down. From no
// highlight, up goes to the last entry and down to the first; both ends wrap. None when empty.
std::optional<std::size_t> step_highlight(std::optional<std::size_t> current, std::size_t count,
                                          int step);

class CellSuggestions : public QObject {
    Q_OBJECT

  public:
    // `host` holds the list (the editor's parent, so the editor's geometry places it); `commit`
    // ends the edit with the editor's text, as Enter does.
    CellSuggestions(QLineEdit* editor, QWidget* host, std::vector<std::string> all,
                    std::function<void()> commit);
    ~CellSuggestions() override;

    void show_all();
    // The editor was clicked: the whole list, or none when the whole list is shown.
    void toggle_all();
    const std::vector<std::string>& entries() const { return entries_; }
    std::optional<std::size_t> highlight() const { return highlight_; }
    grid::SuggestionList* list() const { return list_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void narrow(const QString& text);
    void show(std::vector<std::string> entries, std::optional<std::size_t> highlight);
    void take(std::size_t index, bool commit);
    // Whether the key is one this list answers now (then the grid's bindings leave it alone).
    bool handles(int key, Qt::KeyboardModifiers modifiers) const;

    QLineEdit* editor_;
    QPointer<grid::SuggestionList> list_;
    std::vector<std::string> all_;
    std::function<void()> commit_;
    std::vector<std::string> entries_;
    std::optional<std::size_t> highlight_;
};

}  // namespace velmo::ui::content::structure

#pragma once

// The completion list shown under the cursor: a child of the editor's viewport (so it never
// takes the keyboard focus), one row per item with its label and, muted, its detail.

#include <QListWidget>
#include <vector>

#include "db/sql/completion/provider.h"

namespace velmo::ui::sql_editor {

class CompletionPopup : public QListWidget {
    Q_OBJECT

  public:
    explicit CompletionPopup(QWidget* viewport);

    void show_items(std::vector<db::sql::completion::EditorItem> items, QPoint below,
                    int line_height);
    const std::vector<db::sql::completion::EditorItem>& items() const { return items_; }
    const db::sql::completion::EditorItem* current_item() const;
    void move_selection(int rows);

  private:
    std::vector<db::sql::completion::EditorItem> items_;
};

}  // namespace velmo::ui::sql_editor

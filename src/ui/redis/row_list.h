#pragma once

// A frameless scrolled column of rows that a view fills again at each drawing, its rows kept
// above one stretch at the end.

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace velmo::ui::redis {

struct RowList {
    QScrollArea* scroll = nullptr;
    QWidget* list = nullptr;  // the rows' parent
    QVBoxLayout* rows = nullptr;
};
RowList row_list(QWidget* parent, const char* id);

}  // namespace velmo::ui::redis

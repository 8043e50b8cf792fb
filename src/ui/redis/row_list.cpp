/*
 * Builds a scroll area whose resizable inner widget holds a vertical layout, and returns plain
 * pointers to the three, which Qt's parent chain owns from `parent` down; the stretch takes up
 * spare height.
 */
#include "ui/redis/row_list.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace velmo::ui::redis {

RowList row_list(QWidget* parent, const char* id) {
    RowList made;
    made.scroll = new QScrollArea(parent);
    made.scroll->setObjectName(id);
    made.scroll->setWidgetResizable(true);
    made.scroll->setFrameShape(QFrame::NoFrame);
    made.list = new QWidget(made.scroll);
    made.rows = new QVBoxLayout(made.list);
    made.rows->setContentsMargins(0, 0, 0, 0);
    made.rows->setSpacing(0);
    made.rows->addStretch(1);
    made.scroll->setWidget(made.list);
    return made;
}

}  // namespace velmo::ui::redis

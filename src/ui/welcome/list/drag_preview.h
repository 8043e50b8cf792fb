#pragma once

// The card that follows the pointer while a connection is dragged: kind tile, name and address.

#include <QWidget>

#include "storage/connection_record.h"

namespace velmo::ui::welcome::list {

class DragPreview : public QWidget {
    Q_OBJECT

  public:
    explicit DragPreview(QWidget* owner);
    void show_for(const storage::StoredConnectionConfig& record, int width);
    void follow(const QPoint& global_pos);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    storage::StoredConnectionConfig record_;
};

}  // namespace velmo::ui::welcome::list

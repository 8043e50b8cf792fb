#pragma once

// The part the kit's own layouts share: their items kept in a list, in the order added. Each
// layout places them its own way.

#include <QLayout>
#include <QList>

namespace velmo::ui::kit {

class ListLayout : public QLayout {
  public:
    explicit ListLayout(QWidget* parent = nullptr);
    ~ListLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

  protected:
    const QList<QLayoutItem*>& items() const { return items_; }

  private:
    QList<QLayoutItem*> items_;
};

}  // namespace velmo::ui::kit

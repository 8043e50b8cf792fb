#pragma once

// The tag of a key's type: its display name on a patch of the type's colour, as the key header and
// the overview's largest keys show it.

#include "db/redis/kv_driver.h"
#include "ui/kit/themed_label.h"

namespace velmo::ui::redis {

kit::BoxLook type_tag_look(const db::redis::KeyType& type);

class TypeTag : public kit::ThemedLabel {
    Q_OBJECT

  public:
    explicit TypeTag(db::redis::KeyType type = {}, QWidget* parent = nullptr);

    void set_type(db::redis::KeyType type);
    const db::redis::KeyType& type() const { return type_; }

  private:
    db::redis::KeyType type_;
};

}  // namespace velmo::ui::redis

#pragma once

// The overview's small picture of the database's tables and foreign keys: a card with the counts
// and a canvas that scales the ER model into it. A click anywhere on it asks for the ER diagram.

#include <QColor>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <functional>

#include "ui/er/diagram/er_model.h"

namespace velmo::ui::content::overview {

struct RelationshipSummary {
    er::diagram::Model model;
    std::size_t tables = 0;
    std::size_t foreign_keys = 0;
};

// "12 tables · 1 foreign key".
QString counts_text(std::size_t tables, std::size_t foreign_keys);

// The longest prefix of `label` that, with "…", fits `width` by `fits`; the whole label when it
// fits, none when not even "…" does.
std::optional<QString> fitted_label(const QString& label,
                                    const std::function<bool(const QString&)>& fits);

// The card's border: the theme's border, or the primary colour at 60 % under the pointer.
QColor thumb_border_color(bool hovered);

// The card; `on_click` runs for a click anywhere on it.
QWidget* relationship_card(const RelationshipSummary& summary, std::function<void()> on_click,
                           QWidget* parent);

}  // namespace velmo::ui::content::overview

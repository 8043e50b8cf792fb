#pragma once

// The ClickHouse toolbar's summary of a table's keys: "Primary Key" with the first three entries
// of the primary index as pills (and "+N" for the rest), or "None"; its tooltip lists the ORDER
// BY, PRIMARY KEY and PARTITION BY clauses the table has.

#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "db/driver/driver.h"

namespace velmo::ui::content::structure {

struct KeySummary {
    std::vector<std::string> entries;  // the primary index's columns or expressions
    QString tooltip;                   // empty when the table has none of the three clauses
};

KeySummary key_summary(const db::driver::TableDescription& table);

class KeySummaryView : public QWidget {
    Q_OBJECT

  public:
    explicit KeySummaryView(QWidget* parent = nullptr);
    void show_summary(const KeySummary& summary);
    // The pill texts shown, in order ("+2" last when entries were left out).
    QStringList pill_texts() const;
};

}  // namespace velmo::ui::content::structure

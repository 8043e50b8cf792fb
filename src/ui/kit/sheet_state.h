#pragma once

// Any style sheet at all costs the program memory at once, so the first window can be shown with
// none: its widgets then draw in code what their sheets would, and take their sheets again when
// the application's sheet comes (`sheets_arrived`), before anything the sheets alone style is
// shown.

#include <QObject>

class QString;
class QWidget;

namespace velmo::ui::kit {

class SheetState : public QObject {
    Q_OBJECT

  public:
    static SheetState& global();

    bool sheet_free() const { return sheet_free_; }
    void begin_sheet_free() { sheet_free_ = true; }
    // Ends the sheet-free time once; the application's look sets its sheet on `needed`.
    void need_sheets();
    // Called by the application's look once its sheet is set.
    void end_sheet_free();

  signals:
    void needed();
    void sheets_arrived();

  private:
    bool sheet_free_ = false;
};

// Whether the program's widgets draw without sheets now.
inline bool sheet_free() {
    return SheetState::global().sheet_free();
}

// Marks a widget that draws itself the same with or without sheets, so showing it needs none.
void draws_without_sheets(QWidget* widget);
bool drawn_without_sheets(const QWidget* widget);

// Gives a plain widget `sheet`, which paints "background: …; border-<edge>: 1px solid …"; while
// there are no sheets, that face drawn in code instead.
void set_face_sheet(QWidget* widget, const QString& sheet, const QColor& background, Qt::Edge edge,
                    const QColor& border);

}  // namespace velmo::ui::kit

#pragma once

// The Install Extension picker: a search over the installable extensions and one selected entry.
// The selection survives a search that hides its row.

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/schema_objects.h"

class QLineEdit;
class QListWidget;

namespace velmo::ui::kit {
class Dialog;
}

namespace velmo::ui::object_ops {

class ExtensionPicker : public QWidget {
    Q_OBJECT

  public:
    ExtensionPicker(std::vector<db::driver::ExtensionEntry> extensions, QWidget* parent = nullptr);

    const std::optional<std::string>& selected() const { return selected_; }
    QLineEdit* search() const { return search_; }
    QListWidget* list() const { return list_; }

  private:
    void render();
    // The chosen row highlighted and current, so the arrow keys move on from it.
    void show_selection();

    std::vector<db::driver::ExtensionEntry> extensions_;
    std::optional<std::string> selected_;
    QLineEdit* search_ = nullptr;
    QListWidget* list_ = nullptr;
};

// 560 pixels wide; Install without a selection warns and stays open.
kit::Dialog* open_extension_picker_dialog(QWidget* window,
                                          std::vector<db::driver::ExtensionEntry> extensions,
                                          std::function<void(std::string)> on_install);

}  // namespace velmo::ui::object_ops

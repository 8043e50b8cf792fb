#pragma once

// The Reset… dialog of a sequence: a start value (blank restarts at the sequence's START value)
// and the statement that will run, recomputed on every keystroke.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "ui/object_ops/form_models.h"
#include "ui/object_ops/object_actions.h"

class QLabel;
class QLineEdit;

namespace velmo::ui::kit {
class Dialog;
}

namespace velmo::ui::object_ops {

class RestartForm : public QWidget {
    Q_OBJECT

  public:
    RestartForm(std::uint8_t dialect, std::string schema, std::string sequence,
                QWidget* parent = nullptr);

    StartValueInput start_value() const;
    QLineEdit* input() const { return input_; }
    QLabel* preview() const { return preview_; }

  private:
    void render();

    std::uint8_t dialect_;
    std::string schema_;
    std::string sequence_;
    QLineEdit* input_ = nullptr;
    QLabel* preview_ = nullptr;
};

// Opens the dialog in `window`; Reset with a valid value hands the action to `on_reset` and
// closes, an invalid one warns and keeps the dialog open.
kit::Dialog* open_reset_sequence_dialog(QWidget* window, std::uint8_t dialect,
                                        const std::string& schema, const std::string& sequence,
                                        std::function<void(ResetSequence)> on_reset);

}  // namespace velmo::ui::object_ops

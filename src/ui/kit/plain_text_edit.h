#pragma once

// A plain text editor whose pastes and drops keep the characters the editor would make line
// feeds (a carriage return, CR LF, a paragraph separator): read back through
// `plain_editor_text`, a pasted value is the value as it was copied.

#include <QPlainTextEdit>

namespace velmo::ui::kit {

class PlainTextEdit : public QPlainTextEdit {
  public:
    explicit PlainTextEdit(QWidget* parent = nullptr) : QPlainTextEdit(parent) {}

  protected:
    void insertFromMimeData(const QMimeData* source) override;
};

}  // namespace velmo::ui::kit

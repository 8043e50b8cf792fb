#pragma once

// A plain text editor whose pastes and drops keep the characters the editor would make line
// feeds (a carriage return, CR LF, a paragraph separator): read back through
// `plain_editor_text`, a pasted value is the value as it was copied, and a copy, cut or drag of
// part of it is that part as it came.

#include <QPlainTextEdit>

namespace velmo::ui::kit {

class PlainTextEdit : public QPlainTextEdit {
  public:
    explicit PlainTextEdit(QWidget* parent = nullptr) : QPlainTextEdit(parent) {}

  protected:
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;
};

}  // namespace velmo::ui::kit

#pragma once

// The JSON view's state and decisions, without a window: one card per document with its text, at
// most one document open in the editor, the edited text applied to the row as staged cells (new
// fields as new columns), and the keys of the card list. Like the tree it reads the host's grid
// with its staged changes and keeps no rows of its own.
//
//   JsonModel json(host);
//   json.open_row(3, true);                  // the editor gets the document's text, deferred
//   if (json.apply_document_edit(text) == DocumentApply::Invalid) ... // the error is on the card

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/content/grid/documents/document_host.h"

namespace velmo::ui::content::grid::documents {

enum class JsonKey : std::uint8_t { Escape, Up, Down };

// What became of the open document's text.
enum class DocumentApply : std::uint8_t {
    Applied,  // staged on its row, closed as it was, or no document was open
    Held,     // not now (rows loading, a commit running): the edit guard said why
    Refused,  // not on these rows (a read-only connection): the edit guard said why
    Invalid,  // the text has errors, shown on the card
};

struct DocumentEdit {
    std::size_t row = 0;
    std::optional<std::string> error;  // of the last failed apply
};

class JsonModel {
  public:
    explicit JsonModel(DocumentHost& host);

    DocumentHost& host() const { return host_; }
    std::size_t document_count() const { return host_.grid().row_count(); }
    // The row's document as indented shell text; "// " and the reason when it is none.
    std::string document_text(std::size_t row) const;
    // The grid's one selected row, when there is exactly one.
    std::optional<std::size_t> current_row() const;

    const std::optional<DocumentEdit>& document_edit() const { return edit_; }

    // A click (`for_editing` false) selects the row; a double click opens its document in the
    // editor once the edit guard allows it and an open document applied cleanly.
    void open_row(std::size_t row, bool for_editing);
    // The editor's text staged on its row; Applied also when no document is open, and when the
    // text changes nothing (the document closes even where edits may not be staged).
    DocumentApply apply_document_edit(std::string_view editor_text);
    // Whether applying the editor's text would change its row or fail: work a close would lose.
    bool document_changed(std::string_view editor_text) const;
    // Closes the open document without applying it.
    void drop_document_edit();
    // Escape closes an open document; Up and Down walk the rows while none is open.
    bool handle_key(JsonKey key);
    // A newly loaded structure: the open document is dropped.
    void reset();

    std::function<void()> on_changed;
    std::function<void(std::size_t row)> on_reveal_row;
    // Fill the editor with the text and give it the focus, after the current event.
    std::function<void(const std::string& text)> on_begin_editor;
    // The focus goes back to the card list.
    std::function<void()> on_focus_list;
    // The editor's current text (read when another document is opened).
    std::function<std::string()> read_editor;

  private:
    void changed() const;

    DocumentHost& host_;
    std::optional<DocumentEdit> edit_;
};

}  // namespace velmo::ui::content::grid::documents

/*
 * Pretty-prints SQL in two stages: plan_format works on text and offsets alone and yields either a
 * warning key or a replacement, and format_editor feeds it the editor's text and selection, then
 * carries the replacement out through Scintilla messages. attach_format_action ties this to the
 * action and passes a refusal's text on. Offsets are UTF-8 bytes throughout, so the plan's
 * positions and the editor's have to count the same way.
 */
#include "ui/sql_editor/format_action.h"

#include <Qsci/qsciscintilla.h>

#include <QPointer>

#include "db/sql/format/format_sql.h"
#include "lib/i18n.h"
#include "ui/actions/action.h"
#include "ui/actions/catalogue.h"

namespace velmo::ui::sql_editor {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so a cut in front of one would split a
// character: in "é" (C3 A9) offset 1 is refused. The size test comes before the lookup, so the end
// of the text is not indexed.
bool on_boundary(std::string_view text, std::size_t at) {
    return at == 0 || at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

}  // namespace

FormatPlan plan_format(FormatTarget target, std::string_view text, std::size_t selection_start,
                       std::size_t selection_end) {
    if (target.has_driver && target.dialect == db::driver::kDialectNone)
        return FormatWarning{"query.query_tab.format_not_supported_docdb"};
    if (selection_start > selection_end) std::swap(selection_start, selection_end);
    selection_end = std::min(selection_end, text.size());
    std::size_t start = 0;
    std::size_t end = text.size();
    // An empty selection, or one that starts past the end, falls back to the whole text: with 10
    // bytes of text, 12 to 15 is clamped to 12 to 10 and fails the first test.
    if (selection_start < selection_end && on_boundary(text, selection_start) &&
        on_boundary(text, selection_end)) {
        start = selection_start;
        end = selection_end;
    }
    const auto dialect = target.has_driver ? target.dialect : db::driver::kDialectMySql;
    const auto part = text.substr(start, end - start);
    auto formatted = db::sql::format::format_sql(part, dialect);
    if (!formatted) return FormatWarning{"query.query_tab.format_delimiter_unsupported"};
    // The white space around the formatted part stays, so it never joins the words beside it.
    const auto first = part.find_first_not_of(" \t\r\n\f\v");
    // A blank part is handed back as it was, which format_editor then sees as no change.
    if (first == std::string_view::npos) return FormatReplacement{start, end, std::string(part)};
    const auto last = part.find_last_not_of(" \t\r\n\f\v");
    std::string replacement(part.substr(0, first));
    replacement += *formatted;
    replacement += part.substr(last + 1);
    return FormatReplacement{start, end, std::move(replacement)};
}

std::optional<std::string> format_editor(QsciScintilla& editor, FormatTarget target) {
    const QByteArray bytes = editor.text().toUtf8();
    const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const auto selection_start =
        static_cast<std::size_t>(editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART));
    const auto selection_end =
        static_cast<std::size_t>(editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND));
    auto plan = plan_format(target, text, selection_start, selection_end);
    if (const auto* warning = std::get_if<FormatWarning>(&plan)) return lib::i18n::t(warning->key);
    const auto& replacement = std::get<FormatReplacement>(plan);
    // Equal text returns before any message is sent, so the undo history and the selection stay as
    // they are.
    if (text.substr(replacement.start, replacement.end - replacement.start) == replacement.text)
        return std::nullopt;
    editor.SendScintilla(QsciScintillaBase::SCI_BEGINUNDOACTION);
    editor.SendScintilla(QsciScintillaBase::SCI_SETTARGETSTART,
                         static_cast<unsigned long>(replacement.start));
    editor.SendScintilla(QsciScintillaBase::SCI_SETTARGETEND,
                         static_cast<unsigned long>(replacement.end));
    editor.SendScintilla(QsciScintillaBase::SCI_REPLACETARGET,
                         static_cast<unsigned long>(replacement.text.size()),
                         replacement.text.c_str());
    const auto caret = static_cast<unsigned long>(replacement.start + replacement.text.size());
    editor.SendScintilla(QsciScintillaBase::SCI_SETSEL,
                         static_cast<unsigned long>(replacement.start), static_cast<long>(caret));
    // `text` views the copy taken at the start, so its size is still the old length here. When all
    // of it was replaced, the selection is dropped and the caret goes to the beginning.
    if (replacement.start == 0 && replacement.end == text.size())
        editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0UL);
    editor.SendScintilla(QsciScintillaBase::SCI_ENDUNDOACTION);
    return std::nullopt;
}

void attach_format_action(QWidget* owner, QsciScintilla* editor,
                          std::function<FormatTarget()> target,
                          std::function<void(const std::string&)> warn) {
    // The handler may outlive the editor, so it holds a guarded pointer that turns null when the
    // editor is destroyed.
    QPointer<QsciScintilla> guarded(editor);
    actions::on_action(
        owner, std::string(actions::sql_editor::FormatSql),
        [guarded, target = std::move(target), warn = std::move(warn)](const actions::Action&) {
            if (!guarded) return;
            if (auto refusal = format_editor(*guarded, target()); refusal && warn) warn(*refusal);
        });
}

}  // namespace velmo::ui::sql_editor

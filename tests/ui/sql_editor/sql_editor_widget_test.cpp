#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <future>
#include <random>

#include "db/sqlite/sqlite_test_file.h"
#include "support/qt_application.h"
#include "ui/actions/action.h"
#include "ui/actions/catalogue.h"
#include "ui/content/schema_cache/schema_cache.h"
#include "ui/kit/background_task.h"
#include "ui/kit/theme.h"
#include "ui/sql_editor/completion_controller.h"
#include "ui/sql_editor/completion_popup.h"
#include "ui/sql_editor/editor_highlighter.h"
#include "ui/sql_editor/editor_with_completion.h"
#include "ui/sql_editor/erroneous_sql.h"
#include "ui/sql_editor/format_action.h"
#include "ui/sql_editor/schema_cache_columns.h"

VELMO_QT_TEST_APPLICATION();

namespace velmo::ui::sql_editor {
namespace {

void use_test_theme() {
    auto config = std::make_shared<kit::ThemeConfig>();
    config->name = "test";
    config->highlight["syntax"]["keyword"]["color"] = "#0000ff";
    config->highlight["syntax"]["string"]["color"] = "#00aa00";
    config->highlight["syntax"]["comment"]["color"] = "#888888";
    config->highlight["syntax"]["comment"]["font_style"] = "italic";
    config->highlight["syntax"]["function"]["color"] = "#aa00aa";
    kit::Theme::global().set_configs(config, config);
}

// Shown at a small size, so only a few lines are in view.
bool shown(QsciScintilla& editor) {
    editor.resize(500, 200);
    editor.show();
    return QTest::qWaitForWindowExposed(&editor);
}

int style_at(QsciScintilla& editor, std::size_t position) {
    return static_cast<int>(editor.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT,
                                                 static_cast<unsigned long>(position)));
}

std::size_t find(QsciScintilla& editor, const char* needle) {
    return static_cast<std::size_t>(editor.text().toUtf8().indexOf(needle));
}

TEST(EditorHighlighter, ColoursTypedSqlThroughTheThemeAndFollowsEdits) {
    use_test_theme();
    QsciScintilla editor;
    editor.setText("SELECT $$ body $$, 'x' -- c\nFROM t");
    auto* highlighter = attach_highlighter(&editor, "sql");
    const int keyword = highlighter->style_for_capture("keyword");
    const int string = highlighter->style_for_capture("string");
    const int comment = highlighter->style_for_capture("comment");
    ASSERT_NE(keyword, 0);
    EXPECT_NE(highlighter->style_for_capture("function.call"), 0) << "falls back to function";
    EXPECT_EQ(highlighter->style_for_capture("spell"), 0);
    EXPECT_EQ(style_at(editor, 0), keyword);
    EXPECT_EQ(style_at(editor, find(editor, "body")), string);
    EXPECT_EQ(style_at(editor, find(editor, "'x'")), string);
    EXPECT_EQ(style_at(editor, find(editor, "-- c")), comment);
    EXPECT_EQ(editor.SendScintilla(QsciScintillaBase::SCI_STYLEGETITALIC,
                                   static_cast<unsigned long>(comment)),
              1);

    editor.show();
    editor.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    QTest::keyClicks(editor.viewport(), " WHERE");
    QApplication::processEvents();
    EXPECT_EQ(highlighter->session().text(), editor.text().toStdString());
    EXPECT_EQ(style_at(editor, find(editor, "WHERE")), keyword);
    editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0UL);
    QTest::keyClick(editor.viewport(), Qt::Key_Delete);
    QApplication::processEvents();
    EXPECT_EQ(highlighter->session().text(), editor.text().toStdString());
    EXPECT_NE(style_at(editor, 0), keyword) << "ELECT is no keyword";
}

TEST(EditorHighlighter, ReadsQuotesAsTheConnectionsEngineDoes) {
    use_test_theme();
    QsciScintilla editor;
    editor.setText("SELECT 1 AS [a'b];\nSELECT 2;");
    auto* highlighter = attach_highlighter(&editor, "sql");
    const int keyword = highlighter->style_for_capture("keyword");
    const auto second = static_cast<std::size_t>(editor.text().toUtf8().lastIndexOf("SELECT"));
    set_highlight_dialect(&editor, db::driver::kDialectSqlServer);
    EXPECT_EQ(highlighter->session().dialect(), db::driver::kDialectSqlServer);
    EXPECT_EQ(style_at(editor, second), keyword);
    // Typing after it keeps the engine's reading.
    editor.show();
    editor.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    QTest::keyClicks(editor.viewport(), " SELECT 3");
    QApplication::processEvents();
    EXPECT_EQ(style_at(editor, find(editor, "SELECT 3")), keyword);
    EXPECT_EQ(style_at(editor, second), keyword);
}

TEST(EditorHighlighter, TakesThePlaceOfAQScintillaLexer) {
    use_test_theme();
    QsciScintilla editor;
    editor.setLexer(new QsciLexerSQL(&editor));
    editor.setText("SELECT 1");
    auto* highlighter = attach_highlighter(&editor, "sql");
    EXPECT_EQ(editor.lexer(), nullptr) << "two stylers would overwrite each other";
    editor.show();
    QApplication::processEvents();
    EXPECT_EQ(style_at(editor, 0), highlighter->style_for_capture("keyword"));
}

TEST(EditorHighlighter, JsonLanguageGivesSqlWordsNoKeywordColour) {
    use_test_theme();
    QsciScintilla editor;
    editor.setText("{\"a\": \"SELECT\"}");
    auto* highlighter = attach_highlighter(&editor, "json");
    EXPECT_EQ(style_at(editor, find(editor, "SELECT")), highlighter->style_for_capture("string"));
    auto* text = attach_highlighter(&editor, "no-such-language");
    EXPECT_EQ(text->session().language().name, "text");
}

// Every byte's style as one full highlight of the editor's text gives it.
std::vector<int> full_highlight(const EditorHighlighter& highlighter, const std::string& text) {
    HighlightSession session(LanguageRegistry::global().find("sql"));
    session.set_text(text);
    session.reparse();
    std::vector<std::uint8_t> captures;
    for (const auto& name : session.language().capture_names)
        captures.push_back(static_cast<std::uint8_t>(highlighter.style_for_capture(name)));
    std::vector<std::uint8_t> styles(text.size());
    session.paint({0, text.size()}, captures, styles);
    return {styles.begin(), styles.end()};
}

std::vector<int> editor_styles(QsciScintilla& editor) {
    std::vector<int> out;
    const auto size = static_cast<std::size_t>(editor.text().toUtf8().size());
    for (std::size_t i = 0; i < size; ++i) out.push_back(style_at(editor, i));
    return out;
}

// Waits until no parse runs on the pool and every byte is styled as `want`: whole parses of new
// texts and fresh parses of text with errors run there.
bool settles_as(QsciScintilla& editor, const EditorHighlighter& highlighter,
                const std::vector<int>& want) {
    return test::process_events_until(
               [&] {
                   return highlighter.background_parses() == 0 && editor_styles(editor) == want;
               },
               60'000) &&
           editor_styles(editor) == want;
}

std::size_t line_start(QsciScintilla& editor, int line) {
    return static_cast<std::size_t>(editor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE,
                                                         static_cast<unsigned long>(line)));
}

// A long script in a shown editor when the highlighter is attached: what shows is styled first
// and the rest while idle, whether the first slice parses the script whole or its parse goes on
// over many slices (the lines scrolled to are then parsed ahead of it at their paint).
TEST(EditorHighlighter, StylesWhatIsShownFirstAndTheRestWhileIdle) {
    use_test_theme();
    QString script;
    for (int i = 0; i < 3000; ++i) script += QString("SELECT 'row %1' FROM t; -- c\n").arg(i);
    // Slices the parse always fits or never does, and a preview that always fits, however fast or
    // starved the processor.
    constexpr std::uint64_t kAlwaysFits = 10'000'000;
    struct Case {
        const char* name;
        std::uint64_t slice;
    };
    const Case cases[] = {{"parsed in the first slice", kAlwaysFits},
                          {"parsed over many slices", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QsciScintilla editor;
        ASSERT_TRUE(shown(editor));
        editor.setText(script);
        // Plain text first, so that the slice holds from the SQL's first styling on.
        auto* highlighter = attach_highlighter(&editor, "text");
        highlighter->set_parse_slice(c.slice);
        highlighter->set_preview_budget(kAlwaysFits);
        highlighter->set_language(LanguageRegistry::global().find("sql"));
        const int keyword = highlighter->style_for_capture("keyword");
        ASSERT_NE(keyword, 0);
        if (c.slice == kAlwaysFits) {
            EXPECT_EQ(style_at(editor, 0), keyword) << "the shown lines are styled at once";
        } else {
            ASSERT_GT(highlighter->session().pending_bytes(), 0u) << "the parse goes on";
        }
        EXPECT_EQ(style_at(editor, line_start(editor, 2900)), 0) << "lines below wait";

        // Scrolled down and painted before any idle slice: the shown lines are styled first.
        editor.setFirstVisibleLine(2900);
        editor.viewport()->repaint();
        EXPECT_EQ(style_at(editor, line_start(editor, 2902)), keyword);
        EXPECT_EQ(style_at(editor, line_start(editor, 1500)), 0);

        // An edit while bytes still wait: once idle, every byte is as a full highlight gives it.
        editor.insertAt("'open ", 1000, 7);
        editor.insertAt("-- top\n", 0, 0);
        highlighter->set_parse_slice(kAlwaysFits);
        const auto text = editor.text().toStdString();
        EXPECT_TRUE(settles_as(editor, *highlighter, full_highlight(*highlighter, text)));
        EXPECT_EQ(highlighter->session().text(), text);
    }
}

// An SQL highlighter attached to the editor, then the text put in, as a tab that opens a file.
EditorHighlighter* attach_then_set(QsciScintilla& editor, const QString& text) {
    auto* highlighter = attach_highlighter(&editor, "sql");
    QApplication::processEvents();
    editor.setText(text);
    return highlighter;
}

// A long text put into a shown editor, of short lines or one line running far past the view:
// what shows (for the long line, its start through the view's edge) is styled from a parse of
// what leads up to it, and the whole text is parsed after that paint. Once idle every byte is as
// a full highlight gives it.
TEST(EditorHighlighter, ALongNewTextShowsStyledBeforeItIsParsedWhole) {
    use_test_theme();
    struct Case {
        const char* name;
        QString text;
    };
    QString lines, one_line;
    for (int i = 0; i < 3000; ++i) lines += QString("SELECT 'row %1' FROM t; -- c\n").arg(i);
    for (int i = 0; i < 3000; ++i)
        one_line +=
            QString(i ? " UNION ALL SELECT n FROM t WHERE n > %1" : "SELECT n FROM t").arg(i);
    const Case cases[] = {{"short lines", lines}, {"one long line", one_line}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QsciScintilla editor;
        ASSERT_TRUE(shown(editor));
        auto* highlighter = attach_then_set(editor, c.text);
        // The highlighter's own step after the edit, before anything is painted.
        QCoreApplication::sendPostedEvents(highlighter, QEvent::MetaCall);
        const auto text = editor.text().toStdString();
        const auto full = full_highlight(*highlighter, text);
        const auto styles = editor_styles(editor);
        // The first lines, or the start of the one line (the view is 500 pixels wide).
        const std::size_t shown_end = editor.lines() > 5 ? line_start(editor, 5) : 40;
        EXPECT_EQ(std::vector<int>(styles.begin(), styles.begin() + shown_end),
                  std::vector<int>(full.begin(), full.begin() + shown_end))
            << "what shows is styled as the full highlight styles it";
        const std::size_t last = text.rfind("FROM");
        EXPECT_TRUE(highlighter->session().captures_at(last).empty())
            << "the whole parse waits for the paint";

        editor.viewport()->repaint();
        // The whole parse of a new text runs on the background pool.
        test::process_events_until([&] { return editor_styles(editor) == full; }, 60'000);
        EXPECT_FALSE(highlighter->session().captures_at(last).empty());
        EXPECT_EQ(editor_styles(editor), full);
    }
}

// One statement on a line of 100 KB, then 3,000 short lines.
QString long_line_then_lines() {
    QString text;
    for (int i = 0; i < 2500; ++i)
        text += QString(i ? " UNION ALL SELECT n FROM t WHERE n > %1" : "SELECT n FROM t").arg(i);
    text += ";\n";
    for (int i = 0; i < 3000; ++i) text += QString("SELECT 'row %1' FROM t; -- c\n").arg(i);
    return text;
}

// A long new text is parsed whole on the background pool after its first paint, so a key or a
// run's answer meanwhile waits for no slice of it; it ends as a full highlight of the text as it
// is by then, or of nothing when the editor closes first.
TEST(EditorHighlighter, ALongNewTextIsParsedWholeAwayFromTheEventLoop) {
    use_test_theme();
    const QString text = long_line_then_lines();
    enum class Then { Wait, Type, Retype, Reset, Dialect, Close };
    const std::pair<const char*, Then> cases[] = {
        {"left alone", Then::Wait},
        {"a key typed meanwhile", Then::Type},
        {"the text set anew meanwhile", Then::Retype},
        {"the same text set again meanwhile", Then::Reset},
        {"another engine's reading taken meanwhile", Then::Dialect},
        {"the editor closed meanwhile", Then::Close}};
    for (const auto& [name, then] : cases) {
        SCOPED_TRACE(name);
        auto editor = std::make_unique<QsciScintilla>();
        ASSERT_TRUE(shown(*editor));
        auto* highlighter = attach_then_set(*editor, text);
        QCoreApplication::sendPostedEvents(highlighter, QEvent::MetaCall);
        editor->viewport()->repaint();
        ASSERT_EQ(highlighter->background_parses(), 1u) << "handed to the pool at the paint";
        // Nothing of the whole parse waits on the loop.
        QCoreApplication::sendPostedEvents(highlighter, QEvent::MetaCall);
        EXPECT_GT(highlighter->session().pending_bytes(), 0u);
        if (then == Then::Close) {
            editor.reset();
            kit::wait_for_background_jobs();
            EXPECT_TRUE(test::run_queued_events());
            continue;
        }
        if (then == Then::Type) editor->insertAt("x", 2, 7);
        if (then == Then::Retype) editor->setText(text + "SELECT 'added';\n");
        if (then == Then::Reset) editor->setText(text);
        if (then == Then::Dialect) set_highlight_dialect(editor.get(), db::driver::kDialectMySql);
        const auto want = full_highlight(*highlighter, editor->text().toStdString());
        EXPECT_TRUE(test::process_events_until(
            [&] { return highlighter->background_parses() == 0 && editor_styles(*editor) == want; },
            60'000));
        EXPECT_EQ(highlighter->session().text(), editor->text().toStdString());
        EXPECT_EQ(highlighter->session().pending_bytes(), 0u);
        EXPECT_EQ(highlighter->session().dialect(), then == Then::Dialect
                                                        ? db::driver::kDialectMySql
                                                        : HighlightSession::kDefaultDialect)
            << "the parse of the old reading is dropped";
    }
}

// Keys typed while a long new text is parsed whole, as in steady typing over a parse that takes
// longer than the gap between keys: the parse goes on and is taken in with the keys typed since,
// so the text out of view is highlighted by then rather than waiting for a pause in the typing.
TEST(EditorHighlighter, KeysTypedWhileALongNewTextIsParsedWholeKeepThatParse) {
    use_test_theme();
    QsciScintilla editor;
    ASSERT_TRUE(shown(editor));
    auto* highlighter = attach_then_set(editor, long_line_then_lines());
    QCoreApplication::sendPostedEvents(highlighter, QEvent::MetaCall);
    editor.viewport()->repaint();
    ASSERT_EQ(highlighter->background_parses(), 1u);
    // Each key styled and painted as it comes.
    for (int key = 0; key < 3; ++key) {
        editor.insertAt("x", 2 + key, 7);
        QCoreApplication::sendPostedEvents(highlighter, QEvent::MetaCall);
        editor.viewport()->repaint();
    }
    EXPECT_EQ(highlighter->background_parses(), 1u) << "the keys do not start it again";
    // The last key once the parse is over on the pool, its answer not yet taken in.
    kit::wait_for_background_jobs();
    editor.insertAt("y", 6, 7);
    ASSERT_TRUE(test::run_queued_events());
    const auto text = editor.text().toStdString();
    EXPECT_EQ(highlighter->session().text(), text);
    EXPECT_FALSE(highlighter->session().captures_at(text.rfind("FROM")).empty())
        << "the last lines are parsed";
    const auto want = full_highlight(*highlighter, text);
    EXPECT_TRUE(test::process_events_until(
        [&] { return highlighter->background_parses() == 0 && editor_styles(editor) == want; },
        60'000));
}

// Random edits, a fixed seed, while a long new text with characters of several bytes is parsed
// whole on the pool: keys of one to four bytes, deletes across statements, a replaced selection,
// undo and redo, at the text's very start and end, painted, scrolled or not between them, with
// the parse over or its answer taken in midway, and now and then a second long text pasted in.
// However they fall, the editor ends with every byte as a fresh parse of its final text gives it.
TEST(EditorHighlighter, EditsWhileALongNewTextIsParsedWholeEndAsAFreshParseOfTheText) {
    use_test_theme();
    using Sci = QsciScintillaBase;
    QString text;
    for (int i = 0; text.toUtf8().size() < 48 * 1024; ++i)
        text +=
            QString("SELECT 'café %1', \"名前\" FROM t /* 日本 */ WHERE n = %1; -- 😀 é\n").arg(i);
    QString pasted;
    for (int i = 0; pasted.toUtf8().size() < 40 * 1024; ++i)
        pasted += QString("INSERT INTO t VALUES (%1, 'ü😀'); -- 漢字\n").arg(i);
    const std::vector<std::string> pieces = {"é", "日本", "😀",  "x",  "'", "\"", "--",        "\n",
                                             ";", "$$",   "/*", "*/", "(", ")",  " SELECT 1 "};
    std::mt19937 random(20270104);
    const auto below = [&](std::size_t n) {
        return n ? std::uniform_int_distribution<std::size_t>(0, n - 1)(random) : 0;
    };
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QsciScintilla editor;
        ASSERT_TRUE(shown(editor));
        auto* highlighter = attach_then_set(editor, text);
        QCoreApplication::sendPostedEvents(highlighter, QEvent::MetaCall);
        editor.viewport()->repaint();
        ASSERT_EQ(highlighter->background_parses(), 1u);
        // A position at a character's start, as the editor's keys and selections have.
        const auto at_char = [&](std::size_t position) {
            const auto bytes = editor.text().toUtf8();
            position = std::min(position, static_cast<std::size_t>(bytes.size()));
            while (position > 0 && position < static_cast<std::size_t>(bytes.size()) &&
                   (static_cast<unsigned char>(bytes[static_cast<qsizetype>(position)]) & 0xC0) ==
                       0x80)
                --position;
            return position;
        };
        const auto size = [&] { return static_cast<std::size_t>(editor.text().toUtf8().size()); };
        const auto anywhere = [&] {
            const auto pick = below(8);
            return pick == 0 ? 0 : pick == 1 ? size() : at_char(below(size() + 1));
        };
        int undoable = 0;
        int redoable = 0;
        for (int step = 0; step < 30; ++step) {
            const auto kind = below(round % 6 == 5 && step == 12 ? 1 : 10);
            const auto piece = pieces[below(pieces.size())];
            if (round % 6 == 5 && step == 12) {
                editor.SendScintilla(Sci::SCI_INSERTTEXT, static_cast<unsigned long>(anywhere()),
                                     pasted.toUtf8().constData());
            } else if (kind < 4) {
                editor.SendScintilla(Sci::SCI_INSERTTEXT, static_cast<unsigned long>(anywhere()),
                                     piece.c_str());
            } else if (kind < 6) {
                const auto from = anywhere();
                const auto to = at_char(from + 1 + below(400));
                if (to <= from) continue;
                editor.SendScintilla(Sci::SCI_DELETERANGE, static_cast<unsigned long>(from),
                                     static_cast<long>(to - from));
            } else if (kind < 8) {
                const auto from = anywhere();
                const auto to = at_char(from + below(12));
                editor.SendScintilla(Sci::SCI_SETSEL, static_cast<unsigned long>(from),
                                     static_cast<long>(to));
                editor.SendScintilla(Sci::SCI_REPLACESEL, 0UL, piece.c_str());
            } else if (kind == 8 && undoable > 0) {
                editor.SendScintilla(Sci::SCI_UNDO);
                --undoable;
                ++redoable;
                continue;
            } else if (kind == 9 && redoable > 0) {
                editor.SendScintilla(Sci::SCI_REDO);
                --redoable;
                ++undoable;
                continue;
            } else {
                continue;
            }
            ++undoable;
            redoable = 0;
            // What may come between two edits: nothing, the highlighter's step, a paint, a scroll,
            // the parse over on the pool, or its answer taken in.
            switch (below(7)) {
                case 1:
                    QCoreApplication::sendPostedEvents(highlighter, QEvent::MetaCall);
                    break;
                case 2:
                    editor.viewport()->repaint();
                    break;
                case 3:
                    editor.setFirstVisibleLine(static_cast<int>(below(editor.lines())));
                    editor.viewport()->repaint();
                    break;
                case 4:
                    kit::wait_for_background_jobs();
                    break;
                case 5:
                    if (step == 20) {
                        ASSERT_TRUE(test::process_events_until(
                            [&] { return highlighter->background_parses() == 0; }, 60'000));
                    }
                    break;
                default:
                    break;
            }
        }
        const auto final_text = editor.text().toStdString();
        const auto want = full_highlight(*highlighter, final_text);
        EXPECT_TRUE(test::process_events_until(
            [&] { return highlighter->background_parses() == 0 && editor_styles(editor) == want; },
            60'000));
        EXPECT_EQ(highlighter->session().text(), final_text);
        const auto styles = editor_styles(editor);
        const auto differs = std::ranges::mismatch(styles, want).in1 - styles.begin();
        EXPECT_EQ(static_cast<std::size_t>(differs), styles.size())
            << "first differing byte " << differs << " in "
            << final_text.substr(
                   static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, differs - 40)), 80);
    }
}

// A long new text whose whole parse goes on after the first paint: scrolled to the end
// of its long line or to its last lines meanwhile, the editor shows them styled at that paint,
// and edited meanwhile it ends with every byte as a full highlight of the edited text gives it.
TEST(EditorHighlighter, ScrollsAndEditsWhileTheWholeParseGoesOnEndAsAFullHighlight) {
    use_test_theme();
    const QString text = long_line_then_lines();
    struct Case {
        const char* name;
        std::function<void(QsciScintilla&)> edit;
    };
    const Case cases[] = {
        {"key typed in the long line",
         [](QsciScintilla& e) { e.insertAt("1", 0, static_cast<int>(find(e, "n > 900 ") + 4)); }},
        {"quote opened above the last lines", [](QsciScintilla& e) { e.insertAt("'", 1500, 7); }},
        {"lines deleted across the long line's end",
         [](QsciScintilla& e) {
             e.setSelection(0, static_cast<int>(find(e, "n > 2400")), 40, 0);
             e.removeSelectedText();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QsciScintilla editor;
        ASSERT_TRUE(shown(editor));
        auto* highlighter = attach_then_set(editor, text);
        // The last lines' preview at their paint must not give up on a starved processor.
        highlighter->set_preview_budget(10'000'000);
        // The highlighter's step after the edit, the first paint, then its next step.
        QCoreApplication::sendPostedEvents(highlighter, QEvent::MetaCall);
        editor.viewport()->repaint();
        QCoreApplication::sendPostedEvents(highlighter, QEvent::MetaCall);
        ASSERT_GT(highlighter->session().pending_bytes(), 0u) << "the parse is still going on";
        const auto full = full_highlight(*highlighter, editor.text().toStdString());
        const auto styles_of = [&](std::size_t from, std::size_t to) {
            std::vector<int> out;
            for (std::size_t i = from; i < to; ++i) out.push_back(style_at(editor, i));
            return out;
        };
        const auto full_of = [&](std::size_t from, std::size_t to) {
            return std::vector<int>(full.begin() + static_cast<std::ptrdiff_t>(from),
                                    full.begin() + static_cast<std::ptrdiff_t>(to));
        };

        const auto line_end = line_start(editor, 1) - 1;
        editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(line_end));
        const auto before = styles_of(line_end - 30, line_end);
        editor.viewport()->repaint();
        // Its ahead parse has one slice's time: styled as the full highlight, or left as it was.
        const auto at_end = styles_of(line_end - 30, line_end);
        if (at_end != before) {
            EXPECT_EQ(at_end, full_of(line_end - 30, line_end)) << "the long line's end";
        }
        editor.setFirstVisibleLine(editor.lines() - 5);
        editor.viewport()->repaint();
        const auto last_lines = line_start(editor, editor.lines() - 4);
        EXPECT_EQ(styles_of(last_lines, last_lines + 90), full_of(last_lines, last_lines + 90))
            << "the last lines";

        c.edit(editor);
        const auto edited = editor.text().toStdString();
        const auto want = full_highlight(*highlighter, edited);
        // The whole parse of a new text runs on the background pool.
        test::process_events_until([&] { return editor_styles(editor) == want; }, 60'000);
        EXPECT_EQ(highlighter->session().text(), edited);
        const auto styles = editor_styles(editor);
        std::size_t d = 0;
        while (d < styles.size() && styles[d] == want[d]) ++d;
        EXPECT_EQ(d, styles.size()) << "differs at " << d;
    }
}

// A megabyte of junk after some SQL put into a shown editor, as a paste or an opened file brings
// it, and typed into: the editor keeps the text whole and goes on styling the SQL.
TEST(EditorHighlighter, AMegabyteOfJunkKeepsTheEditorWorking) {
    use_test_theme();
    QString script;
    for (int i = 0; i < 300; ++i) script += QString("SELECT %1 FROM t;\n").arg(i);
    for (const char* piece : {"SELECT (", "a(", "((", "/**/", "junk text\n"}) {
        SCOPED_TRACE(piece);
        QString junk = script;
        while (junk.size() < (1 << 20)) junk += piece;
        QsciScintilla editor;
        ASSERT_TRUE(shown(editor));
        auto* highlighter = attach_highlighter(&editor, "sql");
        QApplication::processEvents();
        editor.setText(junk);
        editor.viewport()->repaint();
        QApplication::processEvents();
        editor.insertAt("SELECT 1;\n", 0, 0);
        editor.viewport()->repaint();
        QApplication::processEvents();
        const auto keyword = highlighter->style_for_capture("keyword");
        EXPECT_TRUE(test::process_events_until([&] { return style_at(editor, 0) == keyword; }));
        EXPECT_EQ(editor.text(), "SELECT 1;\n" + junk);
        EXPECT_EQ(highlighter->session().text(), editor.text().toStdString());
    }
}

// Junk the parser cannot finish, in view while the whole parse goes on in slices: paints (a caret
// blink, a key) and a view moved along it parse it ahead at most once, not at every paint.
TEST(EditorHighlighter, PaintsDuringThePassParseJunkInViewAtMostOnce) {
    use_test_theme();
    QString junk;
    while (junk.size() < (1 << 20)) junk += "SELECT (";
    QsciScintilla editor;
    ASSERT_TRUE(shown(editor));
    auto* highlighter = attach_then_set(editor, junk);
    const auto& session = highlighter->session();
    QCoreApplication::sendPostedEvents(highlighter, QEvent::MetaCall);
    editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(1 << 19));
    editor.viewport()->repaint();
    // One slice of the whole parse.
    QCoreApplication::sendPostedEvents(highlighter, QEvent::MetaCall);
    ASSERT_GT(session.pending_bytes(), 0u) << "the parse is still going on";
    const auto before = session.parse_count();
    editor.viewport()->repaint();
    const auto after_one = session.parse_count();
    EXPECT_LE(after_one, before + 1);
    for (int i = 0; i < 5; ++i) editor.viewport()->repaint();
    EXPECT_EQ(session.parse_count(), after_one) << "painted again, the same view";
    editor.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    editor.viewport()->repaint();
    EXPECT_EQ(session.parse_count(), after_one) << "the view moved along the junk";
    ASSERT_GT(session.pending_bytes(), 0u) << "the parse is still going on";
}

// A long line styled ahead, its rest cut into plain runs: no cut falls inside a character, whose
// bytes would take two styles and be drawn as raw bytes.
TEST(EditorHighlighter, ALongLineStyledAheadKeepsEachCharacterInOneStyle) {
    use_test_theme();
    struct Case {
        const char* head;
        const char* tail;
    };
    const Case cases[] = {{"-- ", "\nSELECT 1;\n"}, {"SELECT '", "' FROM t;\n"}};
    for (const Case& c : cases) {
        // Each shift of the three-byte character against the cut.
        for (int shift = 0; shift < 3; ++shift) {
            SCOPED_TRACE(std::string(c.head) + std::to_string(shift));
            QsciScintilla editor;
            ASSERT_TRUE(shown(editor));
            auto* highlighter = attach_then_set(
                editor, c.head + QString(shift, 'a') + QString(30000, QChar(0x20AC)) + c.tail);
            QCoreApplication::sendPostedEvents(highlighter, QEvent::MetaCall);
            const auto text = editor.text().toStdString();
            std::vector<std::size_t> split;
            for (std::size_t i = 1; i < text.size(); ++i)
                if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80 &&
                    style_at(editor, i) != style_at(editor, i - 1))
                    split.push_back(i);
            EXPECT_EQ(split, std::vector<std::size_t>{});
        }
    }
}

// Edits far apart in one batch, the view on a comment or dollar body running on well past it: the
// lines shown were styled ahead from a parse that stops before it ends, and once the whole text is
// parsed they are styled as a full highlight styles them, though no edit touched them.
TEST(EditorHighlighter, LinesStyledAheadAreStyledAgainFromTheWholeParse) {
    use_test_theme();
    struct Case {
        const char* name;
        const char* open;
        const char* close;
    };
    const Case cases[] = {{"block comment", "/* kept for later\n", "*/\n"},
                          {"dollar body", "SELECT $$\n", "$$;\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString script = c.open;
        for (int i = 0; i < 400; ++i) script += QString("SELECT 'old %1' FROM t;\n").arg(i);
        script += c.close;
        for (int i = 0; i < 3000; ++i) script += QString("SELECT 'row %1' FROM t; -- c\n").arg(i);
        QsciScintilla editor;
        editor.resize(500, 200);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        auto* highlighter = attach_highlighter(&editor, "sql");
        editor.setText(script);
        const auto before = editor.text().toStdString();
        const auto full_before = full_highlight(*highlighter, before);
        editor.viewport()->repaint();
        // The whole parse of a new text runs on the background pool.
        test::process_events_until([&] { return editor_styles(editor) == full_before; }, 60'000);
        ASSERT_EQ(editor_styles(editor), full_before);

        // Two words replaced far apart before the highlighter's next step, as Replace All does.
        const auto replace = [&](std::size_t at) {
            editor.SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE,
                                 static_cast<unsigned long>(at), static_cast<long>(at + 3));
            editor.SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, 3UL, "col");
        };
        const auto first = find(editor, "'row 0'") + 1;
        const auto second = find(editor, "'row 1500'") + 1;
        ASSERT_GT(second - first, 40000U);
        replace(first);
        replace(second);
        QCoreApplication::sendPostedEvents(highlighter, QEvent::MetaCall);

        const auto text = editor.text().toStdString();
        EXPECT_EQ(highlighter->session().text(), text);
        const auto full = full_highlight(*highlighter, text);
        const auto shown_end = static_cast<std::ptrdiff_t>(line_start(editor, 10));
        const auto shown = [&] {
            const auto styles = editor_styles(editor);
            return std::vector<int>(styles.begin(), styles.begin() + shown_end);
        };
        const std::vector<int> full_shown(full.begin(), full.begin() + shown_end);
        editor.viewport()->repaint();
        // The whole parse of a new text runs on the background pool.
        test::process_events_until([&] { return editor_styles(editor) == full; }, 60'000);
        EXPECT_EQ(shown(), full_shown);
        EXPECT_EQ(editor_styles(editor), full);
    }
}

// Edits far apart above and below the view between two of the highlighter's steps, as Replace All
// makes them, and painted before that step: what shows keeps its look, so the step repaints
// nothing by its styles, and yet the whole parse runs and every byte ends as a full highlight
// gives it.
TEST(EditorHighlighter, EditsFarApartOutOfViewAreParsedWithoutAPaint) {
    use_test_theme();
    QString script;
    for (int i = 0; i < 2000; ++i) script += QString("SELECT 'row %1' FROM t; -- c\n").arg(i);
    QsciScintilla editor;
    ASSERT_TRUE(shown(editor));
    auto* highlighter = attach_highlighter(&editor, "sql");
    editor.setText(script);
    editor.setFirstVisibleLine(1000);
    editor.viewport()->repaint();
    ASSERT_TRUE(settles_as(editor, *highlighter,
                           full_highlight(*highlighter, editor.text().toStdString())));

    const auto first = find(editor, "SELECT 'row 100'");
    const auto second = find(editor, "SELECT 'row 1900'");
    // Far enough apart that what shows is styled ahead of the whole parse.
    ASSERT_GT(second - first, 40000U);
    // Each a comment opened inside a line, in place of as many bytes.
    for (const auto at : {first, second}) {
        editor.SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, static_cast<unsigned long>(at),
                             static_cast<long>(at + 2));
        editor.SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, 2UL, "/*");
    }
    // Painted at once, then the highlighter's step: no paint is left to come.
    editor.viewport()->repaint();
    QCoreApplication::sendPostedEvents(highlighter, QEvent::MetaCall);
    const auto text = editor.text().toStdString();
    ASSERT_EQ(highlighter->session().text(), text);
    EXPECT_TRUE(settles_as(editor, *highlighter, full_highlight(*highlighter, text)));
}

// Long stretches with syntax errors after a few statements, of each kind: one chunk whose fresh
// parse takes longer than a slice.
std::vector<std::pair<const char*, QString>> erroneous_scripts() {
    std::string head;
    for (int i = 0; i < 100; ++i) head += "SELECT 'row " + std::to_string(i) + "' FROM t;\n";
    std::vector<std::pair<const char*, QString>> out;
    for (const auto& kind : test::erroneous_kinds())
        out.emplace_back(kind.name,
                         QString::fromStdString(test::with_erroneous_lines(head, kind, 40'000)));
    return out;
}

// Keys typed into long stretches with syntax errors: their fresh parse runs on the background
// pool, and once it is taken in every byte is as a full highlight of the text gives it.
TEST(EditorHighlighter, KeysInErroneousTextEndAsAFullHighlight) {
    use_test_theme();
    for (const auto& [name, script] : erroneous_scripts()) {
        SCOPED_TRACE(name);
        QsciScintilla editor;
        ASSERT_TRUE(shown(editor));
        auto* highlighter = attach_then_set(editor, script);
        const auto settled = [&] {
            return settles_as(editor, *highlighter,
                              full_highlight(*highlighter, editor.text().toStdString()));
        };
        editor.viewport()->repaint();
        ASSERT_TRUE(settled());
        const auto at = static_cast<int>(script.indexOf('\n', script.size() / 2) + 1);
        editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(at));
        // A slice no fresh parse fits, however fast the machine.
        highlighter->set_parse_slice(1);
        editor.insertAt("x", 0, at);
        // The highlighter's step after the key hands the chunk's parse to the pool.
        QCoreApplication::sendPostedEvents(highlighter, QEvent::MetaCall);
        EXPECT_GT(highlighter->background_parses(), 0u);
        EXPECT_TRUE(settled()) << "a key typed";
        // Typed again before the last parse is back: its tree is dropped.
        editor.insertAt("(", 0, at + 1);
        QCoreApplication::sendPostedEvents(highlighter, QEvent::MetaCall);
        editor.insertAt(")", 0, at + 2);
        EXPECT_TRUE(settled()) << "keys typed while a parse ran";
    }
}

// The editor closed while a fresh parse of its text runs on the background pool: the parse is
// stopped and its tree dropped, nothing is left to reach the highlighter.
TEST(EditorHighlighter, AnEditorClosedWhileItsTextIsParsedInTheBackground) {
    use_test_theme();
    const auto script = erroneous_scripts()[2].second;
    auto editor = std::make_unique<QsciScintilla>();
    ASSERT_TRUE(shown(*editor));
    auto* highlighter = attach_then_set(*editor, script);
    editor->viewport()->repaint();
    ASSERT_TRUE(test::process_events_until(
        [&] {
            return highlighter->background_parses() == 0 &&
                   highlighter->session().pending_bytes() == 0;
        },
        60'000));
    highlighter->set_parse_slice(1);
    editor->insertAt("x", 0, static_cast<int>(find(*editor, "WHERE c = 1\nSELECT a") + 6));
    QCoreApplication::sendPostedEvents(highlighter, QEvent::MetaCall);
    ASSERT_GT(highlighter->background_parses(), 0u);
    const auto flags = highlighter->session().fresh_parse_flags();
    ASSERT_FALSE(flags.empty());
    for (const auto& flag : flags) EXPECT_EQ(*flag, 0u) << "told to stop before the close";
    editor.reset();
    for (const auto& flag : flags) EXPECT_NE(*flag, 0u) << "the parse is told to stop";
    kit::wait_for_background_jobs();
    EXPECT_TRUE(test::run_queued_events());
}

// A language still compiling when the highlighter is attached: the editor keeps the plain look
// and the text typed meanwhile, and takes the language up at its next edit's step or, first, at
// its next paint, which then shows the text styled.
TEST(EditorHighlighter, ALanguageStillCompilingIsTakenUpAtTheFirstEditOrPaint) {
    use_test_theme();
    const auto sql = LanguageRegistry::global().find("sql");
    for (const bool by_paint : {false, true}) {
        SCOPED_TRACE(by_paint ? "by paint" : "by edit");
        QsciScintilla editor;
        editor.resize(400, 200);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        std::promise<SharedLanguage> compiled;
        auto* highlighter = new EditorHighlighter(&editor, compiled.get_future().share());
        editor.setText("SELECT 'x' FROM t");
        editor.insertAt(" -- c", 0, 17);
        EXPECT_EQ(highlighter->session().language().name, "text");
        compiled.set_value(sql);
        if (by_paint) {
            editor.viewport()->repaint();
        } else {
            QCoreApplication::sendPostedEvents(highlighter, QEvent::MetaCall);
        }
        EXPECT_EQ(highlighter->session().language().name, "sql");
        EXPECT_EQ(highlighter->session().text(), editor.text().toStdString());
        EXPECT_EQ(style_at(editor, 0), highlighter->style_for_capture("keyword"));
        EXPECT_EQ(style_at(editor, find(editor, "'x'")), highlighter->style_for_capture("string"));
        EXPECT_EQ(style_at(editor, find(editor, "-- c")),
                  highlighter->style_for_capture("comment"));
        QApplication::processEvents();
        const auto text = editor.text().toStdString();
        EXPECT_EQ(editor_styles(editor), full_highlight(*highlighter, text));
    }
}

class EditorCompletion : public ::velmo::db::sqlite::testing::SqliteTestFile,
                         protected EditorWithCompletion {
  protected:
    void SetUp() override {
        SqliteTestFile::SetUp();
        setup_sql(
            "CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT);"
            "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER REFERENCES "
            "customers(id));");
        attach(open_driver(), "lite", "main");
    }
};

TEST_F(EditorCompletion, TypingOffersTablesAndReturnAccepts) {
    type("SELECT * FROM or");
    ASSERT_TRUE(wait_answer());
    ASSERT_TRUE(controller->popup()->isVisible());
    EXPECT_EQ(controller->popup()->items().front().label, "orders");
    QTest::keyClick(editor.viewport(), Qt::Key_Return);
    EXPECT_FALSE(controller->popup()->isVisible());
    EXPECT_EQ(editor.text(), "SELECT * FROM orders");
}

TEST_F(EditorCompletion, JoinItemAndKeyNavigation) {
    type("SELECT * FROM orders o JOIN ");
    ASSERT_TRUE(wait_answer());
    ASSERT_TRUE(controller->popup()->isVisible());
    EXPECT_EQ(controller->popup()->items().front().insert_text,
              "customers ON o.customer_id = customers.id");
    QTest::keyClick(editor.viewport(), Qt::Key_Down);
    EXPECT_EQ(controller->popup()->currentRow(), 1);
    QTest::keyClick(editor.viewport(), Qt::Key_Up);
    QTest::keyClick(editor.viewport(), Qt::Key_Tab);
    EXPECT_EQ(editor.text(),
              "SELECT * FROM orders o JOIN customers ON o.customer_id = customers.id");
}

TEST_F(EditorCompletion, EscapeDismissesAndNonTriggersClose) {
    type("SELECT * FROM orders WHERE i");
    ASSERT_TRUE(wait_answer());
    ASSERT_TRUE(controller->popup()->isVisible());
    QTest::keyClick(editor.viewport(), Qt::Key_Escape);
    EXPECT_FALSE(controller->popup()->isVisible());
    EXPECT_EQ(editor.text(), "SELECT * FROM orders WHERE i");
    type("d");
    ASSERT_TRUE(wait_answer());
    EXPECT_TRUE(controller->popup()->isVisible());
    type(",");
    EXPECT_FALSE(controller->popup()->isVisible());
    EXPECT_EQ(editor.text(), "SELECT * FROM orders WHERE id,");
}

TEST_F(EditorCompletion, AnAnswerForEditedTextIsDroppedAndACursorBeforeTheWordCloses) {
    type("SELECT * FROM or");
    // The first letter replaced by itself: the same text and cursor, but an edit since the request.
    const auto cursor = editor.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    editor.SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, 0UL, 1L);
    editor.SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, 1UL, "S");
    ASSERT_EQ(editor.text(), "SELECT * FROM or");
    ASSERT_EQ(editor.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS), cursor);
    ASSERT_TRUE(wait_answer());
    EXPECT_FALSE(controller->popup()->isVisible());

    type("d");
    ASSERT_TRUE(wait_answer());
    ASSERT_TRUE(controller->popup()->isVisible());
    QSignalSpy moves(&editor, SIGNAL(cursorPositionChanged(int, int)));
    editor.setCursorPosition(0, 15);  // within the word being completed
    ASSERT_TRUE(test::process_events_until([&] { return !moves.isEmpty(); }));
    EXPECT_TRUE(controller->popup()->isVisible());
    moves.clear();
    editor.setCursorPosition(0, 2);  // before it
    ASSERT_TRUE(test::process_events_until([&] { return !moves.isEmpty(); }));
    EXPECT_FALSE(controller->popup()->isVisible());
}

TEST_F(EditorCompletion, NumbersOfferNothingButNamesWithDigitsDo) {
    type("SELECT * FROM orders LIMIT 1");
    ASSERT_TRUE(wait_answer() || !controller->popup()->isVisible());
    type("0");
    EXPECT_FALSE(controller->popup()->isVisible());
    editor.clear();
    type("SELECT * FROM orders o WHERE o.i");
    ASSERT_TRUE(wait_answer());
    EXPECT_TRUE(controller->popup()->isVisible());
}

TEST_F(EditorCompletion, AnEnterRightAfterASemicolonTypedQuicklyStartsANewLine) {
    // 120 ms a key: answers to the earlier characters arrive between the presses.
    QTest::keyClicks(editor.viewport(), "SELECT id FROM orders;", {}, 120);
    QTest::keyClick(editor.viewport(), Qt::Key_Return, {}, 120);
    QTest::keyClicks(editor.viewport(), "SELECT 1;", {}, 120);
    QTest::keyClick(editor.viewport(), Qt::Key_Return, {}, 120);
    EXPECT_EQ(editor.text(), "SELECT id FROM orders;\nSELECT 1;\n");
}

TEST(SchemaCacheColumns, ColumnsOthersReadServeCompletionButItsOwnReadsStayApart) {
    auto cache = std::make_shared<content::SchemaCache>();
    auto key_of = [](const std::string& connection, const std::string& schema,
                     const std::string& table) {
        return content::SchemaKey{connection, "db", schema, table};
    };
    SchemaCacheColumns<content::SchemaCache, content::SchemaKey> columns(cache, key_of);
    db::driver::TableDescription description;
    db::driver::ColumnDescription id;
    id.name = "id";
    description.columns.columns.push_back(id);
    description.indexes.push_back({});
    const content::SchemaKey key{"c1", "db", "public", "orders"};
    ASSERT_TRUE(cache->insert(key, cache->begin_read(key),
                              std::make_shared<const db::driver::TableDescription>(description)));
    const auto found = columns.get("c1", "public", "orders");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->front().name, "id");

    db::driver::ColumnDescription total;
    total.name = "total";
    auto read = std::make_shared<const db::sql::completion::ColumnList>(
        db::sql::completion::ColumnList{total});
    columns.insert("c1", "public", "items", read);
    EXPECT_EQ(columns.get("c1", "public", "items"), read);
    EXPECT_FALSE(cache->get({"c1", "db", "public", "items"}))
        << "no partial description in the shared cache";
}

TEST(FormatAction, PlansSelectionOrWholeTextAndRefusals) {
    const std::string text = "select 1;\nselect a from t";
    auto whole = std::get<FormatReplacement>(plan_format({true, 1}, text, 5, 5));
    EXPECT_EQ(whole.start, 0u);
    EXPECT_EQ(whole.end, text.size());
    EXPECT_EQ(whole.text, "SELECT\n  1;\n\nSELECT\n  a\nFROM\n  t");
    auto part = std::get<FormatReplacement>(plan_format({false, 0}, text, 10, text.size()));
    EXPECT_EQ(part.start, 10u);
    EXPECT_EQ(part.text, "SELECT\n  a\nFROM\n  t");
    EXPECT_EQ(std::get<FormatWarning>(plan_format({true, 255}, text, 0, 3)).key,
              "query.query_tab.format_not_supported_docdb");
    const std::string script = "DELIMITER //\nselect 1 //\nDELIMITER ;\nselect 2";
    EXPECT_EQ(std::get<FormatWarning>(plan_format({true, 0}, script, 0, 0)).key,
              "query.query_tab.format_delimiter_unsupported");
    const auto after = script.find("select 2");
    EXPECT_EQ(
        std::get<FormatReplacement>(plan_format({true, 0}, script, after, script.size())).text,
        "SELECT\n  2");
    const std::string joined = "select 1; select 2 from t";
    EXPECT_EQ(std::get<FormatReplacement>(plan_format({true, 1}, joined, 0, 17)).text,
              "SELECT\n  1;\n\nSELECT ")
        << "a selection that ends in a blank keeps it, so the next word stays apart";
    EXPECT_EQ(std::get<FormatReplacement>(plan_format({true, 1}, "\n select 1 \n", 0, 0)).text,
              "\n SELECT\n  1 \n");
    const std::string accented = "select '\xC3\xA9'";
    EXPECT_EQ(std::get<FormatReplacement>(plan_format({true, 1}, accented, 9, 10)).start, 0u)
        << "a selection end inside a character formats the whole text";
}

TEST(FormatAction, ReplacesTheEditorTextAsOneUndoStep) {
    QsciScintilla editor;
    editor.setText("select a, b from t where x = 1");
    EXPECT_FALSE(format_editor(editor, {true, 1}));
    EXPECT_EQ(editor.text(), "SELECT\n  a,\n  b\nFROM\n  t\nWHERE\n  x = 1");
    editor.undo();
    EXPECT_EQ(editor.text(), "select a, b from t where x = 1");
    const auto warning = format_editor(editor, {true, 255});
    ASSERT_TRUE(warning);
    EXPECT_EQ(*warning, "Formatting is not supported for document databases");
    EXPECT_EQ(editor.text(), "select a, b from t where x = 1");
}

TEST(FormatAction, TheFormatSqlActionFormatsOrWarns) {
    QWidget tab;
    auto* editor = new QsciScintilla(&tab);
    editor->setText("select 1 from t");
    FormatTarget target{true, 1};
    std::vector<std::string> warnings;
    attach_format_action(
        &tab, editor, [&] { return target; },
        [&](const std::string& text) { warnings.push_back(text); });
    EXPECT_TRUE(actions::dispatch(actions::sql_editor::FormatSql, editor));
    EXPECT_EQ(editor->text(), "SELECT\n  1\nFROM\n  t");
    editor->setText("DELIMITER //\nselect 1 //");
    EXPECT_TRUE(actions::dispatch(actions::sql_editor::FormatSql, editor));
    EXPECT_EQ(warnings, std::vector<std::string>{
                            "Scripts with DELIMITER are not supported for formatting yet"});
    EXPECT_EQ(editor->text(), "DELIMITER //\nselect 1 //");
}

}  // namespace
}  // namespace velmo::ui::sql_editor

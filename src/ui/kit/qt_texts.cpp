/*
 * Gives Qt's built-in widgets their texts from a constant table searched by translation context
 * and English source. Qt asks the installed KitTranslator, which passes the active locale to
 * qt_text; that finds the row, tries the program's override under "kit." plus the row's key, then
 * takes the row's Chinese text if the locale is exactly zh-CN. Finding nothing travels back as a
 * null QString, on which Qt tries its other translators and at last shows the English source. The
 * application object must exist before install_qt_texts has any effect.
 */
#include "ui/kit/qt_texts.h"

#include <QCoreApplication>
#include <QTranslator>
#include <array>

#include "lib/i18n.h"

namespace velmo::ui::kit {
namespace {

// The views point at string literals, which live as long as the program, so rows are handed out by
// pointer and keys returned without copying.
struct QtText {
    std::string_view context;  // Qt's translation context; empty: every context of text editing
    // Compared character for character, so the ampersand and a trailing colon are part of it.
    std::string_view source;
    // Sources that differ only in spelling can share a key, as "&Delete" and "Delete" share
    // Input.Delete.
    std::string_view key;
    // Used for zh-CN alone, and there only when the program has no override.
    std::string_view zh_cn;
};

// The contexts whose editing menus share the same texts.
constexpr std::array<std::string_view, 3> kEditingContexts = {"QLineEdit", "QWidgetTextControl",
                                                              "QsciScintilla"};

// The first row whose source and context both match wins, so a source may recur under another
// context: "&Delete" is Input.Delete in a QLineEdit but FileDialog.delete in a QFileDialog. A
// second row with the same source and an overlapping context would never be reached.
constexpr std::array kTexts = {
    QtText{{}, "&Undo", "Input.Undo", "撤销(&U)"},
    QtText{{}, "&Redo", "Input.Redo", "重做(&R)"},
    QtText{{}, "Cu&t", "Input.Cut", "剪切(&T)"},
    QtText{{}, "&Copy", "Input.Copy", "复制(&C)"},
    QtText{{}, "&Paste", "Input.Paste", "粘贴(&P)"},
    QtText{{}, "&Delete", "Input.Delete", "删除(&D)"},
    QtText{{}, "Delete", "Input.Delete", "删除(&D)"},
    QtText{{}, "&Select All", "Input.SelectAll", "全选(&A)"},
    QtText{{}, "Select All", "Input.SelectAll", "全选(&A)"},
    QtText{{}, "Copy &Link Location", "Input.CopyLink", "复制链接地址(&L)"},
    QtText{"QAbstractSpinBox", "&Step up", "NumberInput.StepUp", "增加(&S)"},
    QtText{"QAbstractSpinBox", "Step &down", "NumberInput.StepDown", "减少(&D)"},
    QtText{"QPlatformTheme", "OK", "Dialog.ok", "确定"},
    QtText{"QPlatformTheme", "Save", "Dialog.save", "保存"},
    QtText{"QPlatformTheme", "Save All", "Dialog.save_all", "全部保存"},
    QtText{"QPlatformTheme", "Open", "Dialog.open", "打开"},
    QtText{"QPlatformTheme", "&Yes", "Dialog.yes", "是(&Y)"},
    QtText{"QPlatformTheme", "Yes to &All", "Dialog.yes_to_all", "全部是(&A)"},
    QtText{"QPlatformTheme", "&No", "Dialog.no", "否(&N)"},
    QtText{"QPlatformTheme", "N&o to All", "Dialog.no_to_all", "全部否(&O)"},
    QtText{"QPlatformTheme", "Abort", "Dialog.abort", "中止"},
    QtText{"QPlatformTheme", "Retry", "Dialog.retry", "重试"},
    QtText{"QPlatformTheme", "Ignore", "Dialog.ignore", "忽略"},
    QtText{"QPlatformTheme", "Close", "Dialog.close", "关闭"},
    QtText{"QPlatformTheme", "Cancel", "Dialog.cancel", "取消"},
    QtText{"QPlatformTheme", "Discard", "Dialog.discard", "放弃"},
    QtText{"QPlatformTheme", "Help", "Dialog.help", "帮助"},
    QtText{"QPlatformTheme", "Apply", "Dialog.apply", "应用"},
    QtText{"QPlatformTheme", "Reset", "Dialog.reset", "重置"},
    QtText{"QPlatformTheme", "Restore Defaults", "Dialog.restore_defaults", "恢复默认值"},
    QtText{"QColorDialog", "Select Color", "ColorPicker.title", "选择颜色"},
    QtText{"QColorDialog", "Hu&e:", "ColorPicker.hue", "色调(&E):"},
    QtText{"QColorDialog", "&Sat:", "ColorPicker.saturation", "饱和度(&S):"},
    QtText{"QColorDialog", "&Val:", "ColorPicker.value", "亮度(&V):"},
    QtText{"QColorDialog", "&Red:", "ColorPicker.red", "红色(&R):"},
    QtText{"QColorDialog", "&Green:", "ColorPicker.green", "绿色(&G):"},
    QtText{"QColorDialog", "Bl&ue:", "ColorPicker.blue", "蓝色(&U):"},
    QtText{"QColorDialog", "A&lpha channel:", "ColorPicker.alpha", "不透明度(&L):"},
    QtText{"QColorDialog", "&HTML:", "ColorPicker.html", "&HTML:"},
    QtText{"QColorDialog", "&Basic colors", "ColorPicker.basic_colors", "基本颜色(&B)"},
    QtText{"QColorDialog", "&Custom colors", "ColorPicker.custom_colors", "自定义颜色(&C)"},
    QtText{"QColorDialog", "&Add to Custom Colors", "ColorPicker.add_custom",
           "添加到自定义颜色(&A)"},
    QtText{"QColorDialog", "&Pick Screen Color", "ColorPicker.pick_screen", "拾取屏幕颜色(&P)"},
    QtText{"QFileDialog", "Look in:", "FileDialog.look_in", "查找范围:"},
    QtText{"QFileDialog", "Back", "FileDialog.back", "后退"},
    QtText{"QFileDialog", "Forward", "FileDialog.forward", "前进"},
    QtText{"QFileDialog", "Parent Directory", "FileDialog.parent", "上级目录"},
    QtText{"QFileDialog", "Create New Folder", "FileDialog.create_folder", "新建文件夹"},
    QtText{"QFileDialog", "List View", "FileDialog.list_view", "列表视图"},
    QtText{"QFileDialog", "Detail View", "FileDialog.detail_view", "详细视图"},
    QtText{"QFileDialog", "File &name:", "FileDialog.file_name", "文件名(&N):"},
    QtText{"QFileDialog", "Directory:", "FileDialog.directory", "目录:"},
    QtText{"QFileDialog", "Files of type:", "FileDialog.file_type", "文件类型:"},
    QtText{"QFileDialog", "&Open", "FileDialog.open", "打开(&O)"},
    QtText{"QFileDialog", "&Save", "FileDialog.save", "保存(&S)"},
    QtText{"QFileDialog", "&Choose", "FileDialog.choose", "选择(&C)"},
    QtText{"QFileDialog", "Open", "FileDialog.open_title", "打开"},
    QtText{"QFileDialog", "Save As", "FileDialog.save_as", "另存为"},
    QtText{"QFileDialog", "Find Directory", "FileDialog.find_directory", "选择目录"},
    QtText{"QFileDialog", "All files (*)", "FileDialog.all_files", "所有文件 (*)"},
    QtText{"QFileDialog", "&Rename", "FileDialog.rename", "重命名(&R)"},
    QtText{"QFileDialog", "&Delete", "FileDialog.delete", "删除(&D)"},
    QtText{"QFileDialog", "Show &hidden files", "FileDialog.show_hidden", "显示隐藏文件(&H)"},
    QtText{"QFileDialog", "&New Folder", "FileDialog.new_folder", "新建文件夹(&N)"},
    QtText{"QFileDialog", "New Folder", "FileDialog.new_folder_name", "新建文件夹"},
    QtText{"QFileDialog", "Recent Places", "FileDialog.recent", "最近访问"},
    QtText{"QFileSystemModel", "Name", "FileDialog.name_column", "名称"},
    QtText{"QFileSystemModel", "Size", "FileDialog.size_column", "大小"},
    QtText{"QFileSystemModel", "Type", "FileDialog.type_column", "类型"},
    QtText{"QFileSystemModel", "Date Modified", "FileDialog.modified_column", "修改日期"},
};

// A row with its own context matches that one only; a row without one matches the contexts in
// kEditingContexts and no others. The "&Copy" row thus serves QLineEdit but not QFileDialog.
bool context_matches(const QtText& text, std::string_view context) {
    if (!text.context.empty()) return text.context == context;
    for (const auto editing : kEditingContexts)
        if (editing == context) return true;
    return false;
}

// Scans the table in order. The result points into static data, so callers neither free it nor
// outlive it; null means no row matches.
const QtText* find(std::string_view context, std::string_view source) {
    for (const auto& text : kTexts)
        if (text.source == source && context_matches(text, context)) return &text;
    return nullptr;
}

// Asked by Qt each time one of its widgets builds a text, so a language change shows at the next
// menu or dialog without anything cached here.
class KitTranslator : public QTranslator {
  public:
    using QTranslator::QTranslator;

    // The disambiguation and the plural count are ignored, so calls that differ only in those get
    // the same text.
    QString translate(const char* context, const char* source, const char* /*disambiguation*/,
                      int /*n*/) const override {
        // A string_view can't be built from a null pointer, so a missing context or source has to
        // end here.
        if (!context || !source) return {};
        const auto text = qt_text(lib::i18n::locale(), context, source);
        // A null QString, unlike a merely empty one, tells Qt to go on to the next translator.
        return text ? QString::fromStdString(*text) : QString();
    }

    // QTranslator counts as empty until a translation file is loaded, and Qt reports the install
    // of an empty one as failed. This one loads no file and answers from kTexts, so it must say it
    // has content.
    bool isEmpty() const override { return false; }
};

}  // namespace

// Consults neither locale nor overrides, so a key can come back even where qt_text has no text to
// give.
std::optional<std::string_view> qt_text_key(std::string_view context, std::string_view source) {
    if (const auto* text = find(context, source)) return text->key;
    return std::nullopt;
}

// A text outside the table yields nothing even if the program's own tables could translate it,
// since the override's name is built from the row's key.
std::optional<std::string> qt_text(std::string_view locale, std::string_view context,
                                   std::string_view source) {
    const auto* text = find(context, source);
    if (!text) return std::nullopt;
    // Tried before the built-in text so that it can replace the Chinese as well as supply other
    // languages: "&Copy" in a QLineEdit is looked up as "kit.Input.Copy".
    if (auto replaced = lib::i18n::try_translate_in(locale, "kit." + std::string(text->key)))
        return replaced;
    // The match is exact: "zh" or "zh-TW" does not get the built-in text.
    if (locale == "zh-CN") return std::string(text->zh_cn);
    return std::nullopt;
}

void install_qt_texts() {
    static KitTranslator* installed = nullptr;
    // A call made before the application exists leaves `installed` null, so a later one can still
    // succeed. After a success, further calls return here and no second translator is added.
    if (installed || !QCoreApplication::instance()) return;
    // The application is the parent, so it owns the translator and deletes it.
    installed = new KitTranslator(QCoreApplication::instance());
    QCoreApplication::installTranslator(installed);
}

}  // namespace velmo::ui::kit

/*
 * Checks the theme page from two sides: the model functions that list family cards and editor
 * fonts, and the built page with its imports, deletions and card clicks. The page tests share a
 * fixture that keeps a preference record, a temporary themes folder and preset answers for the
 * file and confirmation dialogs. A page is built on the fixture's preference access and hooks, so
 * what it stores lands in that record and what it imports lands in that folder. Each page test
 * sets the answers, drives the page, lets queued events run, then compares the record, the files,
 * the toasts and the count of updates.
 */
#include "ui/preferences_window/theme_page.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>
#include <fstream>
#include <memory>

#include "storage/temp_folder.h"
#include "support/qt_application.h"
#include "ui/appearance/appearance_fixture.h"
#include "ui/kit/button.h"
#include "ui/kit/toast.h"
#include "ui/preferences_window/theme_page_model.h"

namespace velmo::ui::preferences_window {
namespace {

namespace fs = std::filesystem;
using app_state::Preferences;
using appearance::ThemeFamily;

// A family with empty colour sets is enough where only ids, names and the delete button matter.
// The final false marks it as not built in, which is what gives its cards a delete button.
std::shared_ptr<const ThemeFamily> imported(std::string id, std::string name) {
    return std::make_shared<const ThemeFamily>(
        ThemeFamily{std::move(id), std::move(name), {}, {}, false});
}

TEST(ThemePageModel, CardsAreChosenByIdAndTheDeleteButtonIsNamedByTheFamilysId) {
    const appearance::Families families = {
        std::make_shared<const ThemeFamily>(ThemeFamily{"indigo", "Indigo", {}, {}, true}),
        imported("custom-ocean", "Ocean"),
    };
    const auto light = family_cards(families, "custom-ocean", false);
    ASSERT_EQ(light.size(), 2U);
    EXPECT_FALSE(light[0].selected);
    EXPECT_TRUE(light[1].selected);  // the stored choice is the id, never the name
    EXPECT_EQ(light[1].card_id, "theme-light-custom-ocean");
    EXPECT_EQ(light[1].delete_id, "theme-family-delete-light-custom-ocean");
    EXPECT_TRUE(light[0].delete_id.empty());  // built-in families cannot be deleted
    // The stored choice here is the display name, so the card with id custom-ocean must stay
    // unselected.
    EXPECT_FALSE(family_cards(families, "Ocean", true)[1].selected);
    EXPECT_TRUE(family_cards(families, "indigo", true)[0].selected);
    EXPECT_EQ(family_cards(families, "indigo", true)[0].card_id, "theme-dark-indigo");
}

TEST(ThemePageModel, EditorFontsAndPreview) {
    // Three installed names give two choices: System Default first, then Cascadia Code. Consolas
    // and the lower-case fira code are not offered.
    const std::vector<std::string> installed = {"Cascadia Code", "Consolas", "fira code"};
    const auto fonts = editor_font_choices(installed);
    ASSERT_EQ(fonts.size(), 2U);
    EXPECT_EQ(fonts[0], std::make_pair(std::string(), std::string("System Default")));
    EXPECT_EQ(fonts[1].first, "Cascadia Code");
    EXPECT_EQ(preview_sql().size(), 293U);
}

// A themes folder of its own and the dialogs answered by the test.
struct ThemePage : appearance::test::AppearanceTest {
    storage::testing::TempFolder scratch;
    // Must stay below scratch: members are initialised in declaration order, and this reference is
    // bound to the path scratch holds.
    const fs::path& folder = scratch.path();
    std::shared_ptr<Preferences> record = std::make_shared<Preferences>();
    // No value stands for a file dialog the user cancelled.
    std::optional<fs::path> import_answer;
    bool confirm = true;
    // Counts writes made through access(), so a test can tell "nothing was written" from "the same
    // values were written again".
    int updates = 0;
    QWidget window;

    void SetUp() override {
        AppearanceTest::SetUp();
        fs::create_directories(folder / "themes");
        window.resize(900, 700);
    }
    // Wraps the plain access to count each update before passing it on. The lambda holds the
    // fixture's address, so a page built with it must not be used after the fixture is gone.
    PreferenceAccess access() {
        auto inner = local_preference_access(record);
        return {inner.current, [this, inner](Preferences p) {
                    ++updates;
                    inner.update(std::move(p));
                }};
    }
    // The hooks read import_answer and confirm when they are called, not when they are made, so a
    // test can change the answers after the page is built.
    ThemeFileHooks hooks() {
        ThemeFileHooks h;
        h.themes_dir = [this] { return std::optional(folder / "themes"); };
        h.choose_import_file = [this](QWidget*) { return import_answer; };
        // Declining is simply never calling confirmed; accepting calls it before the hook returns.
        h.confirm_delete = [this](QWidget*, const QString&,
                                  const std::function<void()>& confirmed) {
            if (confirm) confirmed();
        };
        return h;
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next line runs. An existing file is replaced.
    void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    // Builds a theme file with one light and one dark set. With extra_light the light set is
    // repeated at the end, giving three sets where the import uses two.
    std::string theme_text(std::string_view name, bool extra_light = false) {
        const std::string entry_light =
            R"({"mode": "light", "colors": {"background": "#fafafa", "foreground": "#111111"}})";
        const std::string entry_dark =
            R"({"mode": "dark", "colors": {"background": "#111111", "foreground": "#fafafa"}})";
        return "{\"name\": \"" + std::string(name) + "\", \"themes\": [" + entry_light + ", " +
               entry_dark + (extra_light ? ", " + entry_light : "") + "]}";
    }
    QStringList toasts() const {
        QStringList out;
        if (auto* overlay = kit::ToastOverlay::find(const_cast<QWidget*>(&window)))
            for (auto* toast : overlay->toasts()) out << toast->text();
        return out;
    }
    // The import may finish after import_theme returns, so events run until its callback sets the
    // flag, and once more for what the finish itself queued. A failed assertion here leaves only
    // this helper, not the calling test.
    void run_import(FamilySection* section) {
        bool finished = false;
        section->import_theme([&] { finished = true; });
        ASSERT_TRUE(velmo::test::process_events_until([&] { return finished; }));
        QApplication::processEvents();
    }
};

TEST_F(ThemePage, ImportChoosesTheNewFamilyForBothModesAndNeverOverwritesAFile) {
    auto* page = make_theme_page(access(), {{"", "System Default"}}, nullptr, hooks());
    page->setParent(&window);
    auto* section = page->findChild<FamilySection*>("theme-families");
    ASSERT_NE(section, nullptr);

    // A file the start-up scan skipped still holds its name: the import must not replace it.
    write(folder / "themes/custom-ocean.json", "not a theme, but the user's file");
    write(folder / "ocean.json", theme_text("Ocean", true));
    import_answer = folder / "ocean.json";
    run_import(section);
    // Ocean would take the id custom-ocean, but that file name is occupied, so both the id and the
    // file become custom-ocean-2.
    EXPECT_EQ(record->theme_light, "custom-ocean-2");
    EXPECT_EQ(record->theme_dark, "custom-ocean-2");
    EXPECT_TRUE(fs::exists(folder / "themes/custom-ocean-2.json"));
    std::ifstream kept(folder / "themes/custom-ocean.json");
    std::string text((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(text, "not a theme, but the user's file");
    EXPECT_TRUE(toasts().contains("Imported Ocean; ignored 1 extra theme set(s)"))
        << toasts().join("|").toStdString();

    // The same file again: the next free name and id.
    run_import(section);
    // The second import is named Ocean 2, whose own id custom-ocean-2 now belongs to the first
    // import, so it gets one more suffix: custom-ocean-2-2.
    EXPECT_EQ(record->theme_dark, "custom-ocean-2-2");
    EXPECT_TRUE(toasts().contains("Imported Ocean 2; ignored 1 extra theme set(s)"));
    // The new family's cards are chosen in both lists and carry delete buttons.
    int chosen = 0;
    for (auto* card : section->cards())
        if (card->model().selected) {
            ++chosen;
            EXPECT_EQ(card->model().id, "custom-ocean-2-2");
        }
    EXPECT_EQ(chosen, 2);
    EXPECT_NE(section->findChild<QToolButton*>("theme-family-delete-dark-custom-ocean-2-2"),
              nullptr);
    // Deleting a child removes it from its parent, so window does not delete the page a second
    // time.
    delete page;
}

TEST_F(ThemePage, ImportProblemsAreToldAndChangeNothing) {
    auto* page = make_theme_page(access(), {{"", "System Default"}}, nullptr, hooks());
    page->setParent(&window);
    auto* section = page->findChild<FamilySection*>("theme-families");
    const Preferences before = *record;
    struct Case {
        std::string text;
        const char* toast;
    };
    // An empty list of sets is reported as lacking a light theme, a list with only a light set as
    // lacking a dark one, and a top-level array as no theme file at all.
    const Case cases[] = {
        {R"({"themes": []})", "This file has no light theme"},
        {R"({"themes": [{"mode": "light", "colors": {"background": "#fff", "foreground": "#000"}}]})",
         "This file has no dark theme"},
        {"[]", "Not a Velmo theme file"},
    };
    for (const auto& c : cases) {
        write(folder / "x.json", c.text);
        import_answer = folder / "x.json";
        run_import(section);
        EXPECT_TRUE(toasts().contains(c.toast))
            << c.toast << ": " << toasts().join("|").toStdString();
    }
    import_answer = folder / "missing.json";
    run_import(section);
    EXPECT_TRUE(toasts().contains("Could not read the theme file"));
    import_answer.reset();  // a cancelled dialog says nothing
    run_import(section);
    EXPECT_EQ(*record, before);
    // Stricter than comparing the records: writing back identical preferences would also count.
    EXPECT_EQ(updates, 0);
    EXPECT_TRUE(fs::is_empty(folder / "themes"));
    delete page;
}

TEST_F(ThemePage, DeletingAFamilyResetsItsChoicesAndOverrides) {
    // The family is registered directly, so the file written next only has to exist for the
    // deletion to remove it; its content need not be a theme.
    appearance::register_family(imported("custom-sea", "Sea"));
    write(folder / "themes/custom-sea.json", "{}");
    record->theme_dark = "custom-sea";
    record->theme_overrides["custom-sea"].dark["grid.null"].color = "#112233";
    // An override of another family, which must survive the deletion of custom-sea.
    record->theme_overrides["indigo"].light["grid.null"].color = "#445566";
    auto* page = make_theme_page(access(), {{"", "System Default"}}, nullptr, hooks());
    page->setParent(&window);
    auto* remove = page->findChild<QToolButton*>("theme-family-delete-dark-custom-sea");
    ASSERT_NE(remove, nullptr);
    // QIcon has no equality operator, so the two icons are compared as rendered 16-pixel images.
    EXPECT_EQ(remove->icon().pixmap(16).toImage(),
              kit::asset_icon(QStringLiteral("icons/delete.svg")).pixmap(16).toImage());
    EXPECT_EQ(page->findChild<QToolButton*>("theme-family-delete-light-indigo"), nullptr);

    confirm = false;
    remove->click();
    EXPECT_EQ(record->theme_dark, "custom-sea");  // nothing before the confirmation
    confirm = true;
    remove->click();
    // The deletion may complete after the click returns, so the test waits for the dark choice to
    // fall back to indigo before it looks at the file and the toast.
    ASSERT_TRUE(velmo::test::process_events_until([&] { return record->theme_dark == "indigo"; }));
    QApplication::processEvents();
    EXPECT_FALSE(fs::exists(folder / "themes/custom-sea.json"));
    EXPECT_FALSE(record->theme_overrides.contains("custom-sea"));
    EXPECT_TRUE(record->theme_overrides.contains("indigo"));
    EXPECT_TRUE(toasts().contains("Deleted Sea"));
    for (const auto& family : appearance::families()) EXPECT_NE(family->id, "custom-sea");
    delete page;
}

TEST_F(ThemePage, ClickingACardChoosesItsModeOnlyAndTheChosenCardWritesNothing) {
    auto* page = make_theme_page(access(), {{"", "System Default"}}, nullptr, hooks());
    page->setParent(&window);
    window.show();
    auto* section = page->findChild<FamilySection*>("theme-families");
    FamilyCard* dawn_dark = nullptr;
    FamilyCard* indigo_light = nullptr;
    for (auto* card : section->cards()) {
        if (card->model().card_id == "theme-dark-dawn") dawn_dark = card;
        if (card->model().card_id == "theme-light-indigo") indigo_light = card;
    }
    ASSERT_TRUE(dawn_dark && indigo_light);
    // A fresh record already has indigo as its light theme, so this click must not reach the
    // update function.
    QTest::mouseClick(indigo_light, Qt::LeftButton);
    EXPECT_EQ(updates, 0);  // already chosen
    QTest::mouseClick(dawn_dark, Qt::LeftButton);
    EXPECT_EQ(record->theme_dark, "dawn");
    EXPECT_EQ(record->theme_light, "indigo");
    delete page;
}

}  // namespace
}  // namespace velmo::ui::preferences_window

// The style sheet's chevrons are files the sheet names by path. A process that ends without its
// clean-up (a benchmark probe's _exit, a kill at a session's end) must leave none of them, nor a
// folder, behind.

#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>
#include <string>

#include "storage/temp_folder.h"

namespace velmo::ui::appearance {
namespace {

namespace fs = std::filesystem;
using storage::testing::TempFolder;

// None for a folder that is not there.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(folder, missing))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(LookFiles, AProcessEndingWithoutCleanUpLeavesNothingBehind) {
    for (const char* ending : {"exit", "kill"}) {
        SCOPED_TRACE(ending);
        const TempFolder scratch;
        const fs::path run = scratch / "run";
        const fs::path tmp = scratch / "tmp";
        const fs::path home = scratch / "home";
        for (const auto& folder : {run, tmp, home}) fs::create_directory(folder);
        fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(run.string()));
        env.insert("TMPDIR", QString::fromStdString(tmp.string()));
        env.insert("HOME", QString::fromStdString(home.string()));
        env.remove("XDG_CACHE_HOME");
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(VELMO_LOOK_PROBE), {QString::fromLatin1(ending)});
        ASSERT_TRUE(probe.waitForFinished(60000));
        const bool killed = std::string_view(ending) == "kill";
        EXPECT_EQ(probe.exitStatus(), killed ? QProcess::CrashExit : QProcess::NormalExit)
            << probe.readAllStandardError().toStdString();
        if (!killed) {
            EXPECT_EQ(probe.exitCode(), 0);
        }
        const QString sheet = QString::fromUtf8(probe.readAllStandardOutput());
        EXPECT_TRUE(sheet.contains(QStringLiteral("image: url(:/"))) << "no chevron";
        EXPECT_FALSE(sheet.contains(QStringLiteral("url()"))) << "a chevron without its file";

        EXPECT_EQ(names_in(tmp), std::vector<std::string>{}) << "left in the temporary folder";
        EXPECT_EQ(names_in(run), std::vector<std::string>{}) << "left in the runtime folder";
        EXPECT_EQ(names_in(home / ".cache"), std::vector<std::string>{}) << "left in the cache";
    }
}

}  // namespace
}  // namespace velmo::ui::appearance

// The style sheet's chevrons are files. A process that ends without its clean-up (a benchmark
// probe's _exit, a kill at a session's end) must leave no folder of its own behind, and the next
// process takes the files the first one wrote.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <filesystem>
#include <map>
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

std::map<std::string, ino_t> inodes_in(const fs::path& folder) {
    std::map<std::string, ino_t> inodes;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(folder, missing)) {
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        inodes[entry.path().filename().string()] = info.st_ino;
    }
    return inodes;
}

TEST(LookFiles, AProcessEndingWithoutCleanUpLeavesNothingAndTheNextReusesTheChevrons) {
    for (const char* ending : {"exit", "kill"}) {
        SCOPED_TRACE(ending);
        const TempFolder scratch;
        const fs::path run = scratch / "run";
        const fs::path tmp = scratch / "tmp";
        for (const auto& folder : {run, tmp, scratch / "home"}) fs::create_directory(folder);
        fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(run.string()));
        env.insert("TMPDIR", QString::fromStdString(tmp.string()));
        env.insert("HOME", QString::fromStdString((scratch / "home").string()));
        env.remove("XDG_CACHE_HOME");
        const auto start = [&] {
            QProcess probe;
            probe.setProcessEnvironment(env);
            probe.start(QStringLiteral(VELMO_LOOK_PROBE), {QString::fromLatin1(ending)});
            EXPECT_TRUE(probe.waitForFinished(60000));
            const bool killed = std::string_view(ending) == "kill";
            EXPECT_EQ(probe.exitStatus(), killed ? QProcess::CrashExit : QProcess::NormalExit)
                << probe.readAllStandardError().toStdString();
            if (!killed) {
                EXPECT_EQ(probe.exitCode(), 0);
            }
            return QString::fromUtf8(probe.readAllStandardOutput());
        };

        const QString sheet = start();
        const fs::path shared = run / "velmo";
        const auto names = names_in(shared);
        EXPECT_EQ(names_in(tmp), std::vector<std::string>{}) << "left in the temporary folder";
        ASSERT_EQ(names.size(), 2u) << testing::PrintToString(names);
        EXPECT_TRUE(names[0].starts_with("chevron-") && names[1].starts_with("chevron-up-"))
            << testing::PrintToString(names);
        for (const auto& name : names)
            EXPECT_TRUE(sheet.contains(QString::fromStdString((shared / name).string())))
                << name << " is not the sheet's";
        const auto written = inodes_in(shared);

        EXPECT_EQ(start(), sheet);
        EXPECT_EQ(inodes_in(shared), written) << "the second process wrote its own files";
        EXPECT_EQ(names_in(tmp), std::vector<std::string>{}) << "left in the temporary folder";
    }
}

}  // namespace
}  // namespace velmo::ui::appearance

/*
 * Tests how auto-update starts, runs and stops against a recording library, so the checks compare
 * plain lists of call texts. The fixture's start_with turns a LibrarySetup into an Environment and
 * passes it to start; the loader in that environment hands over a RecordingLibrary that writes
 * into the fixture's calls. State is kept between the free functions under test, so the fixture
 * resets it around each test. Inside this namespace testing::reset is the module's own, which is
 * why GoogleTest names carry a leading ::testing.
 */
#include "lib/auto_update.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "lib/i18n.h"

namespace velmo::lib::auto_update {
namespace {

// A stand-in for the update library that records the calls made to it.
class RecordingLibrary final : public platform::UpdateLibrary {
  public:
    // The call list is taken by reference because the object itself is handed over to the lookup;
    // the test reads the calls from its own vector, which must outlive the library.
    RecordingLibrary(std::vector<std::string>& calls, std::set<std::string> missing,
                     bool accept_key)
        : calls_(calls), missing_(std::move(missing)), accept_key_(accept_key) {}
    // Exports count as present unless named in the missing set, so an empty set stands for a
    // complete library.
    bool has_export(std::string_view name) const override {
        return !missing_.contains(std::string(name));
    }
    void set_appcast_url(const std::string& url) override { calls_.push_back("url " + url); }
    // Records only that the call came, not the key text. The answer is the one the test chose, so
    // false plays a library that refuses the key.
    bool set_eddsa_public_key(const std::string&) override {
        calls_.push_back("key");
        return accept_key_;
    }
    void set_app_details(const std::string& c, const std::string& a,
                         const std::string& v) override {
        calls_.push_back("details " + c + " " + a + " " + v);
    }
    void set_registry_path(const std::string& path) override {
        calls_.push_back("registry " + path);
    }
    void set_lang(const std::string& language) override { calls_.push_back("lang " + language); }
    void set_automatic_check_for_updates(int on) override {
        calls_.push_back("automatic " + std::to_string(on));
    }
    void set_update_check_interval(int seconds) override {
        calls_.push_back("interval " + std::to_string(seconds));
    }
    void set_can_shutdown_callback(int (*)()) override { calls_.push_back("can_shutdown"); }
    void set_shutdown_request_callback(void (*)()) override {
        calls_.push_back("shutdown_request");
    }
    void set_error_callback(void (*)()) override { calls_.push_back("error"); }
    void init() override { calls_.push_back("init"); }
    void check_update_with_ui() override { calls_.push_back("check"); }
    void cleanup() override { calls_.push_back("cleanup"); }

  private:
    std::vector<std::string>& calls_;
    std::set<std::string> missing_;
    bool accept_key_;
};

// The defaults describe a start that succeeds: library loaded, no export missing, key accepted, no
// feed override and no stored choice. A test names only the fields it changes.
struct LibrarySetup {
    platform::UpdateLibraryStatus status = platform::UpdateLibraryStatus::Loaded;
    std::set<std::string> missing{};
    bool accept_key = true;
    std::optional<std::string> feed{};
    bool stored_choice = false;
};

class AutoUpdate : public ::testing::Test {
  protected:
    void SetUp() override { testing::reset(); }
    // Also runs after a failed ASSERT, so a locale set by one test, such as zh-CN or ja, does not
    // reach the next.
    void TearDown() override {
        testing::reset();
        i18n::set_locale("en");
    }

    bool start_with(const LibrarySetup& setup, QuitSender sender) {
        Environment environment;
        // The closures copy setup, so they do not depend on the caller's temporary; this is
        // captured for the calls vector that the new library records into.
        environment.load_library = [this, setup] {
            platform::UpdateLibraryLookup lookup;
            lookup.status = setup.status;
            if (setup.status == platform::UpdateLibraryStatus::Loaded)
                lookup.library =
                    std::make_unique<RecordingLibrary>(calls, setup.missing, setup.accept_key);
            return lookup;
        };
        // Any other variable reads as unset, which keeps the real process environment out of the
        // lookup.
        environment.environment = [setup](std::string_view name) -> std::optional<std::string> {
            if (name == "VELMO_UPDATE_FEED") return setup.feed;
            return std::nullopt;
        };
        environment.has_stored_check_choice = [setup] { return setup.stored_choice; };
        return start(std::move(sender), environment);
    }

    std::vector<std::string> calls;
};

TEST_F(AutoUpdate, WithoutTheLibraryNothingRunsAndNothingIsLogged) {
    auto [sender, receiver] = make_channel<QuitRequest>();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(start_with({.status = platform::UpdateLibraryStatus::Absent}, std::move(sender)));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(is_running());
    EXPECT_TRUE(receiver.closed());  // the dropped sender closes the channel
    check_with_ui();
    cleanup();
    EXPECT_TRUE(calls.empty());
}

TEST_F(AutoUpdate, RefusalsLogOneWarningAndCallNothing) {
    struct Case {
        LibrarySetup setup;
        std::string_view warning;
        std::vector<std::string> calls;
    };
    // The expected calls show how far start got: a missing export is found before the first call,
    // while a refused key ends the start right after "key".
    const Case cases[] = {
        {{.status = platform::UpdateLibraryStatus::LoadFailed},
         "WARN auto-update: failed to load WinSparkle.dll",
         {}},
        {{.missing = {"win_sparkle_set_lang"}},
         "WARN auto-update: WinSparkle.dll lacks win_sparkle_set_lang",
         {}},
        {{.accept_key = false}, "WARN auto-update: invalid EdDSA public key", {"key"}},
    };
    for (const auto& c : cases) {
        calls.clear();
        auto [sender, receiver] = make_channel<QuitRequest>();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(start_with(c.setup, std::move(sender)));
        const std::string log = ::testing::internal::GetCapturedStderr();
        // Drops the first 25 characters, which precede the level word, and compares all the rest,
        // so a second log line would fail too. The min is needed because substr throws when the
        // start lies past the end, as it would for an empty log.
        EXPECT_EQ(log.substr(std::min<std::size_t>(25, log.size())), std::string(c.warning) + "\n");
        EXPECT_EQ(calls, c.calls) << c.warning;
        EXPECT_FALSE(is_running());
    }
}

TEST_F(AutoUpdate, StartConfiguresTheLibraryInOrder) {
    i18n::set_locale("zh-CN");
    auto [sender, receiver] = make_channel<QuitRequest>();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(start_with({.feed = "https://example.test/feed.xml"}, std::move(sender)));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "key", "url https://example.test/feed.xml", "details Velmo Velmo 0.8.2",
                         "registry Software\\Velmo\\WinSparkle", "lang zh-CN", "automatic 1",
                         "interval 86400", "can_shutdown", "shutdown_request", "error", "init"}));
    const auto overridden = log.find(
        "INFO auto-update: feed overridden by VELMO_UPDATE_FEED: https://example.test/feed.xml");
    const auto started = log.find("INFO auto-update started");
    EXPECT_NE(overridden, std::string::npos) << log;
    EXPECT_NE(started, std::string::npos) << log;
    EXPECT_LT(overridden, started);
    EXPECT_TRUE(is_running());

    // A second start changes nothing.
    calls.clear();
    auto [other_sender, other_receiver] = make_channel<QuitRequest>();
    // Already running counts as success, although the new setup leads to no library call.
    EXPECT_TRUE(start_with({}, std::move(other_sender)));
    EXPECT_TRUE(calls.empty());

    check_with_ui();
    cleanup();
    EXPECT_EQ(calls, (std::vector<std::string>{"check", "cleanup"}));

    // The installer's request reaches the channel kept by the first start, once per request.
    EXPECT_EQ(can_shutdown(), 1);
    ::testing::internal::CaptureStderr();
    on_shutdown_request();
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                  "INFO auto-update: installer launched, quitting"),
              std::string::npos);
    EXPECT_TRUE(receiver.try_receive().has_value());
    EXPECT_FALSE(receiver.try_receive().has_value());
}

TEST_F(AutoUpdate, StoredChoiceAndLocaleShapeTheSettings) {
    auto [sender, receiver] = make_channel<QuitRequest>();
    i18n::set_locale("ja");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(start_with({.stored_choice = true}, std::move(sender)));
    (void)::testing::internal::GetCapturedStderr();
    // With a stored choice, start must not switch automatic checks on. The library gets en for the
    // ja locale, unlike zh-CN, which is passed as it is.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "automatic 1"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "lang en"), 1);
}

}  // namespace
}  // namespace velmo::lib::auto_update

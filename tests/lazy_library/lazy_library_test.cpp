#include "lazy_library/lazy_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/conf.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lazy_library/lazy_library_table.h"

namespace velmo::lazy_library {
namespace {

// The stubs hand every kind of argument through as it came: integers and doubles in registers,
// more doubles than registers hold, and the vector count of a variadic call.
TEST(LazyLibrary, StubsPassArgumentsAndResultsThrough) {
    // Called through pointers, so that the compiler cannot compute them itself (or, in a
    // fortified build, call another function).
    double (*volatile fused)(double, double, double) = &fma;
    double (*volatile scale)(double, int) = &ldexp;
    double (*volatile length_of)(double, double) = &hypot;
    int (*volatile format)(char*, std::size_t, const char*, ...) = &snprintf;
    volatile double x = 1.5;
    EXPECT_EQ(fused(x, -2.25, 0.125), 1.5 * -2.25 + 0.125);
    EXPECT_EQ(scale(x, 10), 1536.0);
    EXPECT_EQ(length_of(3.0 * x, 4.0 * x), 7.5);

    char text[128];
    const int length =
        format(text, sizeof text, "%d %.3f %s %.2f %.2f %.2f %.2f %.2f %.2f %.2f %ld", 7,
               static_cast<double>(x), "mid", 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 123456789012L);
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)),
              "7 1.500 mid 1.00 2.00 3.00 4.00 5.00 6.00 7.00 123456789012");
}

// The first calls may come from several threads at once; each gets the real function.
TEST(LazyLibrary, FirstCallsFromManyThreadsAllReachTheFunction) {
    std::vector<double> results(16);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] {
            double (*volatile larger)(double, double) = &fmax;
            double (*volatile smaller)(double, double) = &fmin;
            const double side = static_cast<double>(i);
            results[i] = larger(side, 3.0) + smaller(side, 3.0);
        });
    for (auto& thread : threads) thread.join();
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], static_cast<double>(i) + 3.0) << i;
}

// A table of one function for `file`, registered once per label: registered again, it would link
// the list to itself.
void register_library(const std::string& file, const std::string& label) {
    struct Table {
        std::string file;
        std::string label;
        uint32_t offset = 0;
        void* slot = nullptr;
        velmo_lazy_library table{};
    };
    static std::map<std::string, std::unique_ptr<Table>> made;
    auto& entry = made[label];
    if (entry) return;
    entry = std::make_unique<Table>();
    entry->file = file;
    entry->label = label;
    entry->table = {entry->file.c_str(),
                    entry->label.c_str(),
                    "velmo_nothing\0",
                    &entry->offset,
                    &entry->slot,
                    1,
                    nullptr};
    velmo_lazy_register(&entry->table);
}

// OpenSSL's clean-up, which asio calls at every exit, loads nothing in a run that never used the
// library (the load would cost the exit its start); once the library is loaded it reaches it.
TEST(LazyLibrary, ACleanUpOfALibraryNeverLoadedLoadsNothing) {
    const auto resident = [] {
        void* handle = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD);
        if (handle) ::dlclose(handle);
        return handle != nullptr;
    };
    ASSERT_FALSE(resident()) << "nothing of this program loads OpenSSL before";
    void (*volatile unload)(int) = &CONF_modules_unload;
    unload(1);
    EXPECT_FALSE(resident());
    EXPECT_EQ(load_problem("crypto"), std::nullopt);
    EXPECT_TRUE(resident());
    unload(1);
    EXPECT_TRUE(resident());
}

// Another library that brings OpenSSL in (a TLS connection of another engine) leaves the
// lazy table unloaded; the clean-up at exit then still reaches the library and finishes its
// configuration modules, as it did before the table skipped it.
int velmo_test_module_finished = 0;

TEST(LazyLibrary, ACleanUpOfALibraryLoadedByAnotherStillRuns) {
    void* crypto = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(crypto, nullptr) << ::dlerror();
    const auto function = [crypto](const char* name) {
        void* address = ::dlsym(crypto, name);
        EXPECT_NE(address, nullptr) << name;
        return address;
    };
    // Called straight from the library, not through the stubs, as that other library would.
    const auto add = reinterpret_cast<int (*)(const char*, conf_init_func*, conf_finish_func*)>(
        function("CONF_module_add"));
    const auto memory = reinterpret_cast<BIO* (*)(const void*, int)>(function("BIO_new_mem_buf"));
    const auto free_bio = reinterpret_cast<int (*)(BIO*)>(function("BIO_free"));
    const auto make_conf = reinterpret_cast<CONF* (*)(CONF_METHOD*)>(function("NCONF_new"));
    const auto read_conf =
        reinterpret_cast<int (*)(CONF*, BIO*, long*)>(function("NCONF_load_bio"));
    const auto free_conf = reinterpret_cast<void (*)(CONF*)>(function("NCONF_free"));
    const auto load_modules = reinterpret_cast<int (*)(const CONF*, const char*, unsigned long)>(
        function("CONF_modules_load"));
    ASSERT_TRUE(add && memory && free_bio && make_conf && read_conf && free_conf && load_modules);
    ASSERT_EQ(add(
                  "velmo_test_module", [](CONF_IMODULE*, const CONF*) { return 1; },
                  [](CONF_IMODULE*) { ++velmo_test_module_finished; }),
              1);
    const std::string text = "velmo = velmo_modules\n[velmo_modules]\nvelmo_test_module = on\n";
    BIO* bio = memory(text.data(), static_cast<int>(text.size()));
    CONF* conf = make_conf(nullptr);
    long bad_line = 0;
    ASSERT_EQ(read_conf(conf, bio, &bad_line), 1) << bad_line;
    ASSERT_GT(load_modules(conf, "velmo", 0), 0);
    free_conf(conf);
    free_bio(bio);

    void (*volatile unload)(int) = &CONF_modules_unload;
    unload(1);
    EXPECT_EQ(velmo_test_module_finished, 1) << "the clean-up did not reach the library";
}

TEST(LazyLibrary, LoadProblemNamesTheLibraryThatCannotLoad) {
    EXPECT_EQ(load_problem("libm"), std::nullopt);
    EXPECT_EQ(load_problem("no-such-label"), std::nullopt);  // not loaded lazily: linked

    register_library("libvelmo-no-such-library.so.9", "missing");
    const auto problem = load_problem("missing");
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find("The missing library could not be loaded"), std::string::npos)
        << *problem;
    EXPECT_NE(problem->find("libvelmo-no-such-library.so.9"), std::string::npos) << *problem;
    // Asked again, it says the same without trying twice.
    EXPECT_EQ(load_problem("missing"), problem);
}

// A load started in the background is the one the first call waits for: whichever comes first,
// a library that cannot load is reported as a load in the caller's thread reports it, and asking
// again from many threads at once starts nothing twice.
TEST(LazyLibrary, ALoadStartedInTheBackgroundReportsAsTheCallersOwn) {
    register_library("libvelmo-no-such-library-either.so.3", "missing-later");
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([] {
            const std::jthread missing = load_in_background("missing-later");
            const std::jthread libm = load_in_background("libm");
        });
    for (auto& thread : threads) thread.join();
    const auto problem = load_problem("missing-later");
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(
        *problem,
        "The missing-later library could not be loaded: libvelmo-no-such-library-either.so.3: "
        "cannot open shared object file: No such file or directory");
    EXPECT_EQ(load_problem("libm"), std::nullopt);
    double (*volatile larger)(double, double) = &fmax;
    EXPECT_EQ(larger(2.0, 5.0), 5.0);
    // A label the program links directly starts nothing.
    EXPECT_FALSE(load_in_background("no-such-label").joinable());
    EXPECT_EQ(load_problem("no-such-label"), std::nullopt);
}

// A load started in the background is over once its thread is let go, so the open that started it
// never ends (nor lets the program exit) while the library's initialisers still run. Each round
// loads a copy of its own, whose initialiser runs again.
TEST(LazyLibrary, ABackgroundLoadIsOverOnceItsThreadIsLetGo) {
    static int round = 0;
    const auto copy =
        std::filesystem::temp_directory_path() /
        ("velmo-held-" + std::to_string(::getpid()) + "-" + std::to_string(++round) + ".so");
    std::filesystem::copy_file(VELMO_TEST_HELD_LIBRARY, copy,
                               std::filesystem::copy_options::overwrite_existing);
    const std::string label = "held-" + std::to_string(round);
    register_library(copy.string(), label);
    int entered[2];
    int release[2];
    ASSERT_EQ(::pipe(entered), 0);
    ASSERT_EQ(::pipe(release), 0);
    const std::string fds = std::to_string(entered[1]) + " " + std::to_string(release[0]);
    ::setenv("VELMO_TEST_HELD_START", fds.c_str(), 1);

    std::atomic<bool> let_go{false};
    std::thread starter([&] {
        { const std::jthread load = load_in_background(label); }
        let_go = true;
    });
    pollfd wait{entered[0], POLLIN, 0};
    const bool initialising = ::poll(&wait, 1, 60000) == 1;
    const bool let_go_early = let_go;
    const char byte = 'r';
    EXPECT_EQ(::write(release[1], &byte, 1), 1);
    starter.join();
    EXPECT_TRUE(initialising) << "the initialiser never ran";
    EXPECT_FALSE(let_go_early) << "let go while the initialiser still ran";
    EXPECT_EQ(load_problem(label), std::nullopt);
    ::unsetenv("VELMO_TEST_HELD_START");
    for (const int fd : {entered[0], entered[1], release[0], release[1]}) ::close(fd);
    std::filesystem::remove(copy);
}

}  // namespace
}  // namespace velmo::lazy_library

#include "lazy_library/lazy_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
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

// A library of one function whose file is nowhere, registered once per label: registered again,
// it would link the list to itself.
void register_unloadable(const char* file, const char* label) {
    struct Unloadable {
        uint32_t offset = 0;
        void* slot = nullptr;
        velmo_lazy_library table{};
    };
    static std::map<std::string, std::unique_ptr<Unloadable>> made;
    auto& entry = made[label];
    if (entry) return;
    entry = std::make_unique<Unloadable>();
    entry->table = {file, label, "velmo_nothing\0", &entry->offset, &entry->slot, 1, nullptr};
    velmo_lazy_register(&entry->table);
}

TEST(LazyLibrary, LoadProblemNamesTheLibraryThatCannotLoad) {
    EXPECT_EQ(load_problem("libm"), std::nullopt);
    EXPECT_EQ(load_problem("no-such-label"), std::nullopt);  // not loaded lazily: linked

    register_unloadable("libvelmo-no-such-library.so.9", "missing");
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
    register_unloadable("libvelmo-no-such-library-either.so.3", "missing-later");
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([] {
            load_in_background("missing-later");
            load_in_background("libm");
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
    load_in_background("no-such-label");
    EXPECT_EQ(load_problem("no-such-label"), std::nullopt);
}

}  // namespace
}  // namespace velmo::lazy_library

// Seeded lifecycles of a laptop over three nights each, run over the real agent in
// virtual time and checked against the night's rules. CI runs fixed blocks of seeds; a
// soak runs any range (DW_LIFECYCLE_SEEDS=first:count, tests/lifecycle/soak.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "tests/lifecycle/support/lifecycle_report.hpp"

using namespace dw;
using namespace dw::lifecycle;

namespace {

// A night writes its heartbeat file hundreds of times: the data folders go to memory where
// the machine has a memory file system and no other temporary folder was asked for.
const bool kLifecycleFoldersInMemory = [] {
    std::error_code ec;
    if (!std::getenv("TMPDIR") && std::filesystem::is_directory("/dev/shm", ec)) return setenv("TMPDIR", "/dev/shm", 0) == 0;
    return false;
}();

struct SeedRunTotals {
    int nights = 0;
    int failed = 0;
    std::size_t passes = 0;
};

// Runs seeds [first, first + count); each failing seed is reported with its finding, and
// the first seed of each broken rule with its steps shrunk (up to `shrinks` of them).
SeedRunTotals run_seeds(std::uint64_t first, std::uint64_t count, int shrinks) {
    SeedRunTotals totals;
    std::map<std::string, std::uint64_t> first_of_rule;
    for (std::uint64_t seed = first; seed < first + count; ++seed) {
        const Plan plan = make_plan(seed);
        totals.nights += plan.nights;
        const auto found = run_lifecycle(plan, plan.steps, &totals.passes);
        if (found.empty()) continue;
        ++totals.failed;
        const char* rule = std::getenv("DW_LIFECYCLE_RULE");
        auto chosen = std::find_if(found.begin(), found.end(), [&](const Finding& f) { return rule && f.rule == rule; });
        if (std::getenv("DW_LIFECYCLE_KEEP_GOING") && chosen == found.end()) {
            std::string all;
            for (const auto& f : found) all += "\nBreaks: " + f.rule + "\n  " + f.detail;
            ADD_FAILURE() << describe(plan) << all;
            continue;
        }
        const Finding& f = chosen != found.end() ? *chosen : found.front();
        auto [it, fresh] = first_of_rule.emplace(f.rule, seed);
        if (!fresh || shrinks <= 0) {
            ADD_FAILURE() << describe(plan) << "\nBreaks: " << f.rule << "\n  " << f.detail
                          << (fresh ? "" : "\n  (the same rule as seed " + std::to_string(it->second) + ")");
            continue;
        }
        --shrinks;
        const auto shrunk = cut_at_the_break(plan, shrink(plan, cut_at_the_break(plan, plan.steps), f.rule));
        const auto again = run_lifecycle(plan, shrunk);
        auto same = std::find_if(again.begin(), again.end(), [&](const Finding& g) { return g.rule == f.rule; });
        const Finding& shown = same != again.end() ? *same : f;
        ADD_FAILURE() << describe(plan) << "\nBreaks: " << f.rule << "\n  " << f.detail << "\nShrunk from "
                      << plan.steps.size() << " to " << shrunk.size() << " steps, as a scripted night:\n"
                      << as_scripted_night(plan, shrunk, shown);
    }
    std::printf("lifecycle seeds %llu..%llu: %d nights, %d failing seeds, %zu passes\n",
                static_cast<unsigned long long>(first), static_cast<unsigned long long>(first + count - 1),
                totals.nights, totals.failed, totals.passes);
    return totals;
}

// CI's fixed seeds: 4 blocks of 43 lifecycles, 516 nights, one CTest test per block.
constexpr std::uint64_t kBlock = 43;
TEST(LifecycleSeedsA, KeepTheNightsRules) { run_seeds(1, kBlock, 1); }
TEST(LifecycleSeedsB, KeepTheNightsRules) { run_seeds(1 + kBlock, kBlock, 1); }
TEST(LifecycleSeedsC, KeepTheNightsRules) { run_seeds(1 + 2 * kBlock, kBlock, 1); }
TEST(LifecycleSeedsD, KeepTheNightsRules) { run_seeds(1 + 3 * kBlock, kBlock, 1); }

// The soak: DW_LIFECYCLE_SEEDS=first:count, DW_LIFECYCLE_SHRINKS=n (default 5);
// DW_LIFECYCLE_LINKED=percent links that share of the seeds on the test peer (CI's: 15).
TEST(LifecycleSoak, SeedRange) {
    const char* range = std::getenv("DW_LIFECYCLE_SEEDS");
    if (!range) GTEST_SKIP() << "DW_LIFECYCLE_SEEDS is not set";
    unsigned long long first = 0, count = 0;
    ASSERT_EQ(std::sscanf(range, "%llu:%llu", &first, &count), 2) << "DW_LIFECYCLE_SEEDS=first:count";
    const char* shrinks = std::getenv("DW_LIFECYCLE_SHRINKS");
    run_seeds(first, count, shrinks ? std::atoi(shrinks) : 5);
}

}  // namespace

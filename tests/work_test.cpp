// The fast scan's work held to the bound that scan.h states, counted by a
// build of the scan made for it: never a timing, so the machine's speed
// plays no part.
#ifndef TARVEK_COUNT_WORK
#error "build this test with TARVEK_COUNT_WORK"
#endif
#include "families.h"
#include "kernels.h"
#include "work_bound.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Units = std::vector<uint32_t>;
using tarvek::Work;

class WorkBound : public ::testing::TestWithParam<tarvek::Kernel> {
protected:
    void SetUp() override
    {
        if (!tarvek::kernel_supported(GetParam()))
            GTEST_SKIP() << kernels::skip_reason(GetParam());
    }

    void expect_bound(const Units &s, const std::string &what) const
    {
        const DTYPE_t n = DTYPE_t(s.size());
        const Work straight = work_bound::counted([&] { tarvek::straight_complexity(s.data(), n); });
        const Work fast = work_bound::counted([&] { tarvek::complexity_with(GetParam(), s.data(), n); });
        EXPECT_EQ(work_bound::violations(straight, fast, n), "") << what;
    }
};

// Where the bound matters: the families made to be hard, the one that
// broke an earlier scan at every length, and runs at every place of a
// random string.
TEST_P(WorkBound, HardFamilies)
{
    for (const families::Family &f : families::adversarial())
        for (size_t n : {300u, 1000u, 4000u, 20000u, 60000u})
            expect_bound(f.make(n, 1), f.name + " " + std::to_string(n));
    for (size_t n = 256; n < 3000; n += 97)
        expect_bound(families::three_runs(n, 0), "three_runs " + std::to_string(n));
    for (size_t at = 0; at <= 6000; at += 500) {
        Units s = families::uniform(6000, at, 2), run(1500, '1');
        s.insert(s.begin() + long(at), run.begin(), run.end());
        expect_bound(s, "a run of 1500 at " + std::to_string(at));
    }
    // A run broken by two pairs of new values, where the last component's
    // tests spent the account and the units looked at and coded were not
    // on it (found by bench/worst_search).
    for (size_t at : {300u, 600u, 728u, 900u}) {
        Units s(1000, '0');
        s[at] = s[at + 1] = '2';
        s[at + 2] = s[at + 3] = '1';
        expect_bound(s, "a run broken by 2 2 1 1 at " + std::to_string(at));
    }
}

TEST_P(WorkBound, EveryFamily)
{
    for (const families::Family &f : families::all())
        for (size_t n : {2000u, 30000u})
            expect_bound(f.make(n, 2), f.name + " " + std::to_string(n));
}

TEST_P(WorkBound, Random)
{
    std::mt19937_64 rng(17);
    for (int round = 0; round < 300; ++round) {
        const unsigned symbols = 1 + unsigned(rng() % (round % 3 ? 4 : 40));
        Units s(rng() % 5000);
        for (uint32_t &x : s)
            x = '0' + uint32_t(rng() % symbols);
        expect_bound(s, "round " + std::to_string(round));
    }
}

INSTANTIATE_TEST_SUITE_P(All, WorkBound,
                         ::testing::ValuesIn(kernels::fast()),
                         [](const ::testing::TestParamInfo<tarvek::Kernel> &info) {
                             return std::string(tarvek::kernel_name(info.param));
                         });

::testing::Environment *const report = ::testing::AddGlobalTestEnvironment(new kernels::Report);

}  // namespace

// One line for test and benchmark output: the kernel the module runs on
// this processor, and the features that decided it.
#ifndef TARVEK_TEST_DISPATCH_REPORT_H
#define TARVEK_TEST_DISPATCH_REPORT_H

#include "scan/scan.h"

#include <string>

namespace dispatch_report {

inline std::string features()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    std::string found, lacking;
    auto note = [&](const char *name, bool has) { (has ? found : lacking) += std::string(" ") + name; };
    note("popcnt", __builtin_cpu_supports("popcnt"));
    note("avx2", __builtin_cpu_supports("avx2"));
    note("avx512f", __builtin_cpu_supports("avx512f"));
    note("avx512bw", __builtin_cpu_supports("avx512bw"));
    note("avx512vl", __builtin_cpu_supports("avx512vl"));
    note("avx512vbmi2", __builtin_cpu_supports("avx512vbmi2"));
    std::string out = "found" + (found.empty() ? std::string(" none") : found);
    if (!lacking.empty())
        out += "; lacking" + lacking;
    if (__builtin_cpu_is("znver1"))
        out += "; a Zen 1, which splits 256-bit operations";
    return out;
#else
    return "not x86-64";
#endif
}

// "the module runs avx2 here (found popcnt avx2; lacking avx512f ...)"
inline std::string line()
{
    return std::string("the module runs ") + tarvek::kernel_name(tarvek::best_kernel()) + " here (" + features() +
           ")";
}

}  // namespace dispatch_report

#endif

// Input families shared by the kernel tests and the benchmark: each makes
// n units followed by the terminating 0.
#ifndef TARVEK_FAMILIES_H
#define TARVEK_FAMILIES_H

#include <stdint.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace families {

using Units = std::vector<uint32_t>;

struct Family {
    std::string name;
    std::function<Units(size_t n, uint64_t seed)> make;
};

inline Units terminate(Units s)
{
    s.push_back(0);
    return s;
}

// Random over the symbols '0', '1', ... with the given weights.
inline Units weighted(size_t n, uint64_t seed, const std::vector<double> &weights)
{
    std::mt19937_64 rng(seed);
    std::discrete_distribution<unsigned> pick(weights.begin(), weights.end());
    Units s(n);
    for (uint32_t &x : s)
        x = '0' + pick(rng);
    return terminate(s);
}

inline Units uniform(size_t n, uint64_t seed, unsigned symbols)
{
    return weighted(n, seed, std::vector<double>(symbols, 1.0));
}

inline Units distinct(size_t n, uint64_t seed)
{
    Units s(n);
    for (size_t i = 0; i < n; i++)
        s[i] = uint32_t(0x10000 + i * 2654435761u % 0xFFFF0000u);
    std::shuffle(s.begin(), s.end(), std::mt19937_64(seed));
    return terminate(s);
}

// Zipf-like frequencies over 64 symbols, as letters of a text.
inline Units text_like(size_t n, uint64_t seed)
{
    std::vector<double> weights;
    for (int i = 1; i <= 64; i++)
        weights.push_back(1.0 / i);
    Units s = weighted(n, seed, weights);
    for (size_t i = 0; i < n; i++)
        s[i] = 'a' + (s[i] - '0');
    return s;
}

inline Units periodic(size_t n, uint64_t seed)
{
    Units base = uniform(37, seed, 2);
    Units s(n);
    for (size_t i = 0; i < n; i++)
        s[i] = base[i % 37];
    return terminate(s);
}

// Runs of one symbol with lengths from 1 to 40.
inline Units runs(size_t n, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    Units s;
    uint32_t x = '0';
    while (s.size() < n) {
        size_t run = 1 + rng() % 40;
        for (size_t i = 0; i < run && s.size() < n; i++)
            s.push_back(x);
        x ^= 1;
    }
    return terminate(s);
}

inline Units fibonacci(size_t n, uint64_t)
{
    std::string a = "0", b = "01";
    while (b.size() < n) {
        std::string c = b + a;
        a = b;
        b = c;
    }
    return terminate(Units(b.begin(), b.begin() + long(n)));
}

inline Units thue_morse(size_t n, uint64_t)
{
    Units s(n);
    for (size_t i = 0; i < n; i++)
        s[i] = '0' + uint32_t(__builtin_popcountll(i) & 1);
    return terminate(s);
}

// A period of 37 with one unit in 200 flipped.
inline Units near_periodic(size_t n, uint64_t seed)
{
    Units s = periodic(n, seed);
    std::mt19937_64 rng(seed + 1);
    for (size_t i = 0; i < n; i++)
        if (rng() % 200 == 0)
            s[i] ^= 1;
    return s;
}

// ab aab aaab aaaab ...: the worst family found for the fast scan, whose
// starts in the long runs match far before they fail.
inline Units growing_runs(size_t n, uint64_t)
{
    Units s;
    for (size_t run = 1; s.size() < n; run++) {
        for (size_t i = 0; i < run && s.size() < n; i++)
            s.push_back('a');
        if (s.size() < n)
            s.push_back('b');
    }
    return terminate(s);
}

inline std::vector<Family> all()
{
    return {
        {"binary", [](size_t n, uint64_t seed) { return uniform(n, seed, 2); }},
        {"binary_p05", [](size_t n, uint64_t seed) { return weighted(n, seed, {0.95, 0.05}); }},
        {"binary_p01", [](size_t n, uint64_t seed) { return weighted(n, seed, {0.99, 0.01}); }},
        {"ternary", [](size_t n, uint64_t seed) { return uniform(n, seed, 3); }},
        {"quaternary", [](size_t n, uint64_t seed) { return uniform(n, seed, 4); }},
        {"symbols_1000", [](size_t n, uint64_t seed) { return uniform(n, seed, 1000); }},
        {"distinct", distinct},
        {"text_like", text_like},
        {"periodic", periodic},
        {"runs", runs},
        {"fibonacci", fibonacci},
        {"thue_morse", thue_morse},
        {"near_periodic", near_periodic},
        {"growing_runs", growing_runs},
    };
}

}  // namespace families

#endif

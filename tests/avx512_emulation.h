// The AVX-512 intrinsics that the scan's AVX-512 kernels use, emulated, for
// the tests' second build of those kernels (TARVEK_EMULATE_AVX512): SIMDe
// supplies them under their own names, on the instructions of any x86-64,
// and the few that its version here lacks are written below from Intel's
// definitions, one unit at a time.  Included before the scan, by the
// compiler's -include, in a build for baseline x86-64 with no AVX enabled.
#ifndef TARVEK_AVX512_EMULATION_H
#define TARVEK_AVX512_EMULATION_H

#if defined(__AVX__)
#error "the emulated build must not enable AVX: the real intrinsics would clash with the emulated ones"
#endif

#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>

#include <stdint.h>
#include <string.h>

namespace avx512_emulation {

template <typename T, size_t N>
struct Lanes {
    T v[N];
};

template <typename T>
inline Lanes<T, 64 / sizeof(T)> lanes(simde__m512i x)
{
    Lanes<T, 64 / sizeof(T)> out;
    memcpy(out.v, &x, 64);
    return out;
}

// VPCMPEQW with a mask result (AVX-512BW): bit i where word i of a equals
// word i of b.
inline simde__mmask32 cmpeq_epi16_mask(simde__m512i a, simde__m512i b)
{
    const Lanes<uint16_t, 32> x = lanes<uint16_t>(a), y = lanes<uint16_t>(b);
    uint32_t mask = 0;
    for (unsigned i = 0; i < 32; i++)
        mask |= uint32_t(x.v[i] == y.v[i]) << i;
    return mask;
}

// VPSHRDVQ (AVX-512 VBMI2): each quadword of a, shifted right by the count
// in c (modulo 64), with the low bits of the same quadword of b shifted in
// from the top: the low 64 bits of (b:a) >> (c & 63).
inline simde__m512i shrdv_epi64(simde__m512i a, simde__m512i b, simde__m512i c)
{
    const Lanes<uint64_t, 8> x = lanes<uint64_t>(a), y = lanes<uint64_t>(b), n = lanes<uint64_t>(c);
    Lanes<uint64_t, 8> out;
    for (unsigned i = 0; i < 8; i++) {
        const unsigned shift = unsigned(n.v[i] & 63);
        out.v[i] = shift ? x.v[i] >> shift | y.v[i] << (64 - shift) : x.v[i];
    }
    simde__m512i r;
    memcpy(&r, out.v, 64);
    return r;
}

}  // namespace avx512_emulation

#define _mm512_cmpeq_epi16_mask(a, b) avx512_emulation::cmpeq_epi16_mask(a, b)
#define _mm512_shrdv_epi64(a, b, c) avx512_emulation::shrdv_epi64(a, b, c)

#define TARVEK_EMULATE_AVX512 1

#endif

// The processors and instruction-set extensions, as a set of bits: what a template needs, what a
// processor offers, and what is switched on.

#pragma once

#include <cstdint>
#include <initializer_list>

namespace kel::x86 {

// clang-format off
enum class cpu_feature : uint8_t {
  i186, i286, i386, i486, i586, i686, cmov, fxsr, clflush, nop, syscall,
  i8087, i287, i387, i687, fisttp,
  mmx, sse, sse2, amd_3dnow, amd_3dnowa, sse3, padlock, svme, vmx, smx, ssse3, sse4a, lzcnt, popcnt,
  sse4_1, sse4_2, avx, avx2,
  avx512f, avx512cd, avx512er, avx512pf, avx512vl, avx512dq, avx512bw,
  l1om, k1om, iamcu,
  xsave, xsaveopt, aes, pclmul, fma, fma4, xop, lwp, bmi, tbm, movbe, cx16, ept, rdtscp, fsgsbase,
  rdrnd, f16c, bmi2, hle, rtm, invpcid, vmfunc, mpx,
  lm,  // long mode
  rdseed, adx, prfchw, smap, sha, clflushopt, xsaves, xsavec, prefetchwt1, se1, clwb,
  avx512ifma, avx512vbmi, avx512_4fmaps, avx512_4vnniw, avx512_vpopcntdq, avx512_vbmi2, avx512_vnni,
  avx512_bitalg, avx512_bf16, avx512_vp2intersect,
  tdx, avx_vnni, mwaitx, clzero, ospke, rdpid, ptwrite, ibt, shstk, amx_int8, amx_bf16, amx_tile,
  gfni, vaes, vpclmulqdq, wbnoinvd, pconfig, waitpkg, uintr, cldemote, movdiri, movdir64b, enqcmd,
  serialize, rdpru, mcommit, sev_es, tsxldtrk, kl, widekl, hreset, invlpgb, tlbsync, snp,
  only_64,  // in 64-bit mode alone
  not_64,   // in every mode but that
};
// clang-format on

class cpu_flags {
 public:
  constexpr cpu_flags() = default;
  constexpr cpu_flags(cpu_feature feature) {
    const auto number = static_cast<unsigned>(feature);
    (number < word_bits ? low_ : high_) = uint64_t{1} << number % word_bits;
  }
  constexpr cpu_flags(std::initializer_list<cpu_feature> features) {
    for (const cpu_feature feature : features) *this |= feature;
  }

  // Every feature, and both marks of the code mode.
  static constexpr cpu_flags all() {
    const uint64_t last = cpu_flags{cpu_feature::not_64}.high_;
    return of(~uint64_t{0}, last | (last - 1));
  }

  constexpr bool empty() const { return (low_ | high_) == 0; }
  // Whether at least one of the features is there.
  constexpr bool has(cpu_flags features) const { return !(*this & features).empty(); }
  constexpr bool has_all(cpu_flags features) const { return features.without(*this).empty(); }

  constexpr void set(cpu_flags features, bool on = true) {
    *this = on ? *this | features : without(features);
  }
  constexpr void clear(cpu_flags features) { *this = without(features); }
  constexpr cpu_flags without(cpu_flags other) const {
    return of(low_ & ~other.low_, high_ & ~other.high_);
  }

  constexpr cpu_flags operator|(cpu_flags other) const {
    return of(low_ | other.low_, high_ | other.high_);
  }
  constexpr cpu_flags operator&(cpu_flags other) const {
    return of(low_ & other.low_, high_ & other.high_);
  }
  constexpr cpu_flags& operator|=(cpu_flags other) { return *this = *this | other; }
  constexpr bool operator==(const cpu_flags&) const = default;

 private:
  static constexpr unsigned word_bits = 64;

  static constexpr cpu_flags of(uint64_t low, uint64_t high) {
    cpu_flags flags;
    flags.low_ = low;
    flags.high_ = high;
    return flags;
  }

  uint64_t low_ = 0;
  uint64_t high_ = 0;
};

constexpr cpu_flags operator|(cpu_feature a, cpu_feature b) { return cpu_flags{a} | b; }
constexpr cpu_flags operator|(cpu_feature a, cpu_flags b) { return b | a; }

inline constexpr cpu_flags code_mode_marks = cpu_feature::only_64 | cpu_feature::not_64;

inline constexpr cpu_flags avx512_features{
    cpu_feature::avx512f,       cpu_feature::avx512cd,           cpu_feature::avx512er,
    cpu_feature::avx512pf,      cpu_feature::avx512vl,           cpu_feature::avx512dq,
    cpu_feature::avx512bw,      cpu_feature::avx512ifma,         cpu_feature::avx512vbmi,
    cpu_feature::avx512_4fmaps, cpu_feature::avx512_4vnniw,      cpu_feature::avx512_vpopcntdq,
    cpu_feature::avx512_vbmi2,  cpu_feature::avx512_vnni,        cpu_feature::avx512_bitalg,
    cpu_feature::avx512_bf16,   cpu_feature::avx512_vp2intersect};

}  // namespace kel::x86

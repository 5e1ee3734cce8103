// Each processor is written as an earlier one and what it adds, each extension with those that it
// builds on.

#include "assembler/config/x86/tables/processors.h"

#include <algorithm>

namespace kel::x86 {
namespace {

using enum cpu_feature;
using kind = processor_kind;

// Holds two constant tables, one of names that switch features on and one of names that switch
// them off, and finds a row in either by its exact spelling. The sets above the tables are unions
// worked out at compile time, so a flag added to one of them reaches every set and row built on
// it. The two tables close over features in opposite directions: a row that adds brings what the
// feature rests on, a row that removes takes what rests on the feature. Callers get spans and
// pointers into the static tables and own nothing.
constexpr cpu_flags with_i486 = generic32_features | i486;
// The x87 flag comes in here together with `i586`. The `iamcu` row needs the one without the
// other, which is why it spells out `with_i486 | i586` and does not use this set.
constexpr cpu_flags with_i586 = with_i486 | i586 | i387;
constexpr cpu_flags with_i686 = with_i586 | i686 | cmov | fxsr | i687;
// The rows `i686` and `pentiumpro` share a kind but not their flags: only the latter has `nop`.
constexpr cpu_flags pentiumpro = with_i686 | nop;
constexpr cpu_flags pentiumiii = pentiumpro | mmx | sse;
constexpr cpu_flags pentium4 = pentiumiii | clflush | sse2;
// Branches off at `pentium4`, so `sse3` and `cx16`, which first come with `prescott`, are not part
// of the 64-bit baseline.
constexpr cpu_flags generic64 = pentium4 | syscall | lm;
constexpr cpu_flags prescott = pentium4 | fisttp | sse3 | cx16;
constexpr cpu_flags nocona = prescott | syscall | lm;
constexpr cpu_flags core2 = nocona | ssse3;
constexpr cpu_flags corei7 = core2 | popcnt | sse4_1 | sse4_2 | rdtscp;
// Defined by what it leaves out, so a feature added to the enumeration is in `l1om` and `k1om` at
// once unless `only_64` names it.
constexpr cpu_flags everything = cpu_flags::all().without(only_64);

// A second chain, which starts from `with_i586` and not from `with_i686`. That is why `athlon`
// names `i686`, `nop` and `i687` itself.
constexpr cpu_flags k6 = with_i586 | syscall | mmx;
constexpr cpu_flags athlon = k6 | amd_3dnow | i686 | nop | i687 | amd_3dnowa;
constexpr cpu_flags k8 = athlon | sse | sse2 | rdtscp | lm;
constexpr cpu_flags amdfam10 = k8 | fisttp | sse3 | sse4a | lzcnt | popcnt;
// Starts from `corei7` and not from `amdfam10`. A union can only grow, so building on `amdfam10`
// would bring in `amd_3dnow` and `amd_3dnowa`, which it has from `athlon`.
constexpr cpu_flags bdver1 =
    corei7 | svme | sse4a | lzcnt | avx | xsave | aes | pclmul | fma4 | xop | lwp | prfchw;
constexpr cpu_flags bdver2 = bdver1 | fma | bmi | tbm | f16c;
constexpr cpu_flags bdver3 = bdver2 | xsaveopt | fsgsbase;
constexpr cpu_flags bdver4 = bdver3 | avx2 | movbe | rdrnd | bmi2 | mwaitx;
// Starts from `corei7` again for the same reason: `bdver4` would bring `fma4`, `xop`, `lwp` and
// `tbm` along, and none of these is in this set.
constexpr cpu_flags znver1 = corei7 | svme | sse4a | lzcnt | avx | avx2 | xsave | xsaveopt | aes |
                             pclmul | fma | bmi | movbe | fsgsbase | rdrnd | f16c | bmi2 | rdseed |
                             adx | prfchw | smap | sha | clflushopt | xsaves | xsavec | mwaitx |
                             clzero;
constexpr cpu_flags znver2 = znver1 | clwb | rdpid | wbnoinvd | rdpru | mcommit;
constexpr cpu_flags znver3 = znver2 | invpcid | ospke | vaes | vpclmulqdq | invlpgb | tlbsync | snp;
// Rests on `core2`, which has no SSE4, so `btver2` has to add `sse4_1` and `sse4_2` by name.
constexpr cpu_flags btver1 = core2 | svme | sse4a | lzcnt | popcnt | rdtscp | prfchw;
constexpr cpu_flags btver2 =
    btver1 | sse4_1 | sse4_2 | avx | xsave | xsaveopt | aes | pclmul | bmi | movbe | f16c;

// From here on each set is a feature with all that it needs, for the extension rows. They do not
// start from a processor, so `.sse2` adds `sse` and `sse2` but neither `mmx` nor `clflush`.
constexpr cpu_flags with_sse2 = sse | sse2;
constexpr cpu_flags with_sse3 = with_sse2 | sse3;
constexpr cpu_flags with_ssse3 = with_sse3 | ssse3;
// `popcnt` comes in with the full SSE4 set. The `.sse4.1` row is put together from `with_ssse3`
// instead and so does not switch it on.
constexpr cpu_flags with_sse4 = with_ssse3 | popcnt | sse4_1 | sse4_2;
constexpr cpu_flags with_avx = with_sse4 | avx | xsave;
constexpr cpu_flags with_avx2 = with_avx | avx2;
constexpr cpu_flags with_avx512f = with_avx2 | avx512f;

// Gives the last column of a row a readable name. The rows that carry it have the same kind and
// flags as a visible row, such as `yonah` and `core`.
constexpr bool hidden = true;

// Extensions select no family to tune for, hence the fixed kind. The name must be passed with its
// dot, since `is_extension()` goes by the dot; the kind would not do, as `i8086` is `unknown` too.
constexpr arch_entry extension(std::string_view name, cpu_flags flags, bool is_hidden = false) {
  return {name, kind::unknown, flags, is_hidden};
}

// The flags of an extension row are the full closure, so one name is enough to use it. For
// `.avx512cd` that makes twelve: `sse`, `sse2`, `sse3`, `ssse3`, `popcnt`, `sse4_1`, `sse4_2`,
// `avx`, `xsave`, `avx2`, `avx512f` and `avx512cd`. The row of `i8086` has an empty set, which is
// a valid result and not a failed look-up. Processors must stay ahead of extensions, as the header
// promises that order.
constexpr arch_entry arch_rows[] = {
    {"generic32", kind::generic32, generic32_features},
    {"generic64", kind::generic64, generic64},
    {"i8086", kind::unknown, {}},
    {"i186", kind::unknown, i186},
    {"i286", kind::unknown, i186 | i286},
    {"i386", kind::i386, generic32_features},
    {"i486", kind::i486, with_i486},
    {"i586", kind::pentium, with_i586},
    {"i686", kind::pentiumpro, with_i686},
    {"pentium", kind::pentium, with_i586},
    {"pentiumpro", kind::pentiumpro, pentiumpro},
    {"pentiumii", kind::pentiumpro, pentiumpro | mmx},
    {"pentiumiii", kind::pentiumpro, pentiumiii},
    {"pentium4", kind::pentium4, pentium4},
    {"prescott", kind::nocona, prescott},
    {"nocona", kind::nocona, nocona},
    {"yonah", kind::core, prescott, hidden},
    {"core", kind::core, prescott},
    {"merom", kind::core2, core2, hidden},
    {"core2", kind::core2, core2},
    {"corei7", kind::corei7, corei7},
    {"l1om", kind::l1om, everything},
    {"k1om", kind::k1om, everything},
    {"iamcu", kind::iamcu, with_i486 | i586},
    {"k6", kind::k6, k6},
    {"k6_2", kind::k6, k6 | amd_3dnow},
    {"athlon", kind::athlon, athlon},
    {"sledgehammer", kind::k8, k8, hidden},
    {"opteron", kind::k8, k8},
    {"k8", kind::k8, k8},
    {"amdfam10", kind::amdfam10, amdfam10},
    {"bdver1", kind::bdver, bdver1},
    {"bdver2", kind::bdver, bdver2},
    {"bdver3", kind::bdver, bdver3},
    {"bdver4", kind::bdver, bdver4},
    {"znver1", kind::znver, znver1},
    {"znver2", kind::znver, znver2},
    {"znver3", kind::znver, znver3},
    {"btver1", kind::btver, btver1},
    {"btver2", kind::btver, btver2},
    extension(".8087", i8087),
    extension(".287", i287),
    extension(".387", i387),
    extension(".687", i387 | i687),
    extension(".cmov", cmov),
    extension(".fxsr", fxsr),
    extension(".mmx", mmx),
    extension(".sse", sse),
    extension(".sse2", with_sse2),
    extension(".sse3", with_sse3),
    extension(".sse4a", with_sse3 | sse4a),
    extension(".ssse3", with_ssse3),
    extension(".sse4.1", with_ssse3 | sse4_1),
    extension(".sse4.2", with_sse4),
    extension(".sse4", with_sse4),
    extension(".avx", with_avx),
    extension(".avx2", with_avx2),
    extension(".avx512f", with_avx512f),
    extension(".avx512cd", with_avx512f | avx512cd),
    extension(".avx512er", with_avx512f | avx512er),
    extension(".avx512pf", with_avx512f | avx512pf),
    extension(".avx512dq", with_avx512f | avx512dq),
    extension(".avx512bw", with_avx512f | avx512bw),
    extension(".avx512vl", with_avx512f | avx512vl),
    extension(".avx512ifma", with_avx512f | avx512ifma),
    extension(".avx512vbmi", with_avx512f | avx512vbmi),
    extension(".avx512_4fmaps", with_avx512f | avx512_4fmaps),
    extension(".avx512_4vnniw", with_avx512f | avx512_4vnniw),
    extension(".avx512_vpopcntdq", with_avx512f | avx512_vpopcntdq),
    extension(".avx512_vbmi2", with_avx512f | avx512_vbmi2),
    extension(".avx512_vnni", with_avx512f | avx512_vnni),
    extension(".avx512_bitalg", with_avx512f | avx512_bitalg),
    extension(".avx512_bf16", with_avx512f | avx512_bf16),
    extension(".avx_vnni", with_avx2 | avx_vnni),
    extension(".vmx", vmx),
    extension(".vmfunc", vmfunc),
    extension(".smx", smx),
    extension(".xsave", xsave),
    extension(".xsaveopt", xsave | xsaveopt),
    extension(".xsavec", xsave | xsavec),
    extension(".xsaves", xsave | xsaves),
    extension(".aes", with_sse2 | aes),
    extension(".pclmul", with_sse2 | pclmul),
    extension(".clmul", with_sse2 | pclmul, hidden),
    extension(".fsgsbase", fsgsbase),
    extension(".rdrnd", rdrnd),
    extension(".f16c", with_avx | f16c),
    extension(".fma", with_avx | fma),
    extension(".fma4", with_avx | fma4),
    extension(".xop", with_avx | sse4a | fma4 | xop),
    extension(".bmi2", bmi2),
    extension(".lwp", xsave | lwp),
    extension(".movbe", movbe),
    extension(".cx16", cx16),
    extension(".ept", ept),
    extension(".lzcnt", lzcnt),
    extension(".popcnt", popcnt),
    extension(".hle", hle),
    extension(".rtm", rtm),
    extension(".invpcid", invpcid),
    extension(".clflush", clflush),
    extension(".nop", nop),
    extension(".syscall", syscall),
    extension(".rdtscp", rdtscp),
    extension(".3dnow", mmx | amd_3dnow),
    extension(".3dnowa", mmx | amd_3dnow | amd_3dnowa),
    extension(".padlock", padlock),
    extension(".pacifica", svme, hidden),
    extension(".svme", svme),
    extension(".sse4a", with_sse3 | sse4a),
    extension(".abm", lzcnt | popcnt),
    extension(".bmi", bmi),
    extension(".tbm", tbm),
    extension(".adx", adx),
    extension(".rdseed", rdseed),
    extension(".prfchw", prfchw),
    extension(".smap", smap),
    extension(".mpx", xsave | mpx),
    extension(".sha", with_sse2 | sha),
    extension(".clflushopt", clflushopt),
    extension(".prefetchwt1", prefetchwt1),
    extension(".se1", se1),
    extension(".clwb", clwb),
    extension(".clzero", clzero),
    extension(".mwaitx", mwaitx),
    extension(".ospke", xsave | ospke),
    extension(".rdpid", rdpid),
    extension(".ptwrite", ptwrite),
    extension(".ibt", ibt),
    extension(".shstk", shstk),
    extension(".gfni", gfni),
    extension(".vaes", vaes),
    extension(".vpclmulqdq", vpclmulqdq),
    extension(".wbnoinvd", wbnoinvd),
    extension(".pconfig", pconfig),
    extension(".waitpkg", waitpkg),
    extension(".cldemote", cldemote),
    extension(".amx_int8", amx_int8),
    extension(".amx_bf16", amx_bf16),
    extension(".amx_tile", amx_tile),
    extension(".movdiri", movdiri),
    extension(".movdir64b", movdir64b),
    extension(".avx512_vp2intersect", avx512_vp2intersect),
    extension(".tdx", tdx),
    extension(".enqcmd", enqcmd),
    extension(".serialize", serialize),
    extension(".rdpru", rdpru),
    extension(".mcommit", mcommit),
    extension(".sev_es", sev_es),
    extension(".tsxldtrk", tsxldtrk),
    extension(".kl", kl),
    extension(".widekl", widekl),
    extension(".uintr", uintr),
    extension(".hreset", hreset),
};

// `fisttp` is an x87 instruction, so it goes when the x87 goes. It is not in `from_sse3`, and
// `nosse3` leaves it on although `prescott` adds the two together.
constexpr cpu_flags from_387 = i387 | i687 | fisttp;
// `sse4a` rests on `sse3` but not on `ssse3`, so it belongs here while the `nossse3` row leaves it
// alone.
constexpr cpu_flags from_sse3 = sse3 | ssse3 | sse4a | sse4_1 | sse4_2;

// A lower row takes more with it: `no87` clears all of the x87 flags, `no287` keeps `i8087`, and
// `no387` keeps `i287` as well. What a feature rests on stays, so `noavx` does not clear `xsave`,
// and `nosse4` does not clear `popcnt`, though `.avx` and `.sse4` switch these on.
constexpr noarch_entry noarch_rows[] = {
    {"no87", i8087 | i287 | from_387},
    {"no287", i287 | from_387},
    {"no387", from_387},
    {"no687", i687 | fisttp},
    {"nocmov", cmov},
    {"nofxsr", fxsr},
    {"nommx", mmx | amd_3dnow | amd_3dnowa},
    {"nosse", sse | sse2 | from_sse3},
    {"nosse2", sse2 | from_sse3},
    {"nosse3", from_sse3},
    {"nosse4a", sse4a},
    {"nossse3", ssse3 | sse4_1 | sse4_2},
    {"nosse4.1", sse4_1 | sse4_2},
    {"nosse4.2", sse4_2},
    {"nosse4", sse4_1 | sse4_2},
    {"noavx", avx | avx2 | fma | fma4 | xop | f16c | avx512_features},
    {"noavx2", avx512_features | avx2},
    {"noavx512f", avx512_features},
    {"noavx512cd", avx512cd},
    {"noavx512er", avx512er},
    {"noavx512pf", avx512pf},
    {"noavx512dq", avx512dq},
    {"noavx512bw", avx512bw},
    {"noavx512vl", avx512vl},
    {"noavx512ifma", avx512ifma},
    {"noavx512vbmi", avx512vbmi},
    {"noavx512_4fmaps", avx512_4fmaps},
    {"noavx512_4vnniw", avx512_4vnniw},
    {"noavx512_vpopcntdq", avx512_vpopcntdq},
    {"noavx512_vbmi2", avx512_vbmi2},
    {"noavx512_vnni", avx512_vnni},
    {"noavx512_bitalg", avx512_bitalg},
    {"noavx_vnni", avx_vnni},
    {"noibt", ibt},
    {"noshstk", shstk},
    {"noamx_int8", amx_int8},
    {"noamx_bf16", amx_bf16},
    {"noamx_tile", amx_int8 | amx_bf16 | amx_tile},
    {"nomovdiri", movdiri},
    {"nomovdir64b", movdir64b},
    {"noavx512_bf16", avx512_bf16},
    {"noavx512_vp2intersect", avx512_vp2intersect},
    {"notdx", tdx},
    {"noenqcmd", enqcmd},
    {"noserialize", serialize},
    {"notsxldtrk", tsxldtrk},
    {"nokl", kl | widekl},
    {"nowidekl", widekl},
    {"nouintr", uintr},
    {"nohreset", hreset},
};

// Scans from the front, so the first of two rows with equal names would win. The comparison is
// exact: case and the leading dot count.
template <typename Entry>
const Entry* find_named(std::span<const Entry> table, std::string_view name) {
  const auto found = std::find_if(table.begin(), table.end(),
                                  [name](const Entry& row) { return row.name() == name; });
  // The iterator of a span need not be a plain pointer, hence `&*`. The result points into a
  // static table and stays valid for the whole run.
  return found == table.end() ? nullptr : &*found;
}

}  // namespace

std::span<const arch_entry> arch_table() { return arch_rows; }
std::span<const noarch_entry> noarch_table() { return noarch_rows; }

// Processors and extensions share one table, so a caller that accepts only one sort has to ask
// `is_extension()`. The span is passed and not the array, because `Entry` cannot be deduced
// through the conversion from an array.
const arch_entry* find_arch(std::string_view name) { return find_named(arch_table(), name); }
const noarch_entry* find_noarch(std::string_view name) { return find_named(noarch_table(), name); }

}  // namespace kel::x86

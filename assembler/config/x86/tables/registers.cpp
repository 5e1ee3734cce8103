// Builds the register table and its index at compile time. A name fits into one 64-bit word, so a
// look-up is a multiplication and a comparison of two words.

#include "assembler/config/x86/tables/registers.h"

#include <initializer_list>

namespace kel::x86 {
namespace {

using register_rows = std::array<reg_entry, register_table.size()>;
using register_name = InlineName<max_register_name>;
using name_list = std::initializer_list<std::string_view>;

// Writes the registers down as runs of similar rows, fixes up single rows of a run, and then
// enters every name into a hash index with open addressing. The order of the runs is part of the
// interface: constants such as `al_row` are positions in the table, and the assertions below tie
// them to it. Table and look-up both make their keys with `key_of`, so they agree.
constexpr int bank_size = 8;  // what three bits can number

// `run()` sets a pattern, `named()`, `numbered()` and `special()` append copies of it, and
// `instances()`, `addressing()` and `dwarf()` then patch rows counted from the start of the run. A
// patch must therefore follow its rows and come before the next `run()`. One row too many is an
// access out of bounds, which stops the compilation.
class TableBuilder {
 public:
  // Starts a run of registers that differ only in name and number.
  constexpr TableBuilder& run(reg_class kind, operand_bits bits = {}, reg_flags flags = {}) {
    run_start_ = count_;
    pattern_ = {.type = {kind, reg_instance::none, bits}, .flags = flags};
    return *this;
  }

  // The place in the list is the hardware number, so the names must stay in encoding order.
  constexpr TableBuilder& named(name_list names) {
    int number = 0;
    for (const std::string_view name : names) add(name, number++);
    return *this;
  }

  // The number is stored after `add()`, which would cut it to three bits and turn the rest into
  // flags.
  constexpr TableBuilder& special(std::string_view name, uint8_t number) {
    add(name, 0);
    rows_[count_ - 1].number = number;
    return *this;
  }

  // Both ends are included, and a number may have two digits at most.
  constexpr TableBuilder& numbered(std::string_view stem, int first, int last,
                                   std::string_view tail = "") {
    constexpr std::string_view digits = "0123456789";
    for (int number = first; number <= last; ++number) {
      register_name name{stem};
      if (number >= 10) name.append(digits.substr(number / 10, 1));
      name.append(digits.substr(number % 10, 1));
      name.append(tail);
      add(name.view(), number);
    }
    return *this;
  }

  // Marks the first registers of the run as specific ones.
  constexpr TableBuilder& instances(std::initializer_list<reg_instance> instances) {
    size_t row = run_start_;
    for (const reg_instance instance : instances) {
      // The union works because the pattern has no instance yet. A `none` in the list skips a
      // register, as for `cx`.
      rows_[row++].type |= operand_type{reg_class::none, instance, {}};
    }
    return *this;
  }

  constexpr TableBuilder& addressing(std::initializer_list<int> numbers) {
    for (const int number : numbers) rows_[run_start_ + number].type.set(op::base_index);
    return *this;
  }

  // Numbers `count` registers of the run for DWARF, upwards from the one at `position`.
  constexpr TableBuilder& dwarf(int in_32_bit, int in_64_bit, int count = 1, int position = 0) {
    for (int i = 0; i < count; ++i) {
      // The mark for no number must not be counted up. With `dwarf(21, 17, 8)`, `xmm3` gets 24 and
      // 20. The highest number in use is 125, for `k7`, which still fits `int8_t`.
      const auto counted = [i](int first) {
        return static_cast<int8_t>(first == no_dwarf_number ? first : first + i);
      };
      rows_[run_start_ + position + i].dwarf_number = {counted(in_32_bit), counted(in_64_bit)};
    }
    return *this;
  }

  constexpr const register_rows& rows() const { return rows_; }

 private:
  constexpr void add(std::string_view name, int number) {
    reg_entry& row = rows_[count_++];
    row = pattern_;
    row.spelling = name;
    // Splits the number into three bits and two flags: 10 gives 2 with `reg_rex`, 17 gives 1 with
    // `reg_vrex`, and 31 gives 7 with both.
    row.number = static_cast<uint8_t>(number % bank_size);
    if ((number & bank_size) != 0) row.flags |= reg_rex;
    if (number >= 2 * bank_size) row.flags |= reg_vrex;
  }

  register_rows rows_{};
  reg_entry pattern_{};
  size_t run_start_ = 0;
  size_t count_ = 0;
};

constexpr void add_general_registers(TableBuilder& table) {
  using enum reg_instance;
  constexpr reg_class general = reg_class::general;
  table.run(general, op::tbyte).named({"st"}).instances({accumulator}).dwarf(11, 33);

  table.run(general, op::byte).named({"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"});
  table.instances({accumulator, count});
  // `spl` to `dil` have the same numbers, 4 to 7, as `ah` to `bh`. The flag of this run tells them
  // apart.
  table.run(general, op::byte, reg_rex64);
  table.named({"axl", "cxl", "dxl", "bxl", "spl", "bpl", "sil", "dil"}).numbered("r", 8, 15, "b");

  table.run(general, op::word).named({"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"});
  // Only `bx`, `bp`, `si` and `di` can address memory in 16-bit code, so `r8w` and up do not get
  // the bit.
  table.instances({accumulator, none, port}).addressing({3, 5, 6, 7}).numbered("r", 8, 15, "w");

  table.run(general, op::dword).named({"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"});
  // Number 4, `esp`, is left out: in the index field of a SIB byte it means that there is no
  // index.
  table.instances({accumulator, count, port, base}).addressing({0, 1, 2, 3, 5, 6, 7});
  table.dwarf(0, no_dwarf_number, bank_size);
  table.run(general, op::dword | op::base_index).numbered("r", 8, 15, "d");

  table.run(general, op::qword).named({"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi"});
  table.instances({accumulator, count, port, base}).addressing({0, 1, 2, 3, 5, 6, 7});
  int position = 0;
  // The 64-bit DWARF numbers do not follow the encoding: `rcx` is 2, `rdx` is 1, and `rsp` is 7.
  for (const int number : {0, 2, 1, 3, 7, 6, 4, 5}) {
    table.dwarf(no_dwarf_number, number, 1, position++);
  }
  table.run(general, op::qword | op::base_index).numbered("r", 8, 15);
  table.dwarf(no_dwarf_number, 8, bank_size);
}

constexpr void add_special_registers(TableBuilder& table) {
  table.run(reg_class::mask).numbered("k", 0, 7).dwarf(93, 118, bank_size);
  table.run(reg_class::segment).named({"es", "cs", "ss", "ds", "fs", "gs"}).dwarf(40, 50, 6);
  table.special("flat", flat_segment_number);
  table.run(reg_class::control).numbered("cr", 0, 15);
  // Two spellings of the same registers, so both count from 0 within one run.
  table.run(reg_class::debug).numbered("db", 0, 15).numbered("dr", 0, 15);
  table.run(reg_class::test).numbered("tr", 0, 7);

  table.run(reg_class::mmx).numbered("mm", 0, 7).dwarf(29, 41, bank_size);
  table.run(reg_class::simd, op::xmmword).numbered("xmm", 0, 31);
  table.instances({reg_instance::accumulator});
  // In three parts, since only the first eight have a 32-bit number and the 64-bit ones jump from
  // 32 to 67 at `xmm16`.
  table.dwarf(21, 17, bank_size)
      .dwarf(no_dwarf_number, 25, bank_size, 8)
      .dwarf(no_dwarf_number, 67, 2 * bank_size, 16);
  table.run(reg_class::simd, op::ymmword).numbered("ymm", 0, 31);
  table.run(reg_class::simd, op::zmmword).numbered("zmm", 0, 31);
  table.run(reg_class::simd, op::tmmword).numbered("tmm", 0, 7);
  table.run(reg_class::bound).numbered("bnd", 0, 3);

  table.run(reg_class::none, op::qword, reg_rex64).special("rip", instruction_pointer_number);
  table.dwarf(no_dwarf_number, 16);
  table.run(reg_class::none, op::dword, reg_rex64).special("eip", instruction_pointer_number);
  table.dwarf(8, no_dwarf_number);
  table.run(reg_class::none, op::qword | op::base_index, reg_rex64).special("riz", no_index_number);
  table.run(reg_class::none, op::dword | op::base_index).special("eiz", no_index_number);

  table.run(reg_class::general, op::tbyte).numbered("st(", 0, 7, ")");
  table.instances({reg_instance::accumulator}).dwarf(11, 33, bank_size);
}

constexpr void add_call_frame_registers(TableBuilder& table) {
  const auto add = [&table](std::string_view name, int in_32_bit, int in_64_bit) {
    // Each name is a run of its own, because `dwarf()` starts at the first row of the run. With no
    // class and no size, the type stays empty.
    table.run(reg_class::none).named({name}).dwarf(in_32_bit, in_64_bit);
  };
  add("eflags", 9, 49);
  add("rflags", no_dwarf_number, 49);
  add("fs.base", no_dwarf_number, 58);
  add("gs.base", no_dwarf_number, 59);
  add("tr", 48, 62);
  add("ldtr", 49, 63);
  table.run(reg_class::none).numbered("st", 0, 7).dwarf(11, 33, bank_size);
  add("fcw", 37, 65);
  add("fsw", 38, 66);
  add("mxcsr", 39, 64);
}

constexpr register_rows build_table() {
  TableBuilder table;
  add_general_registers(table);
  add_special_registers(table);
  add_call_frame_registers(table);
  return table.rows();
}

}  // namespace

constexpr register_rows register_table = build_table();

// With too few rows the last one would have no name, so this also checks the declared size.
static_assert(register_table.back().name() == "mxcsr");
static_assert(register_table[al_row].name() == "al" && register_table[axl_row].name() == "axl");
static_assert(register_table[ax_row].name() == "ax" && register_table[eax_row].name() == "eax");
static_assert(register_table[esp_row].name() == "esp" && register_table[rax_row].name() == "rax");
static_assert(register_table[es_row].name() == "es" && register_table[xmm0_row].name() == "xmm0");
static_assert(register_table[st_row].name() == "st" && register_table[st0_row].name() == "st(0)");

namespace {

constexpr uint64_t key_of(std::string_view name) {
  uint64_t key = 0;
  for (const char c : name) key = register_key_step(key, c);
  return key;
}

constexpr register_index build_index() {
  register_index index;
  // Row 0 is a real register, `st`, so a free slot needs a mark of its own.
  index.rows.fill(register_index::empty_slot);
  for (size_t row = 0; row < register_table.size(); ++row) {
    const uint64_t key = key_of(register_table[row].name());
    size_t slot = register_index::first_slot(key);
    // Equal keys start at the same slot and take the same path, so a duplicate is sure to meet the
    // earlier row here. Keys are stored by row and not by slot.
    for (; index.rows[slot] != register_index::empty_slot; slot = register_index::next_slot(slot)) {
      index.has_duplicate |= index.keys[index.rows[slot]] == key;
    }
    index.rows[slot] = static_cast<uint16_t>(row);
    index.keys[row] = key;
  }
  return index;
}

}  // namespace

constexpr register_index register_names = build_index();
static_assert(!register_names.has_duplicate, "duplicate register name");

// Writable at run time, yet initialized at compile time, so it does not depend on the order of
// initialization.
constinit index_statistics register_index_use{.elements = register_table.size(),
                                              .size = register_index::size};

const reg_entry* find_register(std::string_view name) {
  // A longer name would not fit into the key and could be taken for another, so it is turned away
  // first.
  return name.size() <= max_register_name ? find_register_by_key(key_of(name)) : nullptr;
}

index_statistics register_index_statistics() { return register_index_use; }

}  // namespace kel::x86

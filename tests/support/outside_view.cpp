/*
 * Runs llvm-readobj on an object in a scratch directory and sorts the printed lines into string
 * maps in one pass. Section and symbol records get entries of their own, relocations become
 * one-line texts, and key lines before the first record land in the header. Values stay as printed
 * until number() or text() takes a part out.
 */
#include "tests/support/outside_view.h"

#include <gtest/gtest.h>

#include <sstream>

#include "utility-library/byte_reader.h"

namespace tests {

uint32_t Fields::number(const std::string& key) const {
  const std::string& value = at(key);
  // Without a parenthesis, rfind gives npos and npos + 1 wraps to 0, so the whole value is read.
  // Base 0 goes by the prefix: "NAME (0x14C)" gives 332, as parsing stops at the closing
  // parenthesis.
  return static_cast<uint32_t>(std::stoll(value.substr(value.rfind('(') + 1), nullptr, 0));
}

std::string Fields::text(const std::string& key) const {
  return at(key).substr(0, at(key).find(" ("));
}

const Fields& OutsideView::symbol(std::string_view name) const {
  for (const Fields& fields : symbols) {
    if (fields.at("Name") == name) return fields;
  }
  throw std::runtime_error{"no symbol " + std::string{name}};
}

Lines OutsideView::symbol_names() const {
  Lines names;
  for (const Fields& fields : symbols) names.push_back(fields.at("Name"));
  return names;
}

OutsideView view_from_outside(std::string_view object) {
  const Scratch scratch;
  const RunResult result = run({"llvm-readobj", "--file-headers", "--sections", "--relocations",
                                "--symbols", scratch.write("test.o", object)});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");

  OutsideView view;
  // Points at the newest record, so fields of nested records join it. When a key comes twice,
  // emplace keeps the first value.
  Fields* record = &view.header;
  std::string relocated_section;
  std::istringstream text{result.out};
  for (std::string line; std::getline(text >> std::ws, line);) {
    std::istringstream words{line};
    std::string first, second, third;
    words >> first >> second >> third;
    if (line == "Section {") {
      record = &view.sections.emplace_back();
    } else if (line == "Symbol {") {
      record = &view.symbols.emplace_back();
    } else if (first == "Section") {
      relocated_section = third;
    } else if (first.starts_with("0x")) {
      view.relocs.push_back(util::format("%s+%x %s %s", relocated_section,
                                         std::stoul(first, nullptr, 0),
                                         second.substr(second.rfind('_') + 1), third));
    } else if (first == "Characteristics") {
      record->emplace(first, third);
    } else if (first.ends_with(':')) {
      // After a bare "Key:" the start would lie past the end and substr would throw; the bound
      // makes the value empty instead.
      record->emplace(first.substr(0, first.size() - 1),
                      line.substr(std::min(first.size() + 1, line.size())));
    }
  }
  return view;
}

uint32_t peek(std::string_view bytes, size_t offset, size_t size) {
  util::ByteReader in = util::ByteReader{util::as_bytes(bytes)}.at(offset);
  const auto value = static_cast<uint32_t>(in.little_endian(size));
  EXPECT_TRUE(in.ok());
  return value;
}

std::string poked(std::string bytes, size_t offset, size_t size, uint32_t value) {
  // Lowest byte first: 0x1234 over two bytes is stored as 34 12. at() throws past the end, and
  // size may be at most 4 for the shift to be defined.
  for (size_t i = 0; i < size; ++i) bytes.at(offset + i) = static_cast<char>(value >> (8 * i));
  return bytes;
}

}  // namespace tests

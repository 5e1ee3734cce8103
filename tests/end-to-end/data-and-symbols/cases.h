// Tables of sources against what they must give. Each source starts in ".data", and its object is
// kept after errors, so that a case can show both a message and what was assembled in spite of it.

#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>

#include "tests/support/assemble.h"

namespace tests {

inline Assembly assemble_data(const std::string& source, const std::string& messages,
                              Command options = {}) {
  options.push_back("-Z");
  Assembly result = assemble(".data\n" + source, options);
  std::string reported = result.messages();
  if (reported.ends_with("generating bad object file")) reported.erase(reported.rfind('\n'));
  EXPECT_EQ(reported, messages);
  const bool fails =
      messages.find("Error") != std::string::npos || messages.find("Fatal") != std::string::npos;
  EXPECT_EQ(result.status, fails ? 1 : 0);
  return result;
}

struct BytesCase {
  std::string source;
  std::string data;  // in hex
  std::string messages;
};

inline void expect_data(std::initializer_list<BytesCase> cases, const Command& options = {}) {
  for (const BytesCase& row : cases) {
    SCOPED_TRACE(row.source.substr(0, 200));
    EXPECT_EQ(assemble_data(row.source, row.messages, options).hex(".data"),
              to_hex(from_hex(row.data)));
  }
}

struct MessageCase {
  std::string source;
  std::string messages;
};

inline void expect_messages(std::initializer_list<MessageCase> cases, const Command& options = {}) {
  for (const MessageCase& row : cases) {
    SCOPED_TRACE(row.source.substr(0, 200));
    assemble_data(row.source, row.messages, options);
  }
}

struct SymbolCase {
  std::string source;
  std::map<std::string, std::string> symbols;
  std::string messages;
};

inline void expect_symbols(std::initializer_list<SymbolCase> cases, const Command& options = {}) {
  for (const SymbolCase& row : cases) {
    SCOPED_TRACE(row.source);
    const Assembly result = assemble_data(row.source, row.messages, options);
    for (const auto& [name, wanted] : row.symbols) EXPECT_EQ(result.symbol(name), wanted) << name;
  }
}

inline std::string repeated(const std::string& text, int count) {
  std::string all;
  while (count-- > 0) all += text;
  return all;
}

}  // namespace tests

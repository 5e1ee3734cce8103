// The least client that archives, links and demangles with libqiv, so that those can be measured.
//
//   library-driver archive OUTPUT OBJECT...
//   library-driver link OUTPUT OBJECT-OR-ARCHIVE...
//   library-driver demangle NAMES

#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "object-library/archive/archive_writer.h"
#include "object-library/core/open_close.h"
#include "object-library/core/recognition.h"
#include "object-library/core/target.h"
#include "object-library/link/link_once.h"
#include "object-library/link/link_order.h"
#include "utility-library/demangle/demangle.h"

namespace qiv {
namespace {

using Files = std::vector<OwnedFile>;

// Passes a result that tests true on to the caller, and otherwise prints the library's error and
// exits. std::exit does not destroy local objects, so the open files of run are not closed by
// their owners then.
template <typename Result>
Result require(Result result) {
  if (result) return result;
  qiv_perror("library-driver");
  std::exit(EXIT_FAILURE);
}

// Needs at least one member, which the argument check in main ensures. The links are plain
// pointers to files that the caller owns, so the members must stay open until the output is
// closed.
void make_archive(qiv_file& output, const Files& members) {
  require(qiv_set_format(output, qiv_format::archive));
  output.has_archive_map = true;
  qiv_set_archive_head(output, members.front().get());
  for (size_t i = 1; i < members.size(); ++i) members[i - 1]->next_member = members[i].get();
}

// Joins the sections of one name into a relocatable object.
class Linker : public qiv_link_callbacks {
 public:
  explicit Linker(qiv_file& output) : output_(output) {
    require(qiv_set_format(output, qiv_format::object));
    qiv_set_arch_mach(output, qiv_architecture::i386, 0);
    output.flags |= QIV_FILE_HAS_RELOCS;
    context_.callback_table = this;
    context_.output_file = &output;
    context_.output_kind = link_output_kind::relocatable;
    context_.symbol_table = require(output.target->_link_hash_table_create(output));
    require(qiv_section_already_linked_table_init());
  }

  void link(const Files& inputs) {
    for (const OwnedFile& file : inputs) {
      file->is_linker_input = true;
      // Only objects join the chain here. An archive adds its members through on_archive_member,
      // while its symbols are being added, so just those that the library asks for are linked.
      if (file->format == qiv_format::object) enlist(*file);
      require(file->target->_link_add_symbols(*file, context_));
    }
    require(output_.target->_final_link(output_, context_));
  }

 private:
  qiv_file* on_archive_member(qiv_link_context&, qiv_file& member, std::string_view) override {
    enlist(member);
    return &member;
  }

  // Appends the object to the input chain and places its sections. A section that the library
  // reports as already linked gets no link order, so a link-once section of two objects takes up
  // room once.
  void enlist(qiv_file& object) {
    *std::exchange(chain_end_, &object.next_link_input) = &object;
    for (qiv_section& section : object.sections()) {
      if (!object.target->_section_already_linked(object, section, context_)) place(section);
    }
  }

  // Relies on the library giving the same output section for the same name, since section.size
  // carries the running total from one input to the next.
  void place(qiv_section& input) {
    qiv_section& section = *require(qiv_make_section_old_way(output_, input.name));
    section.flags |= input.flags;
    section.output_section = input.output_section = &section;

    link_order& order = *require(qiv_new_link_order(output_, section));
    order.type = link_order_type::indirect;
    order.input_section = &input;
    // The old size is the offset of this input, and the section grows by the input's size. Inputs
    // of 0x30 and 0x14 bytes get the offsets 0 and 0x30, and the section ends up with 0x44.
    order.offset = input.output_offset = std::exchange(section.size, section.size + input.size);
    order.size = input.size;
  }

  qiv_file& output_;
  qiv_link_context context_;
  // The link that the next object is stored in: the head of the chain at first, then
  // next_link_input of the last object. It points into this very Linker until the first object is
  // added, so a copy would not work.
  qiv_file** chain_end_ = &context_.input_chain;
};

// Each line of the file is a name, demangled as a tool that shows real C++ code would have it.
void demangle_each(const char* path) {
  constexpr util::demangle_options options =
      util::DEMANGLE_AUTO | util::DEMANGLE_PARAMS | util::DEMANGLE_NO_DEPTH_LIMIT;
  std::ifstream names{path};
  if (!names) {
    util::print(stderr, "library-driver: cannot read %s\n", path);
    std::exit(EXIT_FAILURE);
  }
  for (std::string name; std::getline(names, name);) util::demangle_symbol(name, options);
}

void run(std::string_view task, const char* output_path, std::span<char*> input_paths) {
  Files inputs;
  for (const char* path : input_paths) {
    qiv_file& file = *inputs.emplace_back(require(qiv_openr(path)));
    // The ending of the path only says which format to expect; the library must still recognize
    // the file as that.
    const bool is_archive = std::string_view{path}.ends_with(".a");
    require(qiv_check_format(file, is_archive ? qiv_format::archive : qiv_format::object));
  }
  // Opened after all inputs have been checked, so that a missing or unsuitable input ends the run
  // before the output is touched.
  OwnedFile output{require(qiv_openw(output_path, "pe-i386"))};
  if (task == "archive") {
    make_archive(*output, inputs);
  } else {
    Linker{*output}.link(inputs);
  }
  // Closed by hand so that a failure is reported, and before the inputs, to which the archive and
  // link chains still point.
  require(qiv_close(std::move(output)));

  // The C library searches its open files from the newest.
  while (!inputs.empty()) inputs.pop_back();
}

}  // namespace
}  // namespace qiv

int main(int argc, char** argv) {
  // Comes before the check of the count, which would turn away a demangle run with its three
  // arguments.
  if (argc == 3 && std::string_view{argv[1]} == "demangle") {
    qiv::demangle_each(argv[2]);
    return EXIT_SUCCESS;
  }
  if (argc < 4) {
    util::print(stderr,
                "usage: library-driver archive|link OUTPUT INPUT...\n"
                "       library-driver demangle NAMES\n");
    return EXIT_FAILURE;
  }
  // The inputs are the arguments from the fourth on. A failure exits inside require, so reaching
  // the end of main means success, and it returns 0.
  qiv::run(argv[1], argv[2], {argv + 3, argv + argc});
}

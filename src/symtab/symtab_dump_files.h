// What the maintenance dumps of the symbol tables share: their argument
// words, the file they write to and the form of a target address.
#pragma once

#include "core/format_cells.h"
#include "core/ui_file.h"

#include <string>

struct block;

// The words of a file dump's argument: the output file (the terminal when
// none is named) and the name the dump is restricted to, if any.
struct dump_arguments {
  std::string output;
  std::string restriction;
  bool restricted = false;
};

// Splits ARGS (suppressing the command's repetition); no argument at all
// is the error MISSING.
dump_arguments parse_dump_arguments(const char *args, const char *missing);
// NAME, tilde-expanded, opened for writing; a failure names the file with
// the system's error.
owned_stream open_dump_file(const std::string &name);
// ADDRESS in hexadecimal with the language's prefix, as the dumps print it.
void print_dump_address(core_addr address, ui_file *stream);

// The number of superblocks above B.
int block_depth(const block *b);

// Hands the maintenance family the dumps of full and partial symtabs and
// the symtab check.
void install_symtab_block_dumps();

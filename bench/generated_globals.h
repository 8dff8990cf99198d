// An i386 object of COUNT generated globals for the link benchmarks: half
// functions (function_N, each with the body BODY, in which %u stands for
// the index of another function's data), half 4-byte data (data_N).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

inline bool make_globals_object(unsigned count, const std::string &object, const char *body)
{
  std::string source = object + ".S";
  std::FILE *out = std::fopen(source.c_str(), "w");
  if (out == nullptr)
    return false;
  std::fputs("\t.text\n", out);
  for (unsigned i = 0; i < count / 2; ++i) {
    std::fprintf(out, "\t.globl function_%u\n\t.type function_%u,@function\nfunction_%u:\n", i,
                 i, i);
    std::fprintf(out, body, (i + 1) % (count / 2));
    std::fprintf(out, "\t.size function_%u,.-function_%u\n", i, i);
  }
  std::fputs("\t.data\n", out);
  for (unsigned i = 0; i < count / 2; ++i)
    std::fprintf(out, "\t.globl data_%u\n\t.type data_%u,@object\ndata_%u:\n\t.long %u\n"
                      "\t.size data_%u,4\n",
                 i, i, i, i, i);
  std::fclose(out);
  std::string command = "clang -m32 -c -o " + object + " " + source;
  bool built = std::system(command.c_str()) == 0;
  std::remove(source.c_str());
  return built;
}

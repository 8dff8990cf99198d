// Reads link names one per line (from the file named by the argument, or
// standard input) and prints each as the V3 demangler writes it, or the name
// itself when it does not decode: llvm-cxxfilt's output shape, so that
// bench/demangle_vs_cxxfilt.sh can time and compare the two on one corpus.

#include <cstdio>
#include <cstdlib>
#include <sys/types.h>

#include "support/demangle_v3.h"

int main(int argc, char **argv)
{
  FILE *in = argc > 1 ? std::fopen(argv[1], "r") : stdin;
  if (!in) {
    std::perror(argv[1]);
    return 1;
  }
  char *line = nullptr;
  std::size_t capacity = 0;
  for (ssize_t length; (length = getline(&line, &capacity, in)) >= 0;) {
    if (length > 0 && line[length - 1] == '\n')
      line[length - 1] = '\0';
    char *text = demangle_v3(line, 3);
    std::fputs(text ? text : line, stdout);
    std::fputc('\n', stdout);
    std::free(text);
  }
  std::free(line);
  return 0;
}

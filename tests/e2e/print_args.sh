#!/bin/sh
# A stand-in shell or editor for the tests: prints each argument it was
# given on a line of its own, and nothing else.
for arg in "$@"; do
  printf '%s\n' "$arg"
done

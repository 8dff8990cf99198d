// The debugger's entry point.

#include "core/startup/startup.h"

int main(int argc, char **argv)
{
  return start_debugger(argc, argv);
}

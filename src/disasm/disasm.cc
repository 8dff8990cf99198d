// The i386 disassembler; its decoder and printers arrive in their own files.

#include "disasm/disasm.h"

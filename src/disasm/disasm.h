// The i386 disassembler.
#pragma once

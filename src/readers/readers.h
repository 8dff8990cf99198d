// The debug-information readers register themselves through these
// initialisers.
#pragma once

void init_aout_reader();
void init_coff_reader();
void init_elf_reader();
void init_ecoff_reader();
void init_stabs_parser();
void init_nlm_reader();
void init_mdebug_types();

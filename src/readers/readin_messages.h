// What the readers print while a psymtab is read in with "verbose" on:
// the unit, each dependency read before it, and the end.
#pragma once

void announce_readin(const char *filename);
void announce_dependency_readin(const char *filename);
void announce_readin_done();

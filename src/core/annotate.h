// Annotations for front ends: the level and the markers that the error,
// quit and query code print.
#pragma once

// 0 none; 1 and 2 mark the output for front ends.
extern int annotation_level;

// Markers printed at level 2 and above.
void annotate_error_begin();
void annotate_error();
void annotate_quit();

void install_annotation_hooks();

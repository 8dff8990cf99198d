// The version banner ("show version" and start-up) and the usage text of
// --help.
#pragma once

struct ui_file;

// The version banner, without a final newline.
void print_banner(ui_file *stream);
void print_usage_text(ui_file *stream);

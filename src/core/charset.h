// Host and target character sets: the current pair and the conversions
// between them.
#pragma once

// Names of the current host and target sets.
const char *host_charset_name();
const char *target_charset_name();

// The one-letter text of the C escape of a target character, or null.
const char *target_char_c_escape(int target_char);
// 1 and the target character of the C escape LETTER, or 0 when it is none.
int parse_c_escape_letter(int letter, int *target_char);
// The host set's printable test.
int host_char_printable(int host_char);
// 1 and the control character of a target character, or 0.
int target_control_char_of(int target_char, int *control_char);
// 1 and the converted character, or 0 when it has no equivalent.
int convert_host_char(int host_char, int *target_char);
int convert_target_char(int target_char, int *host_char);

// Registers the sets, the conversions, the initial pair and the commands.
void init_charsets();

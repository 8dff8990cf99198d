// The current language.  Until the language table exists only C is known.

#include "languages/languages.h"

int current_language_id = language_c;

void select_language_by_id(int id)
{
  current_language_id = id;
}

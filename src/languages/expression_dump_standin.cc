// The expression dumps until expressions can be printed back as text: only
// the heading of each dump, with the expression's address and the note.

#include "languages/languages.h"

#include "core/pager.h"
#include "values/expression.h"

namespace {

void print_heading(const parsed_expression *expression, ui_file *stream, const char *note)
{
  fputs_paged("Dump of expression @ ", stream);
  print_host_address(expression, stream);
  print_paged_to(stream, ", %s:\n", note);
}

}  // namespace

void dump_expression_elements(const parsed_expression *expression, ui_file *stream,
                              const char *note)
{
  print_heading(expression, stream, note);
}

void dump_expression_tree(const parsed_expression *expression, ui_file *stream, const char *note)
{
  print_heading(expression, stream, note);
}

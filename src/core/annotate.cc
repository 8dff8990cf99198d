// Annotation markers: a newline, two bytes 0x1A, the name and a newline.

#include "core/annotate.h"

#include "core/pager.h"

int annotation_level = 0;

static void annotate(const char *name)
{
  print_paged("\n\032\032%s\n", name);
}

void annotate_error_begin()
{
  if (annotation_level > 1)
    annotate("error-begin");
}

void annotate_error()
{
  if (annotation_level > 1)
    annotate("error");
}

void annotate_quit()
{
  if (annotation_level > 1)
    annotate("quit");
}

void install_annotation_hooks()
{
}

// TEMPORARY: the convenience variables' lookup until the value layer lands.
#pragma once

struct convenience_var;
convenience_var *find_or_create_convenience_var(const char *name);

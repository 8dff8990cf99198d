// The register-group membership default, until the register groups exist:
// with no groups there is nothing to be a member of.

#include "arch/wyrarch_generic.h"

int default_register_group_member(wyrarch *, int, register_group *)
{
  return 0;
}

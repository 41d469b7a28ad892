// Extern declarations of every translated function of every family, for code
// that names a callee directly (rt_call_far(c, f_st1_0A55_0215, ...)) and for
// copy records that hold callee functions.
#pragma once

#include "translated/framework/recomp_family.h"

#define RECOMP_COPY RECOMP_DECLARE
#include "translated/framework/families.inc"
#undef RECOMP_COPY

// Functor handle records of the stand-in sum functor of bool results.
#include "functor_harness.hpp"

TAVREL_FUZZ_FUNCTOR_RECORDS(bool)

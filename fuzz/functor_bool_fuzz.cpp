// Functor handle records of the stand-in sum functor of bool results.
#include "functor_harness.hpp"

namespace tavrel_fuzz::functor_bool_harness {

TAVREL_FUZZ_FUNCTOR_RECORDS(functor_bool, bool)

}  // namespace tavrel_fuzz::functor_bool_harness

// Functor handle records of the stand-in sum functor of double results.
#include "functor_harness.hpp"

namespace tavrel_fuzz::functor_real_harness {

TAVREL_FUZZ_FUNCTOR_RECORDS(functor_real, double)

}  // namespace tavrel_fuzz::functor_real_harness

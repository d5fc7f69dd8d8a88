// Functor handle records of the stand-in sum functor of std::complex<double> results.
#include "functor_harness.hpp"

namespace tavrel_fuzz::functor_complex_harness {

TAVREL_FUZZ_FUNCTOR_RECORDS(functor_complex, std::complex<double>)

}  // namespace tavrel_fuzz::functor_complex_harness

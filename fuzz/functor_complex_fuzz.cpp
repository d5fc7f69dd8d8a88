// Functor handle records of the stand-in sum functor of std::complex<double> results.
#include "functor_harness.hpp"

TAVREL_FUZZ_FUNCTOR_RECORDS(std::complex<double>)

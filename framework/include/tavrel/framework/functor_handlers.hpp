// Handler names of the stand-in functors, one per result type. The library registers only its
// database handlers at start-up; the framework's modules register these, together with the
// setting kinds that every functor's "Name" and "Notes" are and the parameters that a functor
// may hold. The names are stored in every archive that holds one of these functors and must not
// change.
#pragma once

#include <complex>

#include "tavrel/core/functor/functor.hpp"
#include "tavrel/framework/parameters.hpp"
#include "tavrel/framework/setting_handlers.hpp"
#include "tavrel/framework/sum_functor.hpp"
#include "tavrel/serialization/handlers.hpp"

namespace tavrel::framework::functor_kinds {

using boolean = sum_functor_h<core::functor_t<bool>>;
using real = sum_functor_h<core::functor_t<double>>;
using complex = sum_functor_h<core::functor_t<std::complex<double>>>;

}  // namespace tavrel::framework::functor_kinds

TAVREL_REGISTER_HANDLER(tavrel::framework::functor_kinds::boolean, "sum_functor_bool_handler")
TAVREL_REGISTER_HANDLER(tavrel::framework::functor_kinds::real, "sum_functor_double_handler")
TAVREL_REGISTER_HANDLER(tavrel::framework::functor_kinds::complex, "sum_functor_complex_handler")

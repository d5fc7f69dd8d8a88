// What a scattering-factor handle reports when it is asked for a value without an implementation
// (an element with no factor for that radiation, an isotope that was never filled in).
#pragma once

#include "tavrel/core/entities/errors.hpp"

namespace tavrel::scattering {

// Raised through tavrel_assert (or tavrel_raise), so callers catch it as a plain tavrel_exc.
class sf_impl_exc : public tavrel_exc {
public:
    sf_impl_exc() : tavrel_exc("scattering factor is unknown") {}
};

}  // namespace tavrel::scattering

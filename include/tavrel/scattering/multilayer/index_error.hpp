// The error of a bad stack index in a multilayer sample. Each unit that includes this header
// builds its own error object at load, in the place where the header is first included, and
// destroys it at exit; the multilayer raises that object.
#pragma once

#include "tavrel/core/entities/errors.hpp"

namespace tavrel::scattering::multilayer {

namespace {

// Raised through tavrel_assert, so it reaches the callers as a plain tavrel_exc.
class multilayer_index_exc : public tavrel_exc {
public:
    multilayer_index_exc() : tavrel_exc("Wrong multilayer index") {}
};

const multilayer_index_exc multilayer_index_error;

}  // namespace

}  // namespace tavrel::scattering::multilayer

// The error of a bad stack index in a multilayer sample.
#pragma once

#include "tavrel/core/entities/errors.hpp"

namespace tavrel::scattering::multilayer {

namespace {

// Raised through tavrel_assert, so it reaches the callers as a plain tavrel_exc.
class multilayer_index_exc : public tavrel_exc {
public:
    multilayer_index_exc() : tavrel_exc("Wrong multilayer index") {}
};

// The object the multilayer raises. Each unit that uses the multilayer has its own, defined by
// the start-up list that the unit includes (tavrel/core/workspace/module_startup.hpp), which
// builds it at load in its place among the other start-up objects and destroys it at exit. A
// unit that uses the multilayer without the list does not link.
extern const multilayer_index_exc multilayer_index_error;

}  // namespace

}  // namespace tavrel::scattering::multilayer

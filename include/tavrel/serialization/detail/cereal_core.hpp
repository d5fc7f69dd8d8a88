// cereal's core headers, compiled with default visibility: its class-version table is a static
// of a template over cereal's own Versions type, and a module built with hidden visibility would
// otherwise make that table private to the module instead of one per process.
#pragma once

#pragma GCC visibility push(default)
#include <cereal/cereal.hpp>
#include <cereal/details/helpers.hpp>
#include <cereal/details/static_object.hpp>
#pragma GCC visibility pop

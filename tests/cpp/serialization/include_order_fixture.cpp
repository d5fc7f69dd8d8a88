// Compiled by the include-order test, which expects it to fail: cereal's own binary archive
// header first would give this unit a second cereal::BinaryInputArchive.
#include <cereal/archives/binary.hpp>

#include "tavrel/serialization/archives.hpp"

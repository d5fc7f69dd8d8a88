// The process-wide registry of named handlers: every implementation type that is written
// through a polymorphic pointer record is registered under a fixed handler name, the text that
// the record stores in place of the type.
//
// The registry, the handler names and the table of type checks below are one per process, also
// when Python loads every extension module with RTLD_LOCAL: each lives in a function-local
// static or an inline variable of a template of default visibility, which the compiler emits as
// a unique global symbol that the dynamic linker binds to a single definition process-wide.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <typeinfo>
#include <unordered_map>

#include "tavrel/serialization/detail/cereal_core.hpp"

#define TAVREL_PROCESS_SHARED __attribute__((visibility("default")))

struct TAVREL_PROCESS_SHARED Handlers {
    std::unordered_map<std::string, std::size_t> name_to_hash;
    std::unordered_map<std::size_t, std::string> hash_to_name;
    std::unordered_map<std::string, std::string> mangled_to_name;
    // Each factory returns a new, default-constructed object; the caller owns it.
    std::unordered_map<std::size_t, std::function<void*()>> hash_to_factory;
};

namespace tavrel::serialization::detail {

// What the pointer reader needs to treat a factory's untyped result safely: a way to ask
// whether it implements the interface being read (its address is thrown as a pointer to its own
// type, and a catch clause for the interface pointer answers with the C++ conversion rules), and
// a way to destroy it when it does not.
struct handler_type {
    void (*throw_as_own_type)(void* object);
    void (*destroy)(void* object);
};

struct TAVREL_PROCESS_SHARED handler_types {
    std::unordered_map<std::size_t, handler_type> by_hash;
};

template <class T>
[[noreturn]] void throw_as_own_type(void* object) {
    throw static_cast<T*>(object);
}

template <class T>
void destroy_object(void* object) {
    delete static_cast<T*>(object);
}

inline Handlers& handlers() { return cereal::detail::StaticObject<Handlers>::getInstance(); }

inline handler_types& registered_types() { return cereal::detail::StaticObject<handler_types>::getInstance(); }

// Every entry is added only when its key is absent, so the first registration of a key wins
// and registering again, from any module, changes nothing.
template <class T>
const char* register_handler(const char* name) {
    const std::type_info& type = typeid(T);
    const std::size_t hash = type.hash_code();
    Handlers& registry = handlers();
    registry.name_to_hash.emplace(name, hash);
    registry.hash_to_name.emplace(hash, name);
    registry.mangled_to_name.emplace(type.name(), name);
    registry.hash_to_factory.emplace(hash, []() -> void* { return new T(); });
    registered_types().by_hash.emplace(hash, handler_type{&throw_as_own_type<T>, &destroy_object<T>});
    return name;
}

}  // namespace tavrel::serialization::detail

namespace cereal::detail {

// Specialised for each registered type by TAVREL_REGISTER_HANDLER.
template <class T>
struct Handler;

}  // namespace cereal::detail

#define TAVREL_HANDLER_CONCAT_(a, b) a##b
#define TAVREL_HANDLER_CONCAT(a, b) TAVREL_HANDLER_CONCAT_(a, b)

// Declares the handler name of TYPE (a type name without commas; use an alias for templates of
// several arguments) and registers it when the module starts. `name` is initialised once per
// process; the second registration made by each including unit finds its keys present.
#define TAVREL_REGISTER_HANDLER(TYPE, NAME)                                                       \
    namespace cereal {                                                                            \
    namespace detail {                                                                            \
    template <>                                                                                   \
    struct TAVREL_PROCESS_SHARED Handler<TYPE> {                                                  \
        static const char* registerHandler() {                                                    \
            return ::tavrel::serialization::detail::register_handler<TYPE>(NAME);                 \
        }                                                                                         \
        static inline const char* name = registerHandler();                                       \
    };                                                                                            \
    }                                                                                             \
    }                                                                                             \
    namespace {                                                                                   \
    [[maybe_unused]] const char* const TAVREL_HANDLER_CONCAT(tavrel_handler_registered_, __COUNTER__) = \
        (static_cast<void>(::cereal::detail::Handler<TYPE>::name), ::cereal::detail::Handler<TYPE>::registerHandler()); \
    }

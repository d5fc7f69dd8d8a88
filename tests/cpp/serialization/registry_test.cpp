/*
 * Checks how the registry behind polymorphic saving and loading treats types and names: shared
 * between modules, first entry kept, names resolved when a record is read. The first test loads
 * two modules, compares the addresses they return and hands bytes written by one to the other. The
 * remaining tests register types in this program and inspect the maps, or the type a record comes
 * back as. Nothing here removes entries, so a name registered by one test stays taken for the
 * tests after it.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <string>

#include "serialization/mock_entities.hpp"

namespace {

using tavrel::serialization::detail::handlers;
using tavrel::serialization::detail::register_handler;

// ---------------------------------------------------------------------------------------------
// One registry per process, also across modules loaded with RTLD_LOCAL

class loaded_module {
public:
    explicit loaded_module(const char* path) : m_handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        // dlerror describes the most recent dl failure, so it is read before any other dl call.
        if (m_handle == nullptr) ADD_FAILURE() << dlerror();
    }
    ~loaded_module() {
        if (m_handle != nullptr) dlclose(m_handle);
    }
    // F is a plain function type, such as const void*(). The pointer returned is valid only while
    // this object keeps the module loaded.
    template <class F>
    F* function(const char* name) const {
        // With glibc a null handle means RTLD_DEFAULT, and dlsym would search the whole program
        // instead of failing.
        void* symbol = m_handle ? dlsym(m_handle, name) : nullptr;
        if (symbol == nullptr) ADD_FAILURE() << "no symbol " << name;
        return reinterpret_cast<F*>(symbol);
    }

private:
    void* m_handle;
};

TEST(registry, modules_loaded_with_rtld_local_share_one_registry_and_read_each_others_types) {
    loaded_module a(TAVREL_REGISTRY_MODULE_A_PATH);
    loaded_module b(TAVREL_REGISTRY_MODULE_B_PATH);
    // Each of these exports returns the address of a static object, so equal pointers mean both
    // modules use the same object and not two equal copies.
    for (const char* shared : {"module_registry", "module_versions", "module_handler_name", "module_registered_types"})
        EXPECT_EQ(a.function<const void*()>(shared)(), b.function<const void*()>(shared)()) << shared;

    std::string bytes;
    a.function<void(std::string*)>("module_write")(&bytes);
    std::int32_t numbers[2] = {0, 0};
    b.function<void(const std::string*, std::int32_t*)>("module_read")(&bytes, numbers);
    EXPECT_EQ(numbers[0], 5);
    // The record holds 6, written by the inherited save; the minus sign comes from the override of
    // number() that only module a compiles.
    EXPECT_EQ(numbers[1], -6) << "a type only module a registered reads as module a's type";
}

// ---------------------------------------------------------------------------------------------
// Registration is emplace-only

// The four maps as comparable values.
struct registry_snapshot {
    std::unordered_map<std::string, std::size_t> name_to_hash;
    std::unordered_map<std::size_t, std::string> hash_to_name;
    std::unordered_map<std::string, std::string> mangled_to_name;
    // Only the number of factories is compared: an added one shows, a replaced one does not.
    std::size_t factories;
    bool operator==(const registry_snapshot& other) const {
        return name_to_hash == other.name_to_hash && hash_to_name == other.hash_to_name &&
               mangled_to_name == other.mangled_to_name && factories == other.factories;
    }
};

// Copies the maps, because handlers() gives a reference whose contents would change along with
// later registrations.
registry_snapshot snapshot() {
    const Handlers& registry = handlers();
    return {registry.name_to_hash, registry.hash_to_name, registry.mangled_to_name, registry.hash_to_factory.size()};
}

TEST(registry, registering_again_changes_nothing_and_returns_the_same_name) {
    // Holds only if node_h is registered before this point; otherwise the call below would add its
    // entries.
    const registry_snapshot before = snapshot();
    const std::string name = cereal::detail::Handler<mock::node_h>::registerHandler();
    EXPECT_EQ(name, "node_handler");
    EXPECT_EQ(std::string(cereal::detail::Handler<mock::node_h>::name), name);
    EXPECT_TRUE(snapshot() == before);

    const std::size_t hash = typeid(mock::node_h).hash_code();
    EXPECT_EQ(handlers().name_to_hash.at("node_handler"), hash);
    EXPECT_EQ(handlers().hash_to_name.at(hash), "node_handler");
    EXPECT_EQ(handlers().mangled_to_name.at(typeid(mock::node_h).name()), "node_handler");
}

class first_claimant_h : public mock::node_h {};
class second_claimant_h : public mock::node_h {};
class renamed_h : public mock::node_h {};

TEST(registry, conflicting_registrations_keep_the_first_entry_of_every_key) {
    // Another type under a name already taken: written under that name, read as the first type.
    register_handler<first_claimant_h>("claimed_handler");
    register_handler<second_claimant_h>("claimed_handler");
    const Handlers& registry = handlers();
    EXPECT_EQ(registry.name_to_hash.at("claimed_handler"), typeid(first_claimant_h).hash_code());
    EXPECT_EQ(registry.hash_to_name.at(typeid(second_claimant_h).hash_code()), "claimed_handler");

    std::shared_ptr<mock::abc_node_i> second = std::make_shared<second_claimant_h>();
    std::ostringstream out;
    {
        cereal::BinaryOutputArchive archive(out);
        tavrel::serialization::save_polymorphic(archive, second);
    }
    std::istringstream in(out.str());
    cereal::BinaryInputArchive archive(in);
    std::shared_ptr<mock::abc_node_i> loaded;
    tavrel::serialization::load_polymorphic(archive, loaded);
    // The two claimants are siblings, so this cast succeeds only if the loaded object was built as
    // the first one.
    EXPECT_NE(dynamic_cast<first_claimant_h*>(loaded.get()), nullptr);

    // One type under a second name: keeps its first name, gains only the second name's entry.
    register_handler<renamed_h>("old_name_handler");
    register_handler<renamed_h>("new_name_handler");
    EXPECT_EQ(registry.hash_to_name.at(typeid(renamed_h).hash_code()), "old_name_handler");
    // Both names now lead to the same hash, while the hash leads back to the old name alone.
    EXPECT_EQ(registry.name_to_hash.at("new_name_handler"), typeid(renamed_h).hash_code());
}

TEST(registry, a_name_unknown_until_a_later_registration_then_reads) {
    class late_h : public mock::node_h {};
    std::ostringstream out;
    {
        cereal::BinaryOutputArchive archive(out);
        std::shared_ptr<mock::abc_node_i> node = std::make_shared<mock::node_h>();
        // the node's record, renamed to a handler that nobody has registered yet
        tavrel::serialization::save_polymorphic(archive, node);
    }
    std::string bytes = out.str();
    const std::string old_name = "node_handler", new_name = "late_handler";
    // Both names have 12 characters, so the length stored ahead of the string still fits and the
    // bytes after it stay in place.
    bytes.replace(bytes.find(old_name), old_name.size(), new_name);

    std::shared_ptr<mock::abc_node_i> target;
    {
        std::istringstream in(bytes);
        cereal::BinaryInputArchive archive(in);
        // std::bad_function_call is what calling an empty std::function throws: the unknown name
        // leads to no factory.
        EXPECT_THROW(tavrel::serialization::load_polymorphic(archive, target), std::bad_function_call);
        // An entry left behind by the failed lookup would make the emplace-only registration below
        // keep it and ignore late_h.
        EXPECT_EQ(handlers().name_to_hash.count(new_name), 0u) << "reading never changes the registry";
    }
    register_handler<late_h>("late_handler");
    // Starts again from the first byte, as the failed attempt had already consumed part of its own
    // stream.
    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in);
    tavrel::serialization::load_polymorphic(archive, target);
    EXPECT_NE(dynamic_cast<late_h*>(target.get()), nullptr);
}

}  // namespace

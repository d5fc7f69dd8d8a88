// A small extension-like module for the process-wide registry test; built twice, as module
// "a" and module "b", and loaded with RTLD_LOCAL like Python loads extensions. Both register
// the same node type; only module a registers a type of its own, which b must still read.
#include <cstdint>
#include <sstream>
#include <string>

#include "tavrel/serialization/handlers.hpp"
#include "tavrel/serialization/polymorphic.hpp"

namespace shared_types {

class abc_node_i {
public:
    virtual ~abc_node_i() = default;
    virtual void save(cereal::BinaryOutputArchive& archive, unsigned int version) const = 0;
    virtual void load(cereal::BinaryInputArchive& archive, unsigned int version) = 0;
    virtual std::int32_t number() const = 0;
};

class shared_node_h : public abc_node_i {
public:
    void save(cereal::BinaryOutputArchive& archive, unsigned int) const override { archive(m_number); }
    void load(cereal::BinaryInputArchive& archive, unsigned int) override { archive(m_number); }
    std::int32_t number() const override { return m_number; }
    std::int32_t m_number = 0;
};

#ifdef TAVREL_REGISTRY_MODULE_A
class a_only_h : public shared_node_h {
public:
    std::int32_t number() const override { return -m_number; }
};
#endif

}  // namespace shared_types

TAVREL_REGISTER_HANDLER(shared_types::shared_node_h, "shared_node_handler")
#ifdef TAVREL_REGISTRY_MODULE_A
TAVREL_REGISTER_HANDLER(shared_types::a_only_h, "a_only_handler")
#endif

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

MODULE_EXPORT const void* module_registry() { return &tavrel::serialization::detail::handlers(); }

MODULE_EXPORT const void* module_versions() {
    return &cereal::detail::StaticObject<cereal::detail::Versions>::getInstance();
}

MODULE_EXPORT const void* module_handler_name() { return &cereal::detail::Handler<shared_types::shared_node_h>::name; }

MODULE_EXPORT const void* module_registered_types() { return &tavrel::serialization::detail::registered_types(); }

#ifdef TAVREL_REGISTRY_MODULE_A
// Writes one record of each type: the shared one with 5, module a's own with 6.
MODULE_EXPORT void module_write(std::string* bytes) {
    std::ostringstream out;
    {
        cereal::BinaryOutputArchive archive(out);
        std::shared_ptr<shared_types::abc_node_i> shared = std::make_shared<shared_types::shared_node_h>();
        std::shared_ptr<shared_types::abc_node_i> own = std::make_shared<shared_types::a_only_h>();
        static_cast<shared_types::shared_node_h&>(*shared).m_number = 5;
        static_cast<shared_types::shared_node_h&>(*own).m_number = 6;
        tavrel::serialization::save_polymorphic(archive, shared);
        tavrel::serialization::save_polymorphic(archive, own);
    }
    *bytes = out.str();
}
#endif

#ifdef TAVREL_REGISTRY_MODULE_B
// Reads the two records and returns their numbers.
MODULE_EXPORT void module_read(const std::string* bytes, std::int32_t* numbers) {
    std::istringstream in(*bytes);
    cereal::BinaryInputArchive archive(in);
    for (int i = 0; i < 2; ++i) {
        std::shared_ptr<shared_types::abc_node_i> node;
        tavrel::serialization::load_polymorphic(archive, node);
        numbers[i] = node->number();
    }
}
#endif

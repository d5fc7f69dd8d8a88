// Model stacks: ordered lists of models that are computed, measured, stopped and handed their
// data as one; regressors and minimizers work on them. A stack shares its models with every
// other handle to them and re-dispatches each model's state and value changes as its own.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/entities/constrained_entity_i.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "tavrel/core/data/datastack.hpp"
#include "tavrel/core/entities/base_record.hpp"
#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/core/entities/member_records.hpp"
#include "tavrel/core/model/model.hpp"
#include "tavrel/serialization/archives.hpp"

namespace tavrel::core {

namespace model {

// The other modules implement and call this interface: the order of its operations is fixed.
class abc_modelstack_i : public entities::constrained_entity_i {
public:
    abc_modelstack_i() = default;
    abc_modelstack_i(const abc_modelstack_i&) = default;

    abc_modelstack_i* do_clone() const override = 0;

    virtual void add(model_t&& model) = 0;
    virtual void set(std::size_t index, model_t&& model) = 0;
    virtual std::size_t size() const = 0;
    virtual void erase(std::size_t index) = 0;
    virtual void erase_all() = 0;
    // The models' values, summed in stack order; both flags are passed through.
    virtual double operator()(bool, bool) = 0;
    // The models' points, summed.
    virtual std::size_t data_length() const = 0;
    // A handle sharing the model's implementation.
    virtual model_t model(std::size_t index) const = 0;
    // The held handles themselves, in order.
    virtual void iterate_models(std::function<void(model_t&)> visitor) = 0;
    virtual void stop() = 0;
    virtual void reset_cancellation() = 0;
    virtual void cache_snapshots() = 0;
};

// Every model has an implementation. The connections to a model are recorded under its identity
// and cut by identity, so a model held twice loses both sets of connections when either entry
// goes. Every change of the list ends with one state change of the stack, after the bindings;
// a failed one changes nothing and dispatches nothing. An error from a model leaves the
// operation at once: the later models are not called.
template <class modelstack_type>
class modelstack_h : public abc_modelstack_i {
    static constexpr const char* empty_model_message = "modelstack: empty model is not allowed";

public:
    // The empty stack that a record is read into; the framework's modules fill theirs.
    modelstack_h() = default;
    // A copy holds the same models, not copies of them, and is bound to none of them: the new
    // handle that wraps it binds it.
    modelstack_h(const modelstack_h& other) : abc_modelstack_i(other), m_models(other.m_models) {}
    modelstack_h& operator=(const modelstack_h&) = delete;

    modelstack_h* do_clone() const override { return new modelstack_h(*this); }

    void add(model_t&& model) override {
        tavrel_assert(has_implementation(model), empty_model_message);
        m_models.push_back(std::move(model));
        bind_to_model(m_models.back());
        this->dispatch(entities::state_changed_event);
    }

    // The empty-model check comes before the index check.
    void set(std::size_t index, model_t&& model) override {
        tavrel_assert(has_implementation(model), empty_model_message);
        model_t& place = m_models.at(index);
        this->disconnect_from(place.get_hash_int());
        place = std::move(model);
        bind_to_model(place);
        this->dispatch(entities::state_changed_event);
    }

    std::size_t size() const override { return m_models.size(); }

    void erase(std::size_t index) override {
        const std::size_t identity = m_models.at(index).get_hash_int();
        this->disconnect_from(identity);
        m_models.erase(m_models.begin() + static_cast<std::ptrdiff_t>(index));
        this->dispatch(entities::state_changed_event);
    }

    // Dispatches also when there was nothing to remove.
    void erase_all() override {
        for (const model_t& model : m_models) this->disconnect_from(model.get_hash_int());
        m_models.clear();
        this->dispatch(entities::state_changed_event);
    }

    // 0.0 for an empty stack.
    double operator()(bool first, bool second) override {
        double sum = 0.0;
        for (const model_t& model : m_models) sum += implementation_of(model)(first, second);
        return sum;
    }

    std::size_t data_length() const override {
        std::size_t length = 0;
        for (const model_t& model : m_models) length += implementation_of(model).data_length();
        return length;
    }

    model_t model(std::size_t index) const override { return m_models.at(index); }

    // An empty visitor raises the standard bad-function-call error at the first model. The
    // visitor gets the held handle and may point it elsewhere, but not empty it: the stack's
    // operations rely on every model having an implementation, so a handle left empty gets its
    // model back, and the visit ends with the empty-model error (or with the visitor's own).
    void iterate_models(std::function<void(model_t&)> visitor) override {
        for (std::size_t index = 0; index < m_models.size(); ++index) {
            const model_t held = m_models[index];
            try {
                visitor(m_models[index]);
            } catch (...) {
                restore_if_emptied(index, held);
                throw;
            }
            if (restore_if_emptied(index, held)) tavrel_throw(empty_model_message);
        }
    }

    void stop() override {
        for (const model_t& model : m_models) implementation_of(model).stop();
    }
    void reset_cancellation() override {
        for (const model_t& model : m_models) implementation_of(model).reset_cancellation();
    }
    void cache_snapshots() override {
        for (const model_t& model : m_models) implementation_of(model).cache_snapshots();
    }

    // The models are the stack's only children, so its parameters are theirs; each model hands
    // the same depth on below itself. The stack never hands out itself.
    void iterate_entities(std::function<void(entity_interface_type*)> visitor, int depth) override {
        for (model_t& model : m_models) model.iterate_entities(visitor, depth);
    }

    // Interface version and base record, the model count, then each model's handle record;
    // a model held several times is written once and referred back to.
    void save(cereal::BinaryOutputArchive& archive, unsigned int /*version*/) const override {
        entities::save_base_record<abc_modelstack_i>(archive, *this);
        entities::save_member_handles(archive, m_models);
    }

    // The models are bound as they are read, the stack itself is not: whoever reads the
    // stack's handle binds it to its models (binding here too would deliver every event twice).
    // Dispatches nothing.
    void load(cereal::BinaryInputArchive& archive, unsigned int /*version*/) override {
        entities::load_base_record<abc_modelstack_i>(archive, *this);
        entities::load_member_handles(archive, m_models, empty_model_message);
    }

private:
    static bool has_implementation(const model_t& model) {
        return entities::implementation_access::get(model) != nullptr;
    }
    // Only for held models: every one has an implementation.
    static abc_model_i& implementation_of(const model_t& model) { return *entities::implementation_access::get(model); }

    // True when the handle at index was left empty and has got its model back.
    bool restore_if_emptied(std::size_t index, const model_t& held) {
        if (index >= m_models.size() || has_implementation(m_models[index])) return false;
        m_models[index] = held;
        return true;
    }

    void bind_to_model(model_t& model) {
        this->bind_to_state_changed(&model);
        this->bind_to_value_changed(&model);
    }

    std::vector<model_t> m_models;
};

}  // namespace model

namespace detail {

// The empty-implementation errors of the stack handle's own operation name this header and fixed
// lines, as the handle base's operations do: one for the stack, one for the data stack.
inline constexpr const char* modelstack_header = "tavrel/core/model/modelstack.hpp";

namespace modelstack_guard {
inline constexpr guarded_operation set_data{"set_data", 229, modelstack_header};
inline constexpr guarded_operation set_data_of_datastack{"set_data", 231, modelstack_header};
}  // namespace modelstack_guard

}  // namespace detail

class modelstack_t : public constrained_entity_t<model::abc_modelstack_i> {
    using entity_base = constrained_entity_t<model::abc_modelstack_i>;

public:
    using interface_type = model::abc_modelstack_i;

    modelstack_t() = default;
    explicit modelstack_t(std::unique_ptr<interface_type>&& impl) : entity_base(std::move(impl)) {}
    modelstack_t(const modelstack_t&) = default;
    modelstack_t& operator=(const modelstack_t&) = default;
    ~modelstack_t() override = default;

    // Owning: a new handle over a copy of the implementation, bound to the same models as a new
    // stack would be, so that a model's event reaches both stacks.
    modelstack_t* clone() const override {
        check(detail::guard::clone);
        return new modelstack_t(std::unique_ptr<interface_type>(m_impl->do_clone()));
    }

    // Model i takes data set i of the stack, in order. Both handles must have implementations and
    // the counts must agree, which is checked before any model is touched.
    void set_data(datastack_t data) {
        check(detail::modelstack_guard::set_data);
        const data::abc_datastack_i* const datastack = entities::implementation_access::get(data);
        if (datastack == nullptr) {
            const detail::guarded_operation& operation = detail::modelstack_guard::set_data_of_datastack;
            tavrel_raise(object_impl_exc(operation.header, operation.name, operation.line));
        }
        const std::size_t count = m_impl->size();
        tavrel_assert(count == datastack->size(), "Size mismatch between modelstack and datastack");
        for (std::size_t index = 0; index < count; ++index) {
            const model_t model = m_impl->model(index);
            entities::implementation_access::get(model)->set_data(datastack->data(index));
        }
    }
};

}  // namespace tavrel::core

// The multilayer sample: a foreground layer (the medium in front), an ordered list of layer
// stacks and a background layer (the substrate). It keeps its children's events bound, so that
// every change of a layer or stack, and every edit of the list, reaches its observers; it sums
// and compares the stacks' thicknesses and hands the layer sequence to a consumer.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/entities/constrained_entity_i.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "tavrel/core/entities/base_record.hpp"
#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/event_dispatcher_i.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/scattering/detail/handles.hpp"
#include "tavrel/scattering/layer/layer.hpp"
#include "tavrel/scattering/layer/layerstack.hpp"
#include "tavrel/scattering/multilayer/index_error.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/handle_records.hpp"

namespace tavrel::scattering {

namespace detail {

// The empty-implementation error of a query that reaches a stack or layer without
// implementation names this header and the multilayer's operation.
inline constexpr const char* multilayer_header = "tavrel/scattering/multilayer/multilayer.hpp";

namespace multilayer_guard {
inline constexpr core::detail::guarded_operation total_thickness{"total_thickness", 0, multilayer_header};
inline constexpr core::detail::guarded_operation min_thickness{"min_thickness", 0, multilayer_header};
inline constexpr core::detail::guarded_operation export_multilayer{"export_multilayer", 0, multilayer_header};
inline constexpr core::detail::guarded_operation export_substrate{"export_substrate", 0, multilayer_header};
inline constexpr core::detail::guarded_operation export_foreground{"export_foreground", 0, multilayer_header};
}  // namespace multilayer_guard

}  // namespace detail

namespace multilayer {

// The framework's modules call these through the table of virtual operations: their order is
// fixed.
class abc_multilayer_i : public core::entities::constrained_entity_i {
public:
    abc_multilayer_i* do_clone() const override = 0;

    virtual void add(layerstack_t&& stack) = 0;
    // Before position index; index size() appends.
    virtual void insert(unsigned long index, layerstack_t&& stack) = 0;
    // A handle sharing the stack's implementation.
    virtual layerstack_t get(unsigned long index) const = 0;
    virtual layer_t get_frgr() const = 0;
    virtual layer_t get_bkgr() const = 0;
    virtual void set(unsigned long index, layerstack_t&& stack) = 0;
    virtual void set_frgr(layer_t&& layer) = 0;
    virtual void set_bkgr(layer_t&& layer) = 0;
    virtual void erase(unsigned long index) = 0;
    virtual void erase_all() = 0;
    // Exchanges the stack with the one in front of it (move_up) or behind it (move_down).
    virtual void move_up(unsigned long index) = 0;
    virtual void move_down(unsigned long index) = 0;
    virtual unsigned long size() const = 0;
    // Of the stacks only: the foreground and background layers never count.
    virtual double total_thickness() const = 0;
    virtual double min_thickness() const = 0;
    virtual void export_multilayer(layer::export_callback consumer) const = 0;
    virtual void export_substrate(layer::export_callback consumer) const = 0;
    virtual void export_foreground(layer::export_callback consumer) const = 0;
};

// Binding a child makes the multilayer re-dispatch its events 100 and 101; the connections are
// recorded under the child's identity and cut by identity, so a stack held twice loses both
// sets of connections when either entry goes (or is replaced).
//
// Every edit ends with exactly one state change, dispatched when the content and the bindings
// are in their new state; a bad index is refused first, and then nothing changes and nothing
// is dispatched. An entry without implementation can be stored (binding it fails after it is
// stored, with the empty-implementation error and no event) and read from a record; it can
// always be erased or replaced, and the thickness and export queries report it with the
// empty-implementation error instead of reading through it.
template <class multilayer_type>
class multilayer_h : public abc_multilayer_i {
public:
    // Empty foreground and background, no stacks: what the handler's factory makes for a record
    // to be read into.
    multilayer_h() = default;
    multilayer_h(layer_t foreground, layer_t background)
        : m_frgr(std::move(foreground)), m_bkgr(std::move(background)) {}

    // The base as every implementation copy starts (name and notes shared, no constraints, no
    // connections); each layer and stack a new implementation made by its own copy, wrapped
    // like a new handle, an empty one kept empty. The copy is not bound to its new children:
    // the handle built around it binds them.
    multilayer_h(const multilayer_h& other)
        : abc_multilayer_i(other), m_frgr(duplicate(other.m_frgr)), m_bkgr(duplicate(other.m_bkgr)) {
        m_stacks.reserve(other.m_stacks.size());
        for (const layerstack_t& stack : other.m_stacks) m_stacks.push_back(duplicate(stack));
    }
    multilayer_h& operator=(const multilayer_h&) = delete;

    multilayer_h* do_clone() const override { return new multilayer_h(*this); }

    void add(layerstack_t&& stack) override {
        m_stacks.push_back(std::move(stack));
        bind_to_child(m_stacks.back());
        this->dispatch(core::entities::state_changed_event);
    }

    void insert(unsigned long index, layerstack_t&& stack) override {
        tavrel_assert(index <= m_stacks.size(), multilayer_index_error);
        const auto inserted = m_stacks.insert(m_stacks.begin() + static_cast<std::ptrdiff_t>(index), std::move(stack));
        bind_to_child(*inserted);
        this->dispatch(core::entities::state_changed_event);
    }

    layerstack_t get(unsigned long index) const override {
        tavrel_assert(index < m_stacks.size(), multilayer_index_error);
        return m_stacks[index];
    }

    layer_t get_frgr() const override { return m_frgr; }
    layer_t get_bkgr() const override { return m_bkgr; }

    // The stack already there is cut, stored again and bound again like any other.
    void set(unsigned long index, layerstack_t&& stack) override {
        tavrel_assert(index < m_stacks.size(), multilayer_index_error);
        layerstack_t& entry = m_stacks[index];
        cut_child(entry);
        if (&entry != &stack) entry = std::move(stack);
        bind_to_child(entry);
        this->dispatch(core::entities::state_changed_event);
    }

    void set_frgr(layer_t&& layer) override { replace_layer(m_frgr, std::move(layer)); }
    void set_bkgr(layer_t&& layer) override { replace_layer(m_bkgr, std::move(layer)); }

    void erase(unsigned long index) override {
        tavrel_assert(index < m_stacks.size(), multilayer_index_error);
        cut_child(m_stacks[index]);
        m_stacks.erase(m_stacks.begin() + static_cast<std::ptrdiff_t>(index));
        this->dispatch(core::entities::state_changed_event);
    }

    // Dispatches also when there was nothing to remove; the two layers stay.
    void erase_all() override {
        for (const layerstack_t& stack : m_stacks) cut_child(stack);
        m_stacks.clear();
        this->dispatch(core::entities::state_changed_event);
    }

    // The front stack cannot move further up: nothing at all happens, not even an event.
    void move_up(unsigned long index) override {
        tavrel_assert(index < m_stacks.size(), multilayer_index_error);
        if (index == 0) return;
        exchange(index - 1, index);
    }

    // Likewise the last stack cannot move further down.
    void move_down(unsigned long index) override {
        tavrel_assert(index < m_stacks.size(), multilayer_index_error);
        if (index + 1 == m_stacks.size()) return;
        exchange(index, index + 1);
    }

    unsigned long size() const override { return m_stacks.size(); }

    // Nothing is cached: each query asks the stacks again, and they read their layers'
    // thickness parameters as they are now.
    double total_thickness() const override {
        double sum = 0.0;
        for (const layerstack_t& stack : m_stacks)
            sum = sum + detail::implementation_of(stack, detail::multilayer_guard::total_thickness).total_thickness();
        return sum;
    }

    // The first smallest stack minimum, by strict less-than in index order. A stack without
    // layers reports 0, which wins unless another minimum is negative.
    double min_thickness() const override {
        if (m_stacks.empty()) return 0.0;
        double smallest = minimum_of(m_stacks.front());
        for (std::size_t index = 1; index < m_stacks.size(); ++index) {
            const double minimum = minimum_of(m_stacks[index]);
            if (minimum < smallest) smallest = minimum;
        }
        return smallest;
    }

    // Stack by stack, front to substrate, each handed its own copy of the consumer. A consumer
    // may edit the list: the stacks are reached by index, and the one exporting is held until
    // it is done.
    void export_multilayer(layer::export_callback consumer) const override {
        for (std::size_t index = 0; index < m_stacks.size(); ++index) {
            const layerstack_t stack = m_stacks[index];
            detail::implementation_of(stack, detail::multilayer_guard::export_multilayer).export_stack(consumer);
        }
    }

    void export_substrate(layer::export_callback consumer) const override {
        const layer_t substrate = m_bkgr;
        detail::implementation_of(substrate, detail::multilayer_guard::export_substrate).export_layer(std::move(consumer));
    }

    void export_foreground(layer::export_callback consumer) const override {
        const layer_t foreground = m_frgr;
        detail::implementation_of(foreground, detail::multilayer_guard::export_foreground)
            .export_layer(std::move(consumer));
    }

    // Foreground, the stacks front to substrate, background, each at the depth given. The
    // multilayer's own name and notes are settings, not entities.
    void iterate_entities(std::function<void(entity_interface_type*)> visitor, int depth) override {
        m_frgr.iterate_entities(visitor, depth);
        for (layerstack_t& stack : m_stacks) stack.iterate_entities(visitor, depth);
        m_bkgr.iterate_entities(visitor, depth);
    }

    // Interface version (once per archive) and base record, the foreground's and background's
    // handle records, a u64 stack count, then each stack's handle record; a child held twice is
    // written once and referred back to.
    void save(cereal::BinaryOutputArchive& archive, unsigned int /*version*/) const override {
        core::entities::save_base_record<abc_multilayer_i>(archive, *this);
        serialization::save_handle(archive, m_frgr);
        serialization::save_handle(archive, m_bkgr);
        archive(static_cast<std::uint64_t>(m_stacks.size()));
        for (const layerstack_t& stack : m_stacks) serialization::save_handle(archive, stack);
    }

    // Read into the fields in place; a failed load leaves what was read so far. Each child is
    // bound to its own children, settings and the archive's observer as it is read; the
    // multilayer's own bindings are made by whoever reads its handle, and nothing is
    // dispatched. The list is cut to the count at once but grows only with the stacks read, so
    // a crafted count meets the end of the stream before it can size an allocation.
    void load(cereal::BinaryInputArchive& archive, unsigned int /*version*/) override {
        core::entities::load_base_record<abc_multilayer_i>(archive, *this);
        load_layer_handle(archive, m_frgr);
        load_layer_handle(archive, m_bkgr);
        std::uint64_t count = 0;
        archive(count);
        if (count < m_stacks.size()) m_stacks.resize(static_cast<std::size_t>(count));
        for (std::uint64_t index = 0; index < count; ++index) {
            if (index == m_stacks.size()) m_stacks.emplace_back();
            serialization::load_entity_handle(archive, m_stacks[static_cast<std::size_t>(index)]);
        }
    }

private:
    // A new handle around the implementation's own copy, built as a fresh handle is; an empty
    // handle stays empty.
    template <class Handle>
    static Handle duplicate(const Handle& handle) {
        const auto* impl = core::entities::implementation_access::get(handle);
        if (impl == nullptr) return Handle();
        return Handle(std::unique_ptr<typename Handle::interface_type>(impl->do_clone()));
    }

    // Through the handle: a child without implementation raises the empty-implementation error.
    void bind_to_child(core::event_dispatcher_interface_t& child) {
        this->bind_to_state_changed(&child);
        this->bind_to_value_changed(&child);
    }

    // An entry without implementation has no identity and no connections: nothing to cut.
    template <class Handle>
    void cut_child(const Handle& child) {
        if (core::entities::implementation_access::get(child) != nullptr) this->disconnect_from(child.get_hash_int());
    }

    void replace_layer(layer_t& field, layer_t&& layer) {
        cut_child(field);
        if (&field != &layer) field = std::move(layer);
        bind_to_child(field);
        this->dispatch(core::entities::state_changed_event);
    }

    void exchange(std::size_t front, std::size_t back) {
        std::swap(m_stacks[front], m_stacks[back]);
        this->dispatch(core::entities::state_changed_event);
    }

    static double minimum_of(const layerstack_t& stack) {
        return detail::implementation_of(stack, detail::multilayer_guard::min_thickness).min_thickness();
    }

    // The foreground (front) layer.
    layer_t m_frgr;
    // The background layer, the substrate.
    layer_t m_bkgr;
    // From the foreground side to the substrate side.
    std::vector<layerstack_t> m_stacks;
};

}  // namespace multilayer

class multilayer_t : public core::constrained_entity_t<multilayer::abc_multilayer_i> {
    using entity_base = core::constrained_entity_t<multilayer::abc_multilayer_i>;

public:
    using interface_type = multilayer::abc_multilayer_i;
    using entity_base::entity_base;

    // Bound to the new foreground, stacks and background and to its own settings, its inherited
    // parameters collected.
    multilayer_t* clone() const override { return detail::clone_handle(*this); }
};

}  // namespace tavrel::scattering

namespace tavrel {

// A sample of these two layers and no stacks; either layer may be empty (it is then not bound).
inline scattering::multilayer_t multilayer(scattering::layer_t foreground, scattering::layer_t background) {
    return scattering::multilayer_t(
        std::make_unique<scattering::multilayer::multilayer_h<scattering::multilayer_t>>(std::move(foreground),
                                                                                          std::move(background)));
}

}  // namespace tavrel

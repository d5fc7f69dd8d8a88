// Data sets: N measured points, each with num_of_variables coordinates, an intensity and
// optionally an error, and a mask of the points that take part in fitting. The interface every
// data-set implementation follows, the in-memory implementation, the handle and its factory.
#pragma once

// Python's header goes first (through the entity base): it fixes feature macros that the
// standard headers read.
#include "tavrel/core/entities/constrained_entity_i.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "tavrel/core/data/array.hpp"
#include "tavrel/core/data/detail/working_arrays.hpp"
#include "tavrel/core/entities/base_record.hpp"
#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/array_records.hpp"

namespace tavrel::core {

namespace data {

template <class datastack_type>
class datastack_h;

// The working arrays (coordinates, intensities, errors) hold the points whose mask entry is
// true, in stored order; the initial arrays hold all N points. Every operation that changes the
// initial arrays or the mask rebuilds the working arrays. Getters hand out the stored arrays,
// which share their buffers with whoever holds a copy.
class abc_data_i : public entities::constrained_entity_i {
public:
    abc_data_i() = default;
    abc_data_i(const abc_data_i&) = default;

    abc_data_i* do_clone() const override = 0;

    // M rows x num_of_variables columns.
    virtual const array_t<double>& coordinates() const = 0;
    virtual const array_t<double>& intensities() const = 0;
    // Always M entries: derived from the intensities when the data set has no errors.
    virtual const array_t<double>& errors() const = 0;
    // N entries, true for a point in use.
    virtual const array_t<bool>& mask() const = 0;
    // N x num_of_variables values, row-major.
    virtual const array_t<double>& ini_coordinates() const = 0;
    virtual const array_t<double>& ini_intensities() const = 0;
    // N entries, or none.
    virtual const array_t<double>& ini_errors() const = 0;
    virtual void set_ini_intensities(const array_t<double>& intensities) = 0;
    virtual void set_ini_errors(const array_t<double>& errors) = 0;
    virtual void reset_arrays() = 0;
    virtual void set_mask(const array_t<bool>& mask) = 0;
    virtual void reset_mask() = 0;
    // Coordinates per point. Hides the entity's count of variables, which a data set has none of.
    virtual std::size_t num_of_variables() const = 0;
    // Number of working points M.
    virtual std::size_t size() const = 0;
    virtual const std::string& last_error() const = 0;

protected:
    // The record of every data set begins with these.
    void save_base_record(cereal::BinaryOutputArchive& archive) const {
        entities::save_base_record<abc_data_i>(archive, *this);
    }
    void load_base_record(cereal::BinaryInputArchive& archive) {
        entities::load_base_record<abc_data_i>(archive, *this);
    }
};

// The data set built from arrays in memory. Its last_error is always empty.
template <class data_type>
class data_h : public abc_data_i {
public:
    // The empty data set that a record is read into.
    data_h() = default;

    // Stores the arrays as given (shared, not copied) and derives the number of coordinates per
    // point from the sizes. An empty errors array means errors derived from the intensities.
    // Empty intensities make an empty data set when there are no coordinates either. The
    // rebuild's event reaches only this object's own handler: nothing is bound to it yet.
    data_h(array_t<double> coordinates, array_t<double> intensities, array_t<double> errors = array_t<double>())
        : m_ini_coordinates(std::move(coordinates)),
          m_ini_intensities(std::move(intensities)),
          m_ini_errors(std::move(errors)) {
        const std::size_t points = m_ini_intensities.size();
        if (points == 0) {
            tavrel_assert(m_ini_coordinates.size() == 0, detail::domain_size_message);
        } else {
            m_num_of_variables = m_ini_coordinates.size() / points;
            tavrel_assert(points * m_num_of_variables == m_ini_coordinates.size(), detail::domain_size_message);
        }
        tavrel_assert(m_ini_errors.size() == 0 || m_ini_errors.size() == points, detail::errors_size_message);
        if (points != 0) m_mask = array_t<bool>(points, true);
        reset_buffer_arrays();
    }

    // The constrained-entity part starts afresh but shares "Name" and "Notes"; every array is
    // shared with the source until either side replaces it.
    data_h(const data_h& other)
        : abc_data_i(other),
          m_ini_coordinates(other.m_ini_coordinates),
          m_ini_intensities(other.m_ini_intensities),
          m_ini_errors(other.m_ini_errors),
          m_num_of_variables(other.m_num_of_variables),
          m_coordinates(other.m_coordinates),
          m_intensities(other.m_intensities),
          m_errors(other.m_errors),
          m_mask(other.m_mask),
          m_last_error(other.m_last_error) {}
    data_h& operator=(const data_h&) = delete;

    data_h* do_clone() const override { return new data_h(*this); }

    const array_t<double>& coordinates() const override { return m_coordinates; }
    const array_t<double>& intensities() const override { return m_intensities; }
    const array_t<double>& errors() const override { return m_errors; }
    const array_t<bool>& mask() const override { return m_mask; }
    const array_t<double>& ini_coordinates() const override { return m_ini_coordinates; }
    const array_t<double>& ini_intensities() const override { return m_ini_intensities; }
    const array_t<double>& ini_errors() const override { return m_ini_errors; }

    void set_ini_intensities(const array_t<double>& intensities) override {
        tavrel_assert(intensities.size() == m_ini_intensities.size(), detail::size_mismatch_message);
        m_ini_intensities = intensities;
        reset_buffer_arrays();
    }

    // Compared with the errors held now: a data set without errors takes only an empty array.
    void set_ini_errors(const array_t<double>& errors) override {
        tavrel_assert(errors.size() == m_ini_errors.size(), detail::size_mismatch_message);
        m_ini_errors = errors;
        reset_buffer_arrays();
    }

    void reset_arrays() override { reset_buffer_arrays(); }

    void set_mask(const array_t<bool>& mask) override {
        tavrel_assert(mask.size() == m_ini_intensities.size(), detail::size_mismatch_message);
        m_mask = mask;
        reset_buffer_arrays();
    }

    // Fails on an empty data set: an all-true mask of no entries cannot be built.
    void reset_mask() override {
        m_mask = array_t<bool>(m_ini_intensities.size(), true);
        reset_buffer_arrays();
    }

    std::size_t num_of_variables() const override { return m_num_of_variables; }
    std::size_t size() const override { return m_intensities.size(); }
    const std::string& last_error() const override { return m_last_error; }

    // Interface version and base record, the three initial arrays, the mask and the number of
    // coordinates per point. The working arrays are derived and not written.
    void save(cereal::BinaryOutputArchive& archive, unsigned int /*version*/) const override {
        save_base_record(archive);
        save_double_array(archive, m_ini_coordinates);
        save_double_array(archive, m_ini_intensities);
        save_double_array(archive, m_ini_errors);
        save_bool_array(archive, m_mask);
        const std::uint64_t num_of_variables = m_num_of_variables;
        archive(num_of_variables);
    }

    // A record comes from outside: its arrays are installed only when their sizes describe one
    // data set, so that the rebuild never reads beyond them.
    void load(cereal::BinaryInputArchive& archive, unsigned int /*version*/) override {
        load_base_record(archive);
        array_t<double> ini_coordinates, ini_intensities, ini_errors;
        array_t<bool> mask;
        std::uint64_t num_of_variables = 0;
        load_double_array(archive, ini_coordinates);
        load_double_array(archive, ini_intensities);
        load_double_array(archive, ini_errors);
        load_bool_array(archive, mask);
        archive(num_of_variables);
        tavrel_assert(detail::sizes_agree(ini_coordinates.size(), ini_intensities.size(), ini_errors.size(),
                                          mask.size(), num_of_variables),
                      "Data set record is inconsistent: " + std::to_string(ini_intensities.size()) +
                          " intensities, " + std::to_string(mask.size()) + " mask entries, " +
                          std::to_string(ini_errors.size()) + " errors and " +
                          std::to_string(ini_coordinates.size()) + " coordinates for " +
                          std::to_string(num_of_variables) + " per point");
        m_ini_coordinates = ini_coordinates;
        m_ini_intensities = ini_intensities;
        m_ini_errors = ini_errors;
        m_mask = mask;
        m_num_of_variables = static_cast<std::size_t>(num_of_variables);
        reset_buffer_arrays();
    }

protected:
    // The state-changed event follows only a rebuild that keeps at least one point.
    void reset_buffer_arrays() {
        const std::size_t kept =
            detail::rebuild_working_arrays(m_ini_coordinates, m_ini_intensities, m_ini_errors, m_mask,
                                           m_num_of_variables, m_coordinates, m_intensities, m_errors);
        if (kept != 0) this->dispatch(entities::state_changed_event);
    }

    array_t<double> m_ini_coordinates;
    // Its size is N.
    array_t<double> m_ini_intensities;
    array_t<double> m_ini_errors;
    std::size_t m_num_of_variables = 0;
    array_t<double> m_coordinates;
    array_t<double> m_intensities;
    array_t<double> m_errors;
    array_t<bool> m_mask;
    std::string m_last_error;
};

}  // namespace data

class data_t : public constrained_entity_t<data::abc_data_i> {
    using entity_base = constrained_entity_t<data::abc_data_i>;

public:
    using interface_type = data::abc_data_i;

    data_t() = default;
    explicit data_t(std::unique_ptr<interface_type>&& impl) : entity_base(std::move(impl)) {}
    data_t(const data_t&) = default;
    data_t& operator=(const data_t&) = default;
    ~data_t() override = default;

    // Coordinates per point, not the entity's variables; 0 for an empty handle.
    std::size_t num_of_variables() const override { return m_impl ? m_impl->num_of_variables() : 0; }

    // Owning: a new handle over a copy of the implementation, wired like a new data set.
    data_t* clone() const override {
        check(detail::guard::clone);
        return new data_t(std::unique_ptr<interface_type>(m_impl->do_clone()));
    }
};

}  // namespace tavrel::core

namespace tavrel {

// An in-memory data set over the caller's arrays (shared, not copied), without errors; then
// "Name" and "Notes" are set, each a state change of the new data set.
inline core::data_t data(core::array_t<double> coordinates, core::array_t<double> intensities, std::string name,
                         std::string notes) {
    core::data_t handle(
        std::make_unique<core::data::data_h<core::data_t>>(std::move(coordinates), std::move(intensities)));
    handle.set_name(name);
    handle.set_notes(notes);
    return handle;
}

}  // namespace tavrel

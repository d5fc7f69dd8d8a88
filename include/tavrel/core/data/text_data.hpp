// Text-file data sets: data sets whose points come from a delimited text file. What to read is
// kept in nine settings on the data set itself, so that a user, a widget or a loaded session
// changes the data by changing a setting, and the data set then reads its file again.
#pragma once

// Python's header goes first (through the data set): it fixes feature macros that the standard
// headers read.
#include "tavrel/core/data/data.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "tavrel/core/data/array.hpp"
#include "tavrel/core/data/detail/text_reader.hpp"
#include "tavrel/core/data/detail/working_arrays.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/core/entities/setting.hpp"
#include "tavrel/serialization/archives.hpp"
#include "tavrel/serialization/array_records.hpp"
#include "tavrel/serialization/handle_records.hpp"

namespace tavrel::core::data {

namespace detail {

// Sets a flag for the length of a scope and gives it back its former value on every way out.
class flag_scope {
public:
    explicit flag_scope(bool& flag) noexcept : m_flag(flag), m_previous(flag) { m_flag = true; }
    flag_scope(const flag_scope&) = delete;
    flag_scope& operator=(const flag_scope&) = delete;
    ~flag_scope() { m_flag = m_previous; }

private:
    bool& m_flag;
    bool m_previous;
};

inline setting_t coord_scale_setting() {
    return setting_t(std::make_shared<entities::bound_setting_h<setting_t, double>>("Coord Scale", 1.0, 1e-12, 1e12,
                                                                                   std::string(), false));
}

}  // namespace detail

// The points are those of the last successful read; a failed read changes nothing but
// last_error (and, with raise_errors, raises). Every state change of the data set (a change of
// any of its settings, "Name" and "Notes" among them, or a rebuild that keeps points) makes it
// read its file again before anyone else hears of the change; set_mask and reset_mask do not.
template <class data_type>
class text_data_h : public abc_data_i {
public:
    // The empty data set that a record is read into: the factory's settings with an empty path,
    // no points, and load errors kept in last_error only (a session must load even when one of
    // its files has gone).
    text_data_h() : text_data_h(std::string(), " ", 0, "#", "0", 1, -1, -1, false) {}

    // Creates the settings (a value outside its bounds, or a path that is neither empty nor a
    // readable regular file, fails here whatever raise_errors says), then reads the file without
    // dispatching anything.
    text_data_h(std::string file_path, std::string delimiter, int skip_rows, std::string comments,
                std::string coord_columns, int intensity_column, int errors_column, int max_rows, bool raise_errors)
        : m_raise_errors(raise_errors) {
        // Created in this order, which decides which of several bad arguments is reported; they
        // are declared, walked and written in another.
        m_file_path = setting_t(std::make_shared<entities::file_path_setting_h<setting_t>>(
            "File Path", std::move(file_path), std::string(), false));
        m_delimiter = tavrel::setting<std::string>("Delimiter", std::move(delimiter), std::string(), false);
        m_comments = tavrel::setting<std::string>("Comments", std::move(comments), std::string(), false);
        m_coord_columns = tavrel::setting<std::string>("Coord Columns", std::move(coord_columns), std::string(), false);
        m_intensity_column = tavrel::bound_setting<int>("Intensity Column", intensity_column, 0, 100, std::string(), false);
        m_errors_column = tavrel::bound_setting<int>("Errors Column", errors_column, -1, 100, std::string(), false);
        m_skip_rows = tavrel::bound_setting<int>("Skip Rows", skip_rows, 0, 2147483647, std::string(), false);
        m_max_rows = tavrel::bound_setting<int>("Max Rows", max_rows, -1, 2147483647, std::string(), false);
        m_coord_scale = detail::coord_scale_setting();
        update_arrays();
    }

    // Shares the nine settings (a change through either copy makes both read again) and every
    // array; a copy is never in the middle of a read or of a mask change.
    text_data_h(const text_data_h& other)
        : abc_data_i(other),
          m_file_path(other.m_file_path),
          m_delimiter(other.m_delimiter),
          m_skip_rows(other.m_skip_rows),
          m_comments(other.m_comments),
          m_coord_columns(other.m_coord_columns),
          m_intensity_column(other.m_intensity_column),
          m_errors_column(other.m_errors_column),
          m_max_rows(other.m_max_rows),
          m_coord_scale(other.m_coord_scale),
          m_loaded(other.m_loaded),
          m_coordinates(other.m_coordinates),
          m_intensities(other.m_intensities),
          m_errors(other.m_errors),
          m_mask(other.m_mask),
          m_raise_errors(other.m_raise_errors),
          m_last_error(other.m_last_error) {}
    text_data_h& operator=(const text_data_h&) = delete;

    text_data_h* do_clone() const override { return new text_data_h(*this); }

    // Runs first among the listeners of the data set's state change. A failed read keeps the
    // observer uninformed (nothing it could show has changed); the listeners bound later (the
    // stacks holding the data set) are called either way unless the read raised.
    void on_state_changed() override {
        // One notification is suppressed, the one that set_mask or reset_mask dispatches, which
        // reaches this handler first: a setting changed by a later listener still reads again.
        if (m_suppress_reload) {
            m_suppress_reload = false;
            return;
        }
        update_arrays();
        if (!m_last_error.empty() && !m_raise_errors) return;
        abc_data_i::on_state_changed();
    }

    // "Name" and "Notes" after the children's settings, then the nine in the order of the table
    // they are written in.
    void iterate_settings(std::function<void(setting_t&)> visitor, int depth) override {
        abc_data_i::iterate_settings(visitor, depth);
        visitor(m_file_path);
        visitor(m_delimiter);
        visitor(m_skip_rows);
        visitor(m_comments);
        visitor(m_coord_columns);
        visitor(m_intensity_column);
        visitor(m_errors_column);
        visitor(m_max_rows);
        visitor(m_coord_scale);
    }

    const array_t<double>& coordinates() const override { return m_coordinates; }
    const array_t<double>& intensities() const override { return m_intensities; }
    const array_t<double>& errors() const override { return m_errors; }
    const array_t<bool>& mask() const override { return m_mask; }
    const array_t<double>& ini_coordinates() const override { return m_loaded.ini_coordinates; }
    const array_t<double>& ini_intensities() const override { return m_loaded.ini_intensities; }
    const array_t<double>& ini_errors() const override { return m_loaded.ini_errors; }

    // The rebuild's state change reads the file again, which replaces these intensities unless
    // the read fails.
    void set_ini_intensities(const array_t<double>& intensities) override {
        tavrel_assert(intensities.size() == m_loaded.ini_intensities.size(), detail::size_mismatch_message);
        m_loaded.ini_intensities = intensities;
        rebuild();
    }

    void set_ini_errors(const array_t<double>& errors) override {
        tavrel_assert(errors.size() == m_loaded.ini_errors.size(), detail::size_mismatch_message);
        m_loaded.ini_errors = errors;
        rebuild();
    }

    void reset_arrays() override { rebuild(); }

    void set_mask(const array_t<bool>& mask) override {
        tavrel_assert(mask.size() == m_loaded.ini_intensities.size(), detail::size_mismatch_message);
        const detail::flag_scope suppressed(m_suppress_reload);
        m_mask = mask;
        rebuild();
    }

    // Fails on a data set without points: an all-true mask of no entries cannot be built.
    void reset_mask() override {
        array_t<bool> mask(m_loaded.ini_intensities.size(), true);
        const detail::flag_scope suppressed(m_suppress_reload);
        m_mask = mask;
        rebuild();
    }

    std::size_t num_of_variables() const override { return m_loaded.num_of_variables; }
    std::size_t size() const override { return m_intensities.size(); }
    const std::string& last_error() const override { return m_last_error; }

    // Reads the file now, under the settings as they stand. On success the points, the number of
    // coordinates per point, an all-true mask and the working arrays are replaced together and
    // last_error is emptied; on failure only last_error changes, and with raise_errors the
    // failure is raised as it came. Dispatches nothing. A read asked for while one runs does
    // nothing.
    void update_arrays() {
        if (m_loading) return;
        const detail::flag_scope loading(m_loading);
        try {
            install(detail::read_text_data(read_options()));
            m_last_error.clear();
        } catch (const std::exception& failure) {
            m_last_error = failure.what();
            if (m_raise_errors) throw;
        } catch (...) {
            m_last_error = "Unknown error while loading text data.";
            if (m_raise_errors) tavrel_throw(m_last_error);
        }
    }

    // Interface version and base record, the nine settings in table order, the mask and the
    // number of coordinates per point; the points are the file's and are not written. "Coord
    // Scale" is always written, so this type is registered under a class version other than 0.
    void save(cereal::BinaryOutputArchive& archive, unsigned int /*version*/) const override {
        save_base_record(archive);
        save_setting_handle(archive, m_file_path);
        save_setting_handle(archive, m_delimiter);
        save_setting_handle(archive, m_skip_rows);
        save_setting_handle(archive, m_comments);
        save_setting_handle(archive, m_coord_columns);
        save_setting_handle(archive, m_intensity_column);
        save_setting_handle(archive, m_errors_column);
        save_setting_handle(archive, m_max_rows);
        save_setting_handle(archive, m_coord_scale);
        save_bool_array(archive, m_mask);
        const std::uint64_t num_of_variables = m_loaded.num_of_variables;
        archive(num_of_variables);
    }

    // Records of version 0 came before "Coord Scale" and get the factory's. The file is read
    // again at the end; when that fails, the stored mask and number of coordinates stay while
    // the data set holds no points.
    void load(cereal::BinaryInputArchive& archive, unsigned int version) override {
        load_base_record(archive);
        load_setting_handle(archive, m_file_path);
        load_setting_handle(archive, m_delimiter);
        load_setting_handle(archive, m_skip_rows);
        load_setting_handle(archive, m_comments);
        load_setting_handle(archive, m_coord_columns);
        load_setting_handle(archive, m_intensity_column);
        load_setting_handle(archive, m_errors_column);
        load_setting_handle(archive, m_max_rows);
        if (version != 0)
            load_setting_handle(archive, m_coord_scale);
        else
            m_coord_scale = detail::coord_scale_setting();
        array_t<bool> mask;
        load_bool_array(archive, mask);
        std::uint64_t num_of_variables = 0;
        archive(num_of_variables);
        // Everything that walks the settings reaches into them.
        iterate_settings(
            [](setting_t& setting) {
                tavrel_assert(entities::implementation_access::get(setting) != nullptr, empty_setting_message);
            },
            0);
        m_mask = mask;
        m_loaded.num_of_variables = static_cast<std::size_t>(num_of_variables);
        update_arrays();
    }

private:
    static constexpr const char* empty_setting_message = "Text file data record holds an empty setting";

    // The points as last read from the file (or as set_ini_intensities and set_ini_errors
    // replaced them since).
    struct loaded_arrays_t {
        array_t<double> ini_coordinates;
        // Its size is N.
        array_t<double> ini_intensities;
        array_t<double> ini_errors;
        std::size_t num_of_variables = 0;
    };

    // The settings at the time of the call. Without a path nothing else is looked at: the
    // reader's first check refuses the empty path.
    detail::text_read_options read_options() const {
        detail::text_read_options options;
        options.file_path = m_file_path.get<std::string>();
        if (options.file_path.empty()) return options;
        options.delimiter = m_delimiter.get<std::string>();
        options.skip_rows = m_skip_rows.get<int>();
        options.comments = m_comments.get<std::string>();
        options.intensity_column = m_intensity_column.get<int>();
        options.errors_column = m_errors_column.get<int>();
        options.max_rows = m_max_rows.get<int>();
        options.coord_columns = m_coord_columns.get<std::string>();
        options.coord_scale = m_coord_scale.get<double>();
        return options;
    }

    // Everything that can fail (the mask, the working arrays) is built before the first field
    // changes, so that a failure leaves the data set as it was.
    void install(detail::text_read_result&& result) {
        array_t<bool> mask(result.intensities.size(), true);
        array_t<double> coordinates, intensities, errors;
        detail::rebuild_working_arrays(result.coordinates, result.intensities, result.errors, mask,
                                       result.num_of_variables, coordinates, intensities, errors);
        m_loaded.ini_coordinates = std::move(result.coordinates);
        m_loaded.ini_intensities = std::move(result.intensities);
        m_loaded.ini_errors = std::move(result.errors);
        m_loaded.num_of_variables = result.num_of_variables;
        m_mask = std::move(mask);
        m_coordinates = std::move(coordinates);
        m_intensities = std::move(intensities);
        m_errors = std::move(errors);
    }

    // Dispatches the state change when at least one point is kept. A mask that
    // does not cover the points is the one a record brought while its file could not be read
    // (there are no points then): it keeps no point and nothing is read through it.
    void rebuild() {
        std::size_t kept = 0;
        if (m_mask.size() != m_loaded.ini_intensities.size()) {
            m_coordinates = array_t<double>();
            m_intensities = array_t<double>();
            m_errors = array_t<double>();
        } else {
            kept = detail::rebuild_working_arrays(m_loaded.ini_coordinates, m_loaded.ini_intensities,
                                                  m_loaded.ini_errors, m_mask, m_loaded.num_of_variables,
                                                  m_coordinates, m_intensities, m_errors);
        }
        if (kept != 0) this->dispatch(entities::state_changed_event);
    }

    setting_t m_file_path;
    setting_t m_delimiter;
    setting_t m_skip_rows;
    setting_t m_comments;
    setting_t m_coord_columns;
    setting_t m_intensity_column;
    setting_t m_errors_column;
    setting_t m_max_rows;
    setting_t m_coord_scale;
    loaded_arrays_t m_loaded;
    array_t<double> m_coordinates;
    array_t<double> m_intensities;
    array_t<double> m_errors;
    array_t<bool> m_mask;
    bool m_loading = false;
    bool m_suppress_reload = false;
    bool m_raise_errors = false;
    std::string m_last_error;
};

}  // namespace tavrel::core::data

namespace tavrel {

// A data set that reads the delimited text file; then "Name" and "Notes" are set, and each of
// these state changes reads the file again. A path that is neither empty nor a readable regular
// file, or a setting value outside its bounds, fails whatever raise_errors says; read errors
// fail only with raise_errors, and are otherwise kept in last_error().
inline core::data_t text_file_data(std::string file_path, std::string delimiter, int skiprows, std::string comments,
                                   std::string coord_columns, int intensity_column, int errors_column, int max_rows,
                                   std::string name, std::string notes, bool raise_errors) {
    core::data_t handle(std::make_unique<core::data::text_data_h<core::data_t>>(
        std::move(file_path), std::move(delimiter), skiprows, std::move(comments), std::move(coord_columns),
        intensity_column, errors_column, max_rows, raise_errors));
    handle.set_name(name);
    handle.set_notes(notes);
    return handle;
}

// Blank-separated columns, "#" comments, the coordinate in column 0, the intensity in column 1,
// errors derived from the intensities.
inline core::data_t text_file_data(std::string file_path, std::string name, std::string notes, bool raise_errors) {
    return text_file_data(std::move(file_path), " ", 0, "#", "0", 1, -1, -1, std::move(name), std::move(notes),
                          raise_errors);
}

}  // namespace tavrel

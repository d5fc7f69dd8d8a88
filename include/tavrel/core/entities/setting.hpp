// Typed settings: the labelled configuration values that every object carries (a data set's file
// path and delimiter, the "Name" and "Notes" of a constrained entity). A setting dispatches
// events like any implementation, but it is not an entity: no parameters, children or
// constraints.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "tavrel/core/entities/detail/resolved_path.hpp"
#include "tavrel/core/entities/errors.hpp"
#include "tavrel/core/entities/eventdispatchert.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/serialization/archives.hpp"

namespace tavrel {

namespace core {
class setting_t;
}

// The record of a setting handle: the handle type's class version (once per archive), then the
// polymorphic record of its implementation. Loading binds nothing: the caller decides.
void save_setting_handle(cereal::BinaryOutputArchive& archive, const core::setting_t& setting);
void load_setting_handle(cereal::BinaryInputArchive& archive, core::setting_t& setting);

}  // namespace tavrel

namespace tavrel::core {

namespace entities {

// Alternatives in this order; no setting stores a boolean: it is only the empty value of
// get_boundaries.
using setting_value_t = std::variant<bool, int, double, std::string>;

template <class T>
std::string to_string(const T& value) {
    return std::to_string(value);
}

// A specialisation, not an overload: the string form is also reached as to_string<std::string>.
template <>
inline std::string to_string<std::string>(const std::string& value) {
    return value;
}

template <class setting_type>
class abc_setting_i : public event_dispatcher_i {
public:
    using value_t = setting_value_t;
    using options_t = std::vector<value_t>;

    virtual void set(const value_t& value, bool silent) = 0;
    virtual value_t get() const = 0;
    virtual bool is_readonly() const = 0;
    virtual std::string units() const = 0;
    virtual std::string label() const = 0;
    virtual std::pair<value_t, value_t> get_boundaries() const = 0;
    virtual options_t get_options() const = 0;
    virtual void save(cereal::BinaryOutputArchive& archive, unsigned int version) const = 0;
    virtual void load(cereal::BinaryInputArchive& archive, unsigned int version) = 0;
    // On false the message holds the reason; on true it is emptied.
    virtual bool check_value(const value_t& value, std::string& message) const = 0;
};

namespace detail {
// Reads and writes the fields of a setting record; defined with the archives it needs.
template <class setting_kind>
struct setting_record;
}  // namespace detail

template <class setting_type, class T>
class setting_h : public abc_setting_i<setting_type> {
    static_assert(std::is_same_v<T, int> || std::is_same_v<T, double> || std::is_same_v<T, std::string>,
                  "a setting stores an int, a double or a std::string");

public:
    using value_t = typename abc_setting_i<setting_type>::value_t;
    using options_t = typename abc_setting_i<setting_type>::options_t;

    // The registry's factory makes empty settings that a record then fills.
    setting_h() = default;

    setting_h(std::string label, T value, std::string units, bool readonly)
        : m_label(std::move(label)), m_value(std::move(value)), m_units(std::move(units)), m_readonly(readonly) {}

    // A copy starts like a new object: fresh events, and neither the source nor the follow
    // binding of the setting it was made from.
    setting_h(const setting_h& other)
        : abc_setting_i<setting_type>(other),
          m_label(other.m_label),
          m_value(other.m_value),
          m_units(other.m_units),
          m_readonly(other.m_readonly) {}
    setting_h& operator=(const setting_h&) = delete;

    setting_h* do_clone() const override { return new setting_h(*this); }

    // Every kind sets the same way; only its check differs. No comparison with the old value:
    // setting the same value again dispatches again.
    void set(const value_t& value, bool silent) override {
        if (this->is_readonly()) tavrel_throw("Attempt to set value of a readonly setting.");
        std::string message;
        const bool accepted = this->check_value(value, message);
        tavrel_assert(accepted, message);
        m_value = std::get<T>(value);
        if (!silent) this->dispatch(value_changed_event);
    }

    value_t get() const override { return value_t(std::in_place_type<T>, m_value); }
    bool is_readonly() const override { return m_readonly; }
    std::string units() const override { return m_units; }
    std::string label() const override { return m_label; }
    std::pair<value_t, value_t> get_boundaries() const override { return {value_t(), value_t()}; }
    options_t get_options() const override { return {}; }

    void save(cereal::BinaryOutputArchive& archive, unsigned int) const override {
        detail::setting_record<setting_h>::save_fields(archive, *this);
    }

    // Writes the fields as they stand: no check, no event, a read-only setting is overwritten.
    void load(cereal::BinaryInputArchive& archive, unsigned int) override {
        detail::setting_record<setting_h>::load_fields(archive, *this);
        follow_source();
    }

    bool check_value(const value_t&, std::string& message) const override {
        message.clear();
        return true;
    }

protected:
    template <class>
    friend struct detail::setting_record;

    // After a load with a source, a state change of the source copies its value into this
    // setting (not silent, so it is checked and dispatches value-changed). The handler keeps
    // only a plain pointer to this object: it owns the connection, which is cut before the
    // object goes, and a strong reference would keep the object alive through the source's
    // signal for ever. The copy of the source handle keeps the source alive while bound.
    void follow_source() {
        if (implementation_access::get(m_source) == nullptr) return;
        setting_type source = m_source;
        m_source_connection = m_source.bind(
            state_changed_event, [this, source] { this->set(implementation_access::get(source)->get(), false); });
    }

    std::string m_label;
    T m_value{};
    std::string m_units;
    bool m_readonly = false;
    setting_type m_source;
    // Declared last, so destroyed first: the binding ends before anything it reaches.
    boost::signals2::scoped_connection m_source_connection;
};

template <class setting_type, class T>
class bound_setting_h : public setting_h<setting_type, T> {
    static_assert(std::is_same_v<T, int> || std::is_same_v<T, double>, "bounds are int or double");

public:
    using value_t = typename setting_h<setting_type, T>::value_t;

    bound_setting_h() = default;

    bound_setting_h(std::string&& label, T&& value, T&& min, T&& max, std::string&& units, bool readonly)
        : setting_h<setting_type, T>(std::move(label), value, std::move(units), readonly), m_min(min), m_max(max) {
        if (m_min > m_max) tavrel_throw("Setting " + this->m_label + ": Wrong boundaries min > max");
        if (m_min > this->m_value || this->m_value > m_max)
            tavrel_throw("Setting " + this->m_label + ": Initial value is out of boundaries");
    }

    bound_setting_h(const bound_setting_h&) = default;
    bound_setting_h& operator=(const bound_setting_h&) = delete;

    bound_setting_h* do_clone() const override { return new bound_setting_h(*this); }

    std::pair<value_t, value_t> get_boundaries() const override {
        return {value_t(std::in_place_type<T>, m_min), value_t(std::in_place_type<T>, m_max)};
    }

    void save(cereal::BinaryOutputArchive& archive, unsigned int) const override {
        detail::setting_record<bound_setting_h>::save_fields(archive, *this);
    }

    // A loaded value is kept even when it lies outside the loaded bounds.
    void load(cereal::BinaryInputArchive& archive, unsigned int) override {
        detail::setting_record<bound_setting_h>::load_fields(archive, *this);
        this->follow_source();
    }

    // Both bounds inclusive; a NaN fails neither comparison and passes.
    bool check_value(const value_t& value, std::string& message) const override {
        const T& candidate = std::get<T>(value);
        if (m_min > candidate || candidate > m_max) {
            message = "value " + to_string(candidate) + " is out of boundaries";
            return false;
        }
        message.clear();
        return true;
    }

protected:
    template <class>
    friend struct detail::setting_record;

    T m_min{};
    T m_max{};
};

template <class setting_type>
class file_path_setting_h : public setting_h<setting_type, std::string> {
public:
    using value_t = typename setting_h<setting_type, std::string>::value_t;

    file_path_setting_h() = default;

    file_path_setting_h(std::string label, std::string path, std::string units, bool readonly)
        : setting_h<setting_type, std::string>(std::move(label), std::move(path), std::move(units), readonly) {
        if (!this->m_value.empty()) {
            std::string message;
            const bool accepted = check_file_path(this->m_value, message);
            tavrel_assert(accepted, message);
        }
    }

    file_path_setting_h(const file_path_setting_h&) = default;
    file_path_setting_h& operator=(const file_path_setting_h&) = delete;

    file_path_setting_h* do_clone() const override { return new file_path_setting_h(*this); }

    bool check_value(const value_t& value, std::string& message) const override {
        return check_file_path(std::get<std::string>(value), message);
    }

    // An empty path passes. A relative path is taken against the current directory, and the
    // messages show the resolved path. Status errors other than a missing file (a denied
    // directory) propagate as the file-system error.
    static bool check_file_path(const std::string& path, std::string& message) {
        message.clear();
        if (path.empty()) return true;
        const std::filesystem::path resolved = detail::resolved_path(path);
        if (!std::filesystem::exists(resolved)) {
            message = "File does not exist: " + resolved.string();
            return false;
        }
        if (!std::filesystem::is_regular_file(resolved)) {
            message = "Path is not a regular file: " + resolved.string();
            return false;
        }
        std::ifstream file(resolved);
        if (!file.is_open()) {
            message = "Could not open file: " + resolved.string();
            return false;
        }
        return true;
    }
};

}  // namespace entities

namespace detail {

// The empty-implementation error of the setting handle's own operations names this header, and
// fixed lines, as the handle base's operations do.
inline constexpr const char* setting_header = "tavrel/core/entities/setting.hpp";

namespace setting_guard {
inline constexpr guarded_operation get{"get", 294, setting_header};
inline constexpr guarded_operation set_string{"set_string", 299, setting_header};
}  // namespace setting_guard

}  // namespace detail

class setting_t : public event_dispatcher_t<entities::abc_setting_i<setting_t>, std::shared_ptr> {
public:
    using interface_type = entities::abc_setting_i<setting_t>;
    using value_t = entities::setting_value_t;

    setting_t() = default;
    explicit setting_t(const std::shared_ptr<interface_type>& impl)
        : event_dispatcher_t<interface_type, std::shared_ptr>(impl) {}

    // Owning: a new heap handle over a copy of the implementation, with its own value.
    setting_t* clone() const override {
        check(core::detail::guard::clone);
        std::unique_ptr<interface_type> copy(static_cast<interface_type*>(m_impl->do_clone()));
        return new setting_t(std::shared_ptr<interface_type>(std::move(copy)));
    }

    // Throws the standard bad-variant-access error when the setting holds another kind.
    template <class T>
    T get() const {
        check(detail::setting_guard::get);
        return std::get<T>(m_impl->get());
    }

    void set_string(const std::string& value, bool silent) {
        check(detail::setting_guard::set_string);
        m_impl->set(value_t(std::in_place_type<std::string>, value), silent);
    }
};

}  // namespace tavrel::core

namespace tavrel {

template <class T>
core::setting_t setting(std::string label, T value, std::string units, bool readonly) {
    return core::setting_t(std::make_shared<core::entities::setting_h<core::setting_t, T>>(
        std::move(label), std::move(value), std::move(units), readonly));
}

template <class T>
core::setting_t bound_setting(std::string label, T value, T min, T max, std::string units, bool readonly) {
    return core::setting_t(std::make_shared<core::entities::bound_setting_h<core::setting_t, T>>(
        std::move(label), std::move(value), std::move(min), std::move(max), std::move(units), readonly));
}

}  // namespace tavrel

// The record needs the kinds complete.
#include "tavrel/core/entities/detail/setting_record.hpp"

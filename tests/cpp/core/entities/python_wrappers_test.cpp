// The framework's wrapper types as other extension modules use them: heap handles handed over
// through the native tables, then used from Python.
#include "tavrel/core/entities/constrained_entity_i.hpp"

#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "entity_tree.hpp"
#include "support/embedded_interpreter.hpp"
#include "tavrel/core/data/array.hpp"
#include "tavrel/core/entities/entityt.hpp"
#include "tavrel/core/entities/parameter.hpp"
#include "tavrel/core/entities/setting.hpp"
#include "tavrel/core/functor/functor.hpp"
#include "tavrel/python/wrapper_object.hpp"

namespace {

using tavrel::core::array_t;
using tavrel::core::parameter_t;
using tavrel::core::setting_t;
using tavrel::core::variable_t;
using tavrel_test::python_namespace;
using tavrel_test::group_i;
using tavrel_test::group_t;
using tavrel_test::impl_of;
using tavrel_test::make_group;
namespace entities = tavrel::core::entities;

// The tables as the framework's modules publish them.
template <class Handle>
using entity_table = tavrel::python::handle_table<Handle>;
// The table is reached through an untyped pointer, so the order and signatures of these fields
// must match what the module publishes; the compiler cannot check it.
template <class T>
struct array_table {
    // Installs another array in an existing wrapper, which takes it over, and returns a new
    // reference that the caller releases.
    PyObject* (*set_ptr)(PyObject*, array_t<T>*);
    // The array returned still belongs to the wrapper and must not be deleted by the caller.
    array_t<T>* (*get_ptr)(PyObject*);
    // Makes a new wrapper that takes ownership of the heap array.
    PyObject* (*from_ptr)(array_t<T>*);
};

// Imports the module, fetches the type by name and asks it for its native table. Any step that
// fails gives null, which callers must check. The final cast is unchecked, so Table has to be the
// layout that belongs to the named type.
template <class Table>
Table* table_of(const char* module_name, const char* type_name) {
    PyObject* module = PyImport_ImportModule(module_name);
    if (module == nullptr) {
        // Printing also clears the error, so a failed import shows its reason in the output and
        // leaves nothing set.
        PyErr_Print();
        return nullptr;
    }
    PyObject* type = PyObject_GetAttrString(module, type_name);
    Py_DECREF(module);
    // The attribute could be missing or be something other than a type, and the cast to
    // PyTypeObject is valid only for a type.
    void* table = type != nullptr && PyType_Check(type)
                      ? tavrel::python::native_table_of(reinterpret_cast<PyTypeObject*>(type))
                      : nullptr;
    Py_XDECREF(type);
    return static_cast<Table*>(table);
}

// A setting implementation that counts its destruction.
class counted_setting_h : public entities::bound_setting_h<setting_t, int> {
public:
    // Starts at 5 and accepts 0 to 100 with both ends included: the tests see 101 refused and 100
    // taken. The read-only flag is the one thing that varies between tests.
    counted_setting_h(int& destroyed, bool readonly)
        : entities::bound_setting_h<setting_t, int>("Max Rows", 5, 0, 100, "rows", std::move(readonly)),
          m_destroyed(destroyed) {}
    ~counted_setting_h() override { ++m_destroyed; }

private:
    int& m_destroyed;
};

// A parameter that simply holds a number, enough for a wrapper to read. Its limits of 0 and 1 are
// only reported.
class fixed_parameter_h : public entities::abc_parameter_i<parameter_t> {
public:
    explicit fixed_parameter_h(double value) : m_value(value) {}
    fixed_parameter_h* do_clone() const override { return new fixed_parameter_h(*this); }
    void save(cereal::BinaryOutputArchive&, unsigned int) const override {}
    void load(cereal::BinaryInputArchive&, unsigned int) override {}
    double value() const override { return m_value; }
    // Stores the value as given: it ignores both flags, does not compare with the limits and
    // dispatches no event.
    void set_value(double value, bool, bool) override { m_value = value; }
    void set_error(double) override {}
    bool is_fixed() const override { return false; }
    double min_value(bool) const override { return 0.0; }
    double max_value(bool) const override { return 1.0; }
    bool is_independent() const override { return true; }

private:
    double m_value;
};

class PythonWrappers : public testing::Test {
protected:
    void SetUp() override {
        settings = table_of<entity_table<setting_t>>("tavrel.core.entities", "setting_obj");
        parameters = table_of<entity_table<parameter_t>>("tavrel.core.entities", "parameter_obj");
        // A fatal failure during setup makes the test framework skip the test body, so the tests
        // use both tables without checking them again.
        ASSERT_NE(settings, nullptr);
        ASSERT_NE(parameters, nullptr);
    }
    // Also catches a type name that a module lacks, since table_of returns null then but leaves
    // the attribute error set.
    void TearDown() override { EXPECT_EQ(PyErr_Occurred(), nullptr) << "a Python error was left set"; }

    entity_table<setting_t>* settings = nullptr;
    entity_table<parameter_t>* parameters = nullptr;
    python_namespace python;
};

TEST_F(PythonWrappers, SettingShowsItselfAndSetsItsValueNotSilently) {
    setting_t name = tavrel::setting<std::string>("File Path", "a.txt", "", false);
    int value_changes = 0;
    auto connection = name.bind(entities::value_changed_event, [&] { ++value_changes; });
    // The wrapper gets a heap copy of the handle. Both handles share one implementation, which is
    // why an assignment in Python can be read back through `name` and reaches the callback bound
    // to it.
    python.set("setting", settings->from_ptr(new setting_t(name)));
    python.run(R"(
assert (setting.label, setting.units, setting.value) == ('File Path', '', 'a.txt')
assert repr(setting) == "<tavrel.core.entities.setting_obj label='File Path' value='a.txt' units=''>", repr(setting)
setting.value = 'b.txt'
)");
    EXPECT_EQ(name.get<std::string>(), "b.txt");
    // One assignment gives exactly one event, which also shows that the wrapper does not set the
    // value silently.
    EXPECT_EQ(value_changes, 1);
}

// Each refusal leaves the value as it was and dispatches nothing.
TEST_F(PythonWrappers, SettingRefusesWhatItsKindOrChecksRefuse) {
    int destroyed = 0;
    setting_t rows(std::make_shared<counted_setting_h>(destroyed, false));
    setting_t fixed(std::make_shared<counted_setting_h>(destroyed, true));
    setting_t scale = tavrel::setting<double>("Coord Scale", 1.0, "", false);
    int value_changes = 0;
    // Bound to `rows` alone, so changes of the other two settings are not counted.
    auto connection = rows.bind(entities::value_changed_event, [&] { ++value_changes; });
    python.set("rows", settings->from_ptr(new setting_t(rows)));
    python.set("fixed", settings->from_ptr(new setting_t(fixed)));
    python.set("scale", settings->from_ptr(new setting_t(scale)));
    // Each change is wrapped in a lambda so that it runs inside the try block. True is refused
    // separately because bool is a subclass of int in Python, and 2**40 because it does not fit a
    // 32-bit int. At the end, 100 is accepted as the upper limit, and the int 2 is taken by the
    // float setting and read back as 2.0.
    python.run(R"(
def refused(error, message, change):
    try:
        change()
    except error as raised:
        assert message is None or str(raised) == message, str(raised)
    else:
        raise AssertionError('accepted')

def assign(target, value):
    return lambda: setattr(target, 'value', value)

refused(RuntimeError, 'value 101 is out of boundaries', assign(rows, 101))
refused(TypeError, "setting 'Max Rows' takes an int, not float", assign(rows, 7.0))
refused(TypeError, "setting 'Max Rows' takes an int, not bool", assign(rows, True))
refused(OverflowError, 'value too large to convert to int', assign(rows, 2**40))
refused(RuntimeError, 'Attempt to set value of a readonly setting.', assign(fixed, 6))
refused(TypeError, "setting 'Coord Scale' takes a float, not str", assign(scale, '2'))
refused(NotImplementedError, '__del__', lambda: delattr(rows, 'value'))
assert rows.value == 5 and fixed.value == 5 and scale.value == 1.0
rows.value = 100
scale.value = 2
assert (rows.value, scale.value) == (100, 2.0)
assert type(scale.value) is float
)");
    // The refused assignments to `rows` add nothing; the single event comes from the accepted
    // value 100.
    EXPECT_EQ(value_changes, 1);
    EXPECT_EQ(rows.get<int>(), 100);
    EXPECT_EQ(scale.get<double>(), 2.0);
}

// A user who sets a setting of an entity changes the entity: it is told through its binding to
// its settings. A failing observer on the way reaches the user as the observer's own error.
TEST_F(PythonWrappers, SettingAValueTellsTheEntityThatOwnsIt) {
    group_t named = make_group();
    group_i* const impl = &impl_of(named);
    int state_changes = 0;
    auto connection = named.bind(entities::state_changed_event, [&] { ++state_changes; });
    std::vector<setting_t> own;
    // Copies the handles out of the iteration. The copies share their implementations with the
    // entity, so a change made through them is a change of the entity's own settings.
    named.iterate_settings([&](setting_t& setting) { own.push_back(setting); }, 0);
    // Fatal, because the lines below index both elements.
    ASSERT_EQ(own.size(), 2u);
    python.set("name", settings->from_ptr(new setting_t(own[0])));
    python.set("notes", settings->from_ptr(new setting_t(own[1])));
    python.run(R"(
assert (name.label, notes.label) == ('Name', 'Notes')
name.value = 'sample'
class Refusing:
    def on_state_changed(self):
        raise KeyError('not now')
refusing = Refusing()
)");
    EXPECT_EQ(named.name(), "sample");
    // The change of one setting's value arrives at the entity as one state event of its own.
    EXPECT_EQ(state_changes, 1);

    // Bound only after the first assignment, so that the name change above could succeed.
    impl->bind_python_object(python["refusing"]);
    // The dispatch throws a system error while the KeyError is still set. Python must receive the
    // KeyError with its original argument, not an error made from the C++ message.
    python.run(R"(
try:
    notes.value = 'text'
except KeyError as error:
    assert error.args == ('not now',)
else:
    raise AssertionError('no error')
)");
    // The text was stored before the observer was told, so it stays although the assignment
    // raised.
    EXPECT_EQ(named.notes(), "text");
    impl->unbind_python_object();
}

// The wrapper owns exactly the handle it was given and deletes it once, with itself or when
// another one is installed; the implementation goes with its last handle.
TEST_F(PythonWrappers, WrapperOwnsOneHandle) {
    int destroyed = 0;
    python.set("first", settings->from_ptr(new setting_t(std::make_shared<counted_setting_h>(destroyed, false))));
    // Installing the second handle deletes the first, which was the only one to its
    // implementation: the count goes from 0 to 1.
    PyObject* result = settings->set_ptr(python["first"], new setting_t(std::make_shared<counted_setting_h>(destroyed, false)));
    // Success is reported as a new reference to None, which is released on the next line.
    ASSERT_EQ(result, Py_None);
    Py_DECREF(result);
    EXPECT_EQ(destroyed, 1);
    // The wrapper stays usable after the exchange and reads from the implementation just
    // installed.
    EXPECT_EQ(python.integer("first.value"), 5);

    setting_t shared(std::make_shared<counted_setting_h>(destroyed, false));
    // The third implementation now has two handles, one in the wrapper and one in `shared`.
    python.set("second", settings->from_ptr(new setting_t(shared)));
    // The first wrapper takes its implementation with it, making the count 2. The second deletes
    // only its own handle, since `shared` still holds the implementation.
    python.run("del first, second");
    EXPECT_EQ(destroyed, 2);
    // Assigning an empty handle drops the last one to the third implementation, so the count
    // reaches 3.
    shared = setting_t();
    EXPECT_EQ(destroyed, 3);
}

TEST_F(PythonWrappers, ParameterShowsItsValue) {
    // 0.25 is exact in binary, so both the comparison and the printed form can be checked without
    // a tolerance.
    parameter_t parameter(std::make_unique<fixed_parameter_h>(0.25));
    python.set("parameter", parameters->from_ptr(new parameter_t(parameter)));
    python.run(R"(
assert parameter.value == 0.25
assert repr(parameter) == '<tavrel.core.entities.parameter_obj value=0.25>', repr(parameter)
)");
}

TEST_F(PythonWrappers, FunctorAndVariableWrappersTakeTheirHandles) {
    auto* booleans = table_of<entity_table<tavrel::core::functor_t<bool>>>("tavrel.core.entities", "bool_functor_obj");
    auto* reals = table_of<entity_table<tavrel::core::functor_t<double>>>("tavrel.core.entities", "functor_obj");
    auto* complexes =
        table_of<entity_table<tavrel::core::functor_t<std::complex<double>>>>("tavrel.core.entities", "cplx_functor_obj");
    auto* variables = table_of<entity_table<variable_t>>("tavrel.core.entities", "variable_obj");
    ASSERT_TRUE(booleans && reals && complexes && variables);
    // The functors are made empty and are not evaluated. What is tested is that each table creates
    // its own wrapper type and that the wrappers can be deleted, with or without something in the
    // handle.
    python.set("a", booleans->from_ptr(new tavrel::core::functor_t<bool>()));
    python.set("b", reals->from_ptr(new tavrel::core::functor_t<double>()));
    python.set("c", complexes->from_ptr(new tavrel::core::functor_t<std::complex<double>>()));
    python.set("d", variables->from_ptr(new variable_t("x", 1.0)));
    python.run(R"(
assert [type(o).__name__ for o in (a, b, c, d)] == ['bool_functor_obj', 'functor_obj', 'cplx_functor_obj', 'variable_obj']
del a, b, c, d
)");
}

class PythonArrays : public PythonWrappers {
protected:
    void SetUp() override {
        // The base setup runs first, since the tables and the namespace it prepares are used by
        // these tests too.
        PythonWrappers::SetUp();
        reals = table_of<array_table<double>>("tavrel.core.array", "double_array_obj");
        masks = table_of<array_table<bool>>("tavrel.core.array", "mask_array_obj");
        complexes = table_of<array_table<std::complex<double>>>("tavrel.core.array", "cplx_array_obj");
        ASSERT_TRUE(reals && masks && complexes);
        python.run("import numpy as np");
    }

    // Element i holds the value i, so a view with a wrong order, shape or length shows at once:
    // size 4 gives 0, 1, 2, 3.
    static array_t<double> counting(std::size_t size) {
        array_t<double> array(size);
        for (std::size_t i = 0; i < size; ++i) array.at(i) = static_cast<double>(i);
        return array;
    }

    array_table<double>* reals = nullptr;
    array_table<bool>* masks = nullptr;
    array_table<std::complex<double>>* complexes = nullptr;
};

// NumPy sees the array's own buffer in its rows x cols shape (one row as one dimension), and
// a header that does not describe the elements as the elements alone.
TEST_F(PythonArrays, ViewsShowTheSharedBufferInItsShape) {
    array_t<double> matrix = counting(6);
    // Six elements become three rows of two, stored row by row, which is why NumPy must show [[0,
    // 1], [2, 3], [4, 5]].
    matrix.reshape(3, 2);
    array_t<double> row = counting(4);
    array_t<double> inconsistent = counting(4);
    // Four elements are given a shape of 5 by 7, which would need 35. A view that believed the
    // shape would read past the end of the buffer, so the expected result is the four elements in
    // one dimension. The array deleter is needed because the memory comes from new[].
    inconsistent.assign(std::shared_ptr<double>(new double[4]{0, 1, 2, 3}, std::default_delete<double[]>()), 4, 5, 7);

    // Copying an array shares its buffer, so these heap copies show the same elements as the local
    // arrays.
    python.set("matrix", reals->from_ptr(new array_t<double>(matrix)));
    python.set("row", reals->from_ptr(new array_t<double>(row)));
    python.set("inconsistent", reals->from_ptr(new array_t<double>(inconsistent)));
    python.run(R"(
assert np.asarray(matrix).shape == (3, 2)
assert np.asarray(matrix).tolist() == [[0, 1], [2, 3], [4, 5]]
assert np.asarray(row).shape == (4,)
assert np.asarray(inconsistent).tolist() == [0, 1, 2, 3]
view = np.asarray(row)
)");
    row.at(1) = 10.0;  // the same buffer, not a copy
    EXPECT_EQ(python.integer("int(view[1])"), 10);
    // Reads the shape through the wrapper's own array, which stays owned by the wrapper.
    EXPECT_EQ(reals->get_ptr(python["matrix"])->rows(), 3u);
}

// A view keeps the elements it shows, even when its object is given another array meanwhile.
TEST_F(PythonArrays, ViewOutlivesTheArrayItWasTakenFrom) {
    python.set("made", reals->from_ptr(new array_t<double>(counting(3))));
    python.run("view = np.asarray(made)");
    // Replaces the three elements with a single one while the view is alive. The wrapper lets go
    // of the old array here, so from now on the view itself must keep the old buffer.
    PyObject* result = reals->set_ptr(python["made"], new array_t<double>(counting(1)));
    Py_XDECREF(result);
    // The length of 1 proves that the exchange took place. Then the wrapper goes too, and the view
    // must still show the three old elements.
    python.run(R"(
assert len(made) == 1
del made
assert view.tolist() == [0.0, 1.0, 2.0]
)");
}

TEST_F(PythonArrays, MaskAndComplexElements) {
    array_t<bool> mask(3, true);
    // One element differs from its neighbours, so a mask read with a wrong element size or order
    // would not give True, False, True.
    mask.at(1) = false;
    array_t<std::complex<double>> values(2);
    values.at(0) = {1.0, -2.0};
    values.at(1) = {0.5, 3.0};
    python.set("mask", masks->from_ptr(new array_t<bool>(mask)));
    python.set("values", complexes->from_ptr(new array_t<std::complex<double>>(values)));
    // The types are checked along with the values: the elements must arrive as NumPy's own bool
    // and complex128, not as converted numbers. The chosen parts are exact in binary, so plain
    // equality is enough.
    python.run(R"(
assert np.asarray(mask).dtype == np.bool_ and np.asarray(mask).tolist() == [True, False, True]
assert np.asarray(values).dtype == np.complex128
assert np.asarray(values).tolist() == [1 - 2j, 0.5 + 3j]
)");
}

}  // namespace

// Bound Python observers called through the common module's callback, in an embedded
// interpreter that imports the framework's modules from the build tree.
#include "tavrel/core/entities/constrained_entity_i.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "entity_tree.hpp"
#include "support/embedded_interpreter.hpp"
#include "tavrel/core/entities/entityt.hpp"

namespace {

using tavrel::core::parameter_t;
using tavrel::core::setting_t;
using tavrel::core::variable_t;
namespace entities = tavrel::core::entities;
using tavrel_test::group_i;
using tavrel_test::group_t;
using tavrel_test::impl_of;
using tavrel_test::make_group;

// The smallest concrete implementation to dispatch on directly, with no entity or settings around
// it, so a test sees just the binding and the call into Python. Saving and loading do nothing
// because no test here archives it.
class probe_i : public entities::entity_i<parameter_t, variable_t, setting_t> {
public:
    probe_i* do_clone() const override { return new probe_i(*this); }
    void save(cereal::BinaryOutputArchive&, unsigned int) const override {}
    void load(cereal::BinaryInputArchive&, unsigned int) override {}
    // Hands out the bound pointer without adding a reference, so reading it does not disturb the
    // counts the tests compare. The caller must not release it.
    PyObject* observer() const { return m_python_object; }
};

using tavrel_test::python_namespace;

// Each method records its call before it may raise, so a failing call still shows in the list. The
// `fail` argument picks one event: with fail='value' the state method succeeds and only the value
// method raises.
constexpr const char* recorder_class = R"(
class Recorder:
    def __init__(self, fail=None):
        self.calls = []
        self.fail = fail
    def on_state_changed(self):
        self.calls.append('state')
        if self.fail == 'state':
            raise ValueError('observer refused the state change')
    def on_value_changed(self):
        self.calls.append('value')
        if self.fail == 'value':
            raise ValueError('observer refused the value change')
)";

class PythonObserver : public testing::Test {
protected:
    // The class and a recorder that does not fail are made anew for each test, so its call list
    // starts empty and can be compared as a whole.
    void SetUp() override {
        python.run(recorder_class);
        python.run("recorder = Recorder()");
    }
    // A test that provokes a Python error on purpose must clear it before it ends, or this check
    // fails.
    void TearDown() override { EXPECT_EQ(PyErr_Occurred(), nullptr) << "a Python error was left set"; }

    python_namespace python;
};

TEST_F(PythonObserver, UnboundImplementationImportsNothing) {
    // An earlier test may have loaded the module already. The default given to pop keeps this line
    // from raising when the module is not there.
    python.run("import sys\nsys.modules.pop('tavrel.core.common', None)");
    probe_i probe;
    probe.dispatch(entities::state_changed_event);
    probe.dispatch(entities::value_changed_event);
    // Only a dispatch with an observer bound should reach the import, so after two unbound
    // dispatches the module is still absent.
    EXPECT_EQ(python.integer("int('tavrel.core.common' in sys.modules)"), 0);
}

TEST_F(PythonObserver, EachEventCallsItsMethodByName) {
    probe_i probe;
    probe.bind_python_object(python["recorder"]);
    probe.dispatch(entities::state_changed_event);
    probe.dispatch(entities::value_changed_event);
    probe.dispatch(entities::state_changed_event);
    // The list is compared in order and with its repeats: the second state event must appear as a
    // call of its own.
    python.run("assert recorder.calls == ['state', 'value', 'state'], recorder.calls");
}

TEST_F(PythonObserver, BindingKeepsOneReferenceAndTakesTheNewOneFirst) {
    probe_i probe;
    PyObject* recorder = python["recorder"];
    // Counts are compared with this starting value, because the test's namespace holds references
    // of its own to the recorder.
    const Py_ssize_t base = Py_REFCNT(recorder);
    probe.bind_python_object(recorder);
    // Binding the same object again adds one reference and drops one, so the count stays at base +
    // 1 rather than rising to base + 2.
    probe.bind_python_object(recorder);
    EXPECT_EQ(Py_REFCNT(recorder), base + 1);

    // The old observer holds the only reference to the new one: releasing the old one first
    // would free the new one before it is bound.
    python.run("old = Recorder()\nold.partner = Recorder()");
    // The recorder is replaced as the observer, which gives its reference back and returns its
    // count to base.
    probe.bind_python_object(python["old"]);
    EXPECT_EQ(Py_REFCNT(recorder), base);
    python.run("partner = old.partner");
    PyObject* partner = python["partner"];
    // Deleting the name `old` does not destroy that object, since the probe holds it. It in turn
    // keeps the partner alive through its attribute, which is the one reference left.
    python.run("del old, partner");
    EXPECT_EQ(Py_REFCNT(partner), 1);  // only through the old observer
    // The partner goes from one reference to two when it is taken, then back to one when the old
    // observer dies and drops its attribute.
    probe.bind_python_object(partner);
    EXPECT_EQ(probe.observer(), partner);
    EXPECT_EQ(Py_REFCNT(partner), 1);  // now only through the probe
    // Calls a method on the partner to show that it is still a live object, not just an unchanged
    // address.
    probe.dispatch(entities::state_changed_event);

    // Binding null unbinds. The probe held the last reference to the partner, so that pointer must
    // not be used after this line.
    probe.bind_python_object(nullptr);
    EXPECT_EQ(probe.observer(), nullptr);
}

TEST_F(PythonObserver, DestructionReleasesTheObserver) {
    PyObject* recorder = python["recorder"];
    const Py_ssize_t base = Py_REFCNT(recorder);
    {
        // The inner scope ends the probe's life while the recorder is still held by the namespace,
        // so the count can be read afterwards: base + 1 inside, base outside.
        probe_i probe;
        probe.bind_python_object(recorder);
        EXPECT_EQ(Py_REFCNT(recorder), base + 1);
    }
    EXPECT_EQ(Py_REFCNT(recorder), base);
}

// A Python caller further up sees the observer's own error: the one set wins over the
// system error that reports it.
TEST_F(PythonObserver, FailingMethodBecomesTheSystemErrorAndLeavesItsOwnErrorSet) {
    python.run("failing = Recorder(fail='state')");
    group_t named = make_group();
    group_i* const impl = &impl_of(named);
    impl->bind_python_object(python["failing"]);

    try {
        // The new name is stored before the observer is told. The exception therefore does not
        // undo the change, and the name is checked again below.
        named.set_name("renamed");
        ADD_FAILURE() << "no error raised";
    } catch (const tavrel::tavrel_exc& error) {
        EXPECT_STREQ(error.what(), "Python 'on_state_changed' method returned error");
    }
    // Fatal on failure, because the exception match on the next line may only be asked while an
    // error is set.
    ASSERT_NE(PyErr_Occurred(), nullptr);
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_ValueError));
    // The error is deliberately left set by the dispatch, so the test has to take it away before
    // the teardown checks for one.
    PyErr_Clear();
    EXPECT_EQ(named.name(), "renamed");
    impl->unbind_python_object();
}

TEST_F(PythonObserver, FailingValueMethodNamesItsEvent) {
    python.run("failing = Recorder(fail='value')");
    probe_i probe;
    probe.bind_python_object(python["failing"]);
    // This observer refuses only the value event. The state event passing first shows that the
    // failure depends on the method called and not on the observer as such.
    EXPECT_NO_THROW(probe.dispatch(entities::state_changed_event));
    try {
        probe.dispatch(entities::value_changed_event);
        ADD_FAILURE() << "no error raised";
    } catch (const tavrel::tavrel_exc& error) {
        EXPECT_STREQ(error.what(), "Python 'on_value_changed' method returned error");
    }
    PyErr_Clear();
}

TEST_F(PythonObserver, ACloneStartsUnbound) {
    group_t named = make_group();
    group_i* const impl = &impl_of(named);
    impl->bind_python_object(python["recorder"]);
    // The clone is returned as a raw pointer that the caller owns, here taken over at once by the
    // unique_ptr.
    std::unique_ptr<tavrel::core::event_dispatcher_interface_t> copy(named.clone());
    // The event goes to the copy while the original is still bound to the recorder. An empty call
    // list shows that the binding was not copied along.
    copy->dispatch_state_changed();
    python.run("assert recorder.calls == [], recorder.calls");
    impl->unbind_python_object();
}

// An error that was set before the event is someone else's: the call neither loses it nor
// trips over it.
TEST_F(PythonObserver, AnErrorSetBeforeTheEventIsKept) {
    probe_i probe;
    probe.bind_python_object(python["recorder"]);
    PyErr_SetString(PyExc_KeyError, "set before");
    // The observer runs normally although an error is set: the recorder gets its 'state' call, and
    // the KeyError is still the current error afterwards.
    probe.dispatch(entities::state_changed_event);
    ASSERT_NE(PyErr_Occurred(), nullptr);
    EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_KeyError));
    // Cleared before the next Python code runs, which must not start with an error already set.
    PyErr_Clear();
    python.run("assert recorder.calls == ['state'], recorder.calls");
}

TEST_F(PythonObserver, AnObserverMayUnbindItselfDuringItsCall) {
    auto probe = std::make_shared<probe_i>();
    python.run(R"(
class Leaving:
    def __init__(self, unbind):
        self.unbind = unbind
        self.calls = 0
    def on_state_changed(self):
        self.calls += 1
        self.unbind()
)");
    // The unbinding comes through a Python callable that the test makes from a C function.
    static probe_i* target = nullptr;
    // A lambda that captures nothing can be turned into a C function pointer, so it reaches the
    // probe through this static pointer instead of a capture.
    target = probe.get();
    // Static because the Python function object keeps a pointer to this definition and does not
    // copy it.
    static PyMethodDef unbind_method = {
        "unbind", [](PyObject*, PyObject*) -> PyObject* {
            target->unbind_python_object();
            Py_RETURN_NONE;
        },
        METH_NOARGS, nullptr};
    PyObject* unbind = PyCFunction_New(&unbind_method, nullptr);
    PyObject* leaving = PyObject_CallFunctionObjArgs(python["Leaving"], unbind, nullptr);
    // The new object has stored the callable in its own attribute, so the test's reference can go.
    Py_DECREF(unbind);
    ASSERT_NE(leaving, nullptr);
    probe->bind_python_object(leaving);
    Py_DECREF(leaving);  // the probe holds the only reference now
    // While its method is still running, the observer makes the probe drop the only reference the
    // probe holds. The dispatch has to finish without relying on the binding it started with.
    probe->dispatch(entities::state_changed_event);
    EXPECT_EQ(probe->observer(), nullptr);
    // With nothing bound any more this does nothing. A pointer left over from the first call would
    // be used after its release here.
    probe->dispatch(entities::state_changed_event);
}

// Threads that do not hold the interpreter lock dispatch, fail and drop the last reference.
TEST_F(PythonObserver, ThreadsWithoutTheLockTakeIt) {
    python.run("failing = Recorder(fail='value')");
    PyObject* recorder = python["recorder"];
    const Py_ssize_t base = Py_REFCNT(recorder);
    // Held by unique_ptr so that the worker can destroy both probes itself, at a point where it
    // does not hold the interpreter lock.
    auto probe = std::make_unique<probe_i>();
    probe->bind_python_object(recorder);
    auto failing = std::make_unique<probe_i>();
    failing->bind_python_object(python["failing"]);

    std::string failure;
    // The main thread gives up the interpreter lock here. If it kept it, the worker would wait for
    // the lock while the main thread waited in join, and neither would go on.
    PyThreadState* const saved = PyEval_SaveThread();
    std::thread worker([&] {
        probe->dispatch(entities::state_changed_event);
        probe->dispatch(entities::value_changed_event);
        try {
            failing->dispatch(entities::value_changed_event);
        } catch (const tavrel::tavrel_exc& error) {
            failure = error.what();
        }
        // The observer's error belongs to this thread's state, which the lock's release drops.
        PyGILState_STATE state = PyGILState_Ensure();
        PyErr_Clear();
        PyGILState_Release(state);
        // The destructor has to take the lock on its own to release the observer. The recorder's
        // count back at base, checked below, shows that it did.
        probe.reset();
        failing.reset();
    });
    // Joining comes before the lock is taken back, for the same reason it was given up. It also
    // makes `failure` readable here without a race.
    worker.join();
    PyEval_RestoreThread(saved);

    EXPECT_EQ(failure, "Python 'on_value_changed' method returned error");
    EXPECT_EQ(Py_REFCNT(recorder), base);
    python.run("assert recorder.calls == ['state', 'value'], recorder.calls");
}

// An observer that makes another bound implementation change: the lock is taken again on the
// thread that holds it.
TEST_F(PythonObserver, ObserversMayCauseFurtherEvents) {
    // Static so that the captureless lambda below can reach it.
    static probe_i inner;
    inner.bind_python_object(python["recorder"]);
    static PyMethodDef poke_method = {
        "poke", [](PyObject*, PyObject*) -> PyObject* {
            inner.dispatch(entities::value_changed_event);
            Py_RETURN_NONE;
        },
        METH_NOARGS, nullptr};
    PyObject* poke = PyCFunction_New(&poke_method, nullptr);
    PyDict_SetItemString(python.globals(), "poke", poke);
    // The dictionary took a reference of its own when the item was set, so the one from creation
    // is dropped.
    Py_DECREF(poke);
    python.run(R"(
class Chaining:
    def on_state_changed(self):
        poke()
chaining = Chaining()
)");
    probe_i outer;
    outer.bind_python_object(python["chaining"]);
    // The chain runs outer state event, Chaining.on_state_changed, poke, inner value event,
    // recorder. The second dispatch thus starts before the first has returned, and the recorder
    // ends with just 'value'.
    outer.dispatch(entities::state_changed_event);
    python.run("assert recorder.calls == ['value'], recorder.calls");
    // The static probe outlives this test, so its observer is released here and not at program
    // exit.
    inner.unbind_python_object();
}

// The lookup of the callback, run against broken stand-ins of the common module. Each failure
// is reported as a system error naming what is missing and leaves no Python error behind.
struct lookup_case {
    // Becomes the last part of the test's name, so it may hold only letters and digits.
    const char* name;
    const char* setup;  // Python code that installs the broken module as `broken`
    // The text after the fixed prefix of the error, which the test adds itself.
    const char* message;
};

// Used by the test framework to print the parameter; without it the struct would be shown as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const lookup_case& c) { return out << c.name; }

// Adds the parameter to the existing fixture, so the recorder and the check for leftover errors
// apply here as well.
class ObserverCallbackLookup : public PythonObserver, public testing::WithParamInterface<lookup_case> {
protected:
    void SetUp() override {
        PythonObserver::SetUp();
        // The real module is loaded and kept under another name before a case replaces its entry,
        // so the teardown can put it back.
        python.run("import sys, types\nimport tavrel.core.common as real_common");
        saved_callback = entities::detail::found_observer_callback;
        // A callback found by an earlier test would be used straight away and the broken module
        // would not be looked at.
        entities::detail::found_observer_callback = nullptr;
    }
    void TearDown() override {
        python.run("sys.modules['tavrel.core.common'] = real_common");
        entities::detail::found_observer_callback = saved_callback;
        PythonObserver::TearDown();
    }
    entities::detail::observer_callback saved_callback = nullptr;
};

TEST_P(ObserverCallbackLookup, FailureRaisesNamingWhatIsMissing) {
    python.run(GetParam().setup);
    // Only the wrong-signature case defines this name. Python code cannot make a capsule, so the
    // entry is added from here, into the same dictionary that the broken module already has as its
    // table.
    if (PyObject* capsule_table = python["wrong_capsule_table"]) {
        // The capsule's name is where the signature is kept, and it is compared with the expected
        // one. It is a string literal because a capsule stores the pointer and not a copy.
        PyObject* capsule = PyCapsule_New(reinterpret_cast<void*>(&Py_IsInitialized), "int (void)", nullptr);
        PyDict_SetItemString(capsule_table, "cy_call_func", capsule);
        Py_DECREF(capsule);
    }
    probe_i probe;
    probe.bind_python_object(python["recorder"]);
    for (int attempt = 0; attempt < 2; ++attempt) {  // nothing is kept from a failed lookup
        try {
            probe.dispatch(entities::state_changed_event);
            ADD_FAILURE() << "no error raised";
        } catch (const tavrel::tavrel_exc& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Python observer callback unavailable: ") + GetParam().message);
        }
        // Unlike an error raised by an observer's method, one met during the lookup is turned into
        // message text and cleared.
        EXPECT_EQ(PyErr_Occurred(), nullptr);
    }
    EXPECT_EQ(entities::detail::found_observer_callback, nullptr);
    python.run("assert recorder.calls == [], recorder.calls");
}

// The cases follow the steps of the lookup: the import, the table, the entry, the entry's kind and
// its signature. A table that is no dictionary gives the same message as a dictionary without the
// entry.
INSTANTIATE_TEST_SUITE_P(
    BrokenModules, ObserverCallbackLookup,
    testing::Values(
        lookup_case{"ModuleMissing", "sys.modules['tavrel.core.common'] = None",
                    "could not import tavrel.core.common (ModuleNotFoundError: import of tavrel.core.common halted; "
                    "None in sys.modules)"},
        lookup_case{"NoTable",
                    "sys.modules['tavrel.core.common'] = types.ModuleType('tavrel.core.common')",
                    "tavrel.core.common has no table of C functions (__pyx_capi__)"},
        lookup_case{"TableIsNoDictionary",
                    "broken = types.ModuleType('tavrel.core.common')\nbroken.__pyx_capi__ = [1]\n"
                    "sys.modules['tavrel.core.common'] = broken",
                    "tavrel.core.common does not export expected C function cy_call_func"},
        lookup_case{"FunctionMissing",
                    "broken = types.ModuleType('tavrel.core.common')\nbroken.__pyx_capi__ = {}\n"
                    "sys.modules['tavrel.core.common'] = broken",
                    "tavrel.core.common does not export expected C function cy_call_func"},
        lookup_case{"NotACapsule",
                    "broken = types.ModuleType('tavrel.core.common')\nbroken.__pyx_capi__ = {'cy_call_func': 1}\n"
                    "sys.modules['tavrel.core.common'] = broken",
                    "C function tavrel.core.common.cy_call_func has wrong signature (expected PyObject *(PyObject *, "
                    "std::string, int *), got not a capsule)"},
        lookup_case{"WrongSignature",
                    "broken = types.ModuleType('tavrel.core.common')\nwrong_capsule_table = {}\n"
                    "broken.__pyx_capi__ = wrong_capsule_table\nsys.modules['tavrel.core.common'] = broken",
                    "C function tavrel.core.common.cy_call_func has wrong signature (expected PyObject *(PyObject *, "
                    "std::string, int *), got int (void))"}),
    [](const testing::TestParamInfo<lookup_case>& info) { return std::string(info.param.name); });

// Once found, the callback is kept: later events import the module (from the table of loaded
// modules) but do not read its table again.
TEST_F(PythonObserver, TheTableIsReadOnce) {
    // Forces the first dispatch below to do a full lookup, whatever earlier tests have left.
    entities::detail::found_observer_callback = nullptr;
    probe_i probe;
    probe.bind_python_object(python["recorder"]);
    probe.dispatch(entities::state_changed_event);
    ASSERT_NE(entities::detail::found_observer_callback, nullptr);
    // With the table emptied, a second reading would fail with the message for a missing function.
    // The value event succeeding shows that the kept pointer was used.
    python.run("import tavrel.core.common as common\nsaved = common.__pyx_capi__\ncommon.__pyx_capi__ = {}");
    probe.dispatch(entities::value_changed_event);
    // The table is put back before the assertion, so a failed assertion does not leave the module
    // broken for later tests.
    python.run("common.__pyx_capi__ = saved\nassert recorder.calls == ['state', 'value'], recorder.calls");
}

}  // namespace

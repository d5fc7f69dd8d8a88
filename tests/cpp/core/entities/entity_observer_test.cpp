// The reference an implementation holds to its bound Python observer.
#include "entity_tree.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "support/embedded_interpreter.hpp"

using namespace tavrel_test;

namespace {

// Checks that an implementation owns exactly one reference to its bound Python object and gives it
// back on rebinding, unbinding and destruction. The fixture creates two fresh lists per test and
// drops its own references afterwards, so the tests compare reference counts with a baseline taken
// before binding.
class EntityObserver : public testing::Test {
protected:
    void SetUp() override {
        first = PyList_New(0);
        second = PyList_New(0);
    }
    void TearDown() override {
        Py_XDECREF(first);
        Py_XDECREF(second);
    }

    PyObject* first = nullptr;
    PyObject* second = nullptr;
};

}  // namespace

TEST_F(EntityObserver, BindingHoldsOneReferenceToTheBoundObjectOnly) {
    node_t node = make_node("node");
    node_i& impl = impl_of(node);
    const Py_ssize_t base = Py_REFCNT(first);

    impl.bind_python_object(first);
    impl.bind_python_object(first);
    // Binding the same object twice still adds one reference, not two.
    EXPECT_EQ(Py_REFCNT(first), base + 1);
    EXPECT_EQ(impl.observer(), first);

    impl.bind_python_object(second);
    EXPECT_EQ(Py_REFCNT(first), base);
    EXPECT_EQ(Py_REFCNT(second), base + 1);

    impl.bind_python_object(nullptr);
    EXPECT_EQ(Py_REFCNT(second), base);
    EXPECT_EQ(impl.observer(), nullptr);

    impl.bind_python_object(first);
    impl.unbind_python_object();
    // A second unbind finds nothing bound and must not release again, or the count would fall
    // below base.
    impl.unbind_python_object();
    EXPECT_EQ(Py_REFCNT(first), base);
    EXPECT_EQ(impl.observer(), nullptr);
}

TEST_F(EntityObserver, ACopyStartsUnbound) {
    node_t node = make_node("node");
    impl_of(node).bind_python_object(first);
    std::unique_ptr<node_i> copy(impl_of(node).do_clone());
    // A copied pointer without its own reference would be released twice, once by each
    // implementation.
    EXPECT_EQ(copy->observer(), nullptr);
    impl_of(node).unbind_python_object();
}

// The last handle may be dropped by a thread that does not hold the interpreter lock.
TEST_F(EntityObserver, DestructionReleasesTheObserverTakingTheLock) {
    const Py_ssize_t base = Py_REFCNT(first);
    auto node = std::make_unique<node_t>(make_node("node"));
    impl_of(*node).bind_python_object(first);
    EXPECT_EQ(Py_REFCNT(first), base + 1);

    // This gives up the interpreter lock, so the destructor run by reset has to take it itself
    // before releasing the observer.
    PyThreadState* const saved = PyEval_SaveThread();
    node.reset();
    // The lock is taken back before the count is read and before TearDown touches the lists.
    PyEval_RestoreThread(saved);
    EXPECT_EQ(Py_REFCNT(first), base);
}

// tavrel.core.session: the framework's module that saves and restores sessions. A project holds
// data sets and data stacks of the data module under string keys, with an author and notes, and
// is written to and read from a session file (tavrel/framework/session_files.hpp). Loaded
// entities are handed back as the data module's own objects, through its from_ptr entries.
//
// The module registers the handlers of the framework's settings, parameters, constraints and
// data sets, so that everything a data set or stack holds can be written and read.
//
// Native table of project_obj, in this order:
//   0 set_ptr(object, project_t*) -> None: installs the given heap handle (takes ownership)
//   1 from_ptr(project_t*) -> new object owning the given heap handle, or null with the Python
//     error set (the handle is then not taken)
#define PY_SSIZE_T_CLEAN
// The start-up list first, as in the data module: this module's own copy of the table (modules
// never reach each other's by name, so it stays unexported), and the objects the library's
// headers reach in every unit that uses them.
#define TAVREL_SESSION_TABLE_VISIBILITY
#include "tavrel/core/workspace/module_startup.hpp"

#include <Python.h>

#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>

#include "python_errors.hpp"
#include "python_strings.hpp"
#include "python_wrapper.hpp"
#include "tavrel/core/data/data.hpp"
#include "tavrel/core/data/datastack.hpp"
#include "tavrel/core/entities/implementation_access.hpp"
#include "tavrel/core/workspace/project.hpp"
#include "tavrel/framework/data_handlers.hpp"
#include "tavrel/framework/parameters.hpp"
#include "tavrel/framework/session_files.hpp"
#include "tavrel/framework/settable_constraint.hpp"
#include "tavrel/framework/setting_handlers.hpp"
#include "tavrel/python/references.hpp"
#include "tavrel/python/wrapper_object.hpp"

namespace {

using tavrel::core::data_t;
using tavrel::core::datastack_t;
using tavrel::core::project_t;
using tavrel::core::setting_t;
using tavrel::core::workspace::entity_view;
using tavrel::core::workspace::project_h;
using tavrel::python::handle_table;
using tavrel::python::owned;
using tavrel::python::py_ref;
using namespace tavrel::framework;

tavrel::python::handle_table<project_t> vtable{set_ptr<project_t>, from_ptr<project_t>};

// The data module's two wrapper types and their tables, imported when this module starts and
// kept for the life of the process.
template <class Handle>
struct data_module_type {
    static inline PyTypeObject* type = nullptr;
    static inline handle_table<Handle>* table = nullptr;
};

template <class Handle>
void import_data_module_type(PyObject* data_module, const char* name) {
    py_ref type = owned(PyObject_GetAttrString(data_module, name));
    if (!PyType_Check(type.get())) {
        PyErr_Format(PyExc_TypeError, "tavrel.core.data.%s is not a type object", name);
        throw tavrel::python::python_error_set{};
    }
    void* const table = tavrel::python::native_table_of(reinterpret_cast<PyTypeObject*>(type.get()));
    if (table == nullptr) {
        PyErr_Format(PyExc_RuntimeError, "tavrel.core.data.%s publishes no native table", name);
        throw tavrel::python::python_error_set{};
    }
    data_module_type<Handle>::table = static_cast<handle_table<Handle>*>(table);
    data_module_type<Handle>::type = reinterpret_cast<PyTypeObject*>(type.release());
}

template <class Handle>
Handle* handle_in(PyObject* object) {
    if (!PyObject_TypeCheck(object, data_module_type<Handle>::type)) return nullptr;
    return as_wrapper<Handle>(object)->thisptr;
}

// A new data-module object owning a heap copy of the handle.
template <class Handle>
PyObject* data_module_object(const Handle& handle) {
    auto heap_handle = std::make_unique<Handle>(handle);
    PyObject* const object = data_module_type<Handle>::table->from_ptr(heap_handle.get());
    if (object != nullptr) heap_handle.release();
    return object;
}

project_h& project_of(PyObject* object) {
    return static_cast<project_h&>(tavrel::python::require_implementation(handle_of<project_t>(object)));
}

std::optional<std::string> string_argument(PyObject* value, const char* what) {
    if (!PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be str, not %.200s", what, Py_TYPE(value)->tp_name);
        return std::nullopt;
    }
    return encode_string(value);
}

// --- project_obj ----------------------------------------------------------------------------

PyObject* setting_text(const setting_t& setting) { return decode_string(setting.get<std::string>()); }

// Not silent: the project hears the change of its own setting.
int set_setting_text(const setting_t& setting, PyObject* value, const char* what) {
    if (value == nullptr) {
        PyErr_Format(PyExc_AttributeError, "%s cannot be deleted", what);
        return -1;
    }
    const std::optional<std::string> text = string_argument(value, what);
    if (!text) return -1;
    setting_t handle = setting;
    handle.set_string(*text, false);
    return 0;
}

PyObject* project_author(PyObject* object, void*) {
    return translated<PyObject*>(nullptr, [&] { return setting_text(project_of(object).author()); });
}
int set_project_author(PyObject* object, PyObject* value, void*) {
    return translated(-1, [&] { return set_setting_text(project_of(object).author(), value, "author"); });
}
PyObject* project_notes(PyObject* object, void*) {
    return translated<PyObject*>(nullptr, [&] { return setting_text(project_of(object).notes()); });
}
int set_project_notes(PyObject* object, PyObject* value, void*) {
    return translated(-1, [&] { return set_setting_text(project_of(object).notes(), value, "notes"); });
}

PyObject* project_store(PyObject* object, PyObject* const* args, Py_ssize_t count) {
    if (count != 2) {
        PyErr_Format(PyExc_TypeError, "store() takes exactly 2 arguments (%zd given)", count);
        return nullptr;
    }
    return translated<PyObject*>(nullptr, [&]() -> PyObject* {
        const std::optional<std::string> key = string_argument(args[0], "key");
        if (!key) return nullptr;
        project_h& project = project_of(object);
        if (data_t* data = handle_in<data_t>(args[1])) {
            project.store_entity(*key, entity_view(*data));
        } else if (datastack_t* stack = handle_in<datastack_t>(args[1])) {
            project.store_entity(*key, entity_view(*stack));
        } else {
            PyErr_Format(PyExc_TypeError, "store() takes a data_obj or a datastack_obj, not %.200s",
                         Py_TYPE(args[1])->tp_name);
            return nullptr;
        }
        Py_RETURN_NONE;
    });
}

PyObject* project_entity(PyObject* object, PyObject* key_object) {
    return translated<PyObject*>(nullptr, [&]() -> PyObject* {
        const std::optional<std::string> key = string_argument(key_object, "key");
        if (!key) return nullptr;
        const auto& entities = project_of(object).entities();
        const auto found = entities.find(*key);
        if (found == entities.end()) {
            PyErr_SetObject(PyExc_KeyError, key_object);
            return nullptr;
        }
        const tavrel::core::workspace::session_entity_slot& slot = found->second;
        if (*slot.type == typeid(data_t)) return data_module_object(std::any_cast<const data_t&>(slot.value));
        if (*slot.type == typeid(datastack_t)) return data_module_object(std::any_cast<const datastack_t&>(slot.value));
        PyErr_Format(PyExc_TypeError, "entity %R is not a data set or a data stack", key_object);
        return nullptr;
    });
}

// In the order of the project's entity map, which is not the order they were stored in.
PyObject* project_keys(PyObject* object, PyObject*) {
    return translated<PyObject*>(nullptr, [&]() -> PyObject* {
        py_ref keys = owned(PyList_New(0));
        for (const auto& entry : project_of(object).entities()) {
            const py_ref key = owned(decode_string(entry.first));
            tavrel::python::check_status(PyList_Append(keys.get(), key.get()));
        }
        return keys.release();
    });
}

PyObject* project_save(PyObject* object, PyObject* path_object) {
    return translated<PyObject*>(nullptr, [&]() -> PyObject* {
        const std::optional<std::string> path = string_argument(path_object, "path");
        if (!path) return nullptr;
        save_session_file(handle_of<project_t>(object), *path);
        Py_RETURN_NONE;
    });
}

PyGetSetDef project_getset[] = {
    {"author", &project_author, &set_project_author, "The project's author.", nullptr},
    {"notes", &project_notes, &set_project_notes, "The project's notes.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef project_methods[] = {
    {"store", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&project_store)), METH_FASTCALL,
     "store(key: str, obj: data_obj | datastack_obj)\n\nHolds obj's data set or stack under key, in place of "
     "what the key held. The project shares the object: later changes of it are saved with the project."},
    {"entity", &project_entity, METH_O,
     "entity(key: str) -> data_obj | datastack_obj\n\nA new object for the data set or stack held under key."},
    {"keys", &project_keys, METH_NOARGS, "keys() -> list[str]\n\nThe keys of the held entities, in no fixed order."},
    {"save", &project_save, METH_O,
     "save(path: str)\n\nWrites the session file. The file is written beside path and renamed over it when "
     "complete: a failed save keeps the file that was there."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot project_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(&tavrel::python::wrapper_new<project_t, &vtable>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&wrapper_dealloc<project_t>)},
    {Py_tp_getset, project_getset},
    {Py_tp_methods, project_methods},
    {Py_tp_doc, const_cast<char*>("A project: data sets and data stacks under keys, with an author and notes.")},
    {0, nullptr},
};

PyType_Spec project_spec{"tavrel.core.session.project_obj", static_cast<int>(tavrel::python::wrapper_size), 0,
                         Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, project_slots};

// --- module functions -----------------------------------------------------------------------

PyObject* new_project_object(project_t project) {
    auto heap_handle = std::make_unique<project_t>(std::move(project));
    PyObject* const object = vtable.from_ptr(heap_handle.get());
    if (object != nullptr) heap_handle.release();
    return object;
}

PyObject* make_project(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"author", "notes", nullptr};
    PyObject* author_object = nullptr;
    PyObject* notes_object = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|UU:project", const_cast<char**>(keywords), &author_object,
                                     &notes_object))
        return nullptr;
    return translated<PyObject*>(nullptr, [&]() -> PyObject* {
        std::optional<std::string> author = author_object ? encode_string(author_object) : std::string();
        std::optional<std::string> notes = notes_object ? encode_string(notes_object) : std::string();
        if (!author || !notes) return nullptr;
        return new_project_object(tavrel::project(std::move(*author), std::move(*notes)));
    });
}

// A new project read from the file; on failure there is none. The observer is kept alive by
// this call while the archive binds to it, and by every loaded entity afterwards.
PyObject* load_project(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"path", "observer", nullptr};
    PyObject* path_object = nullptr;
    PyObject* observer = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "U|O:load", const_cast<char**>(keywords), &path_object, &observer))
        return nullptr;
    return translated<PyObject*>(nullptr, [&]() -> PyObject* {
        const std::optional<std::string> path = encode_string(path_object);
        if (!path) return nullptr;
        project_t project = tavrel::project("", "");
        load_session_file(project, *path, observer == Py_None ? nullptr : observer);
        return new_project_object(std::move(project));
    });
}

PyMethodDef module_methods[] = {
    {"project", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&make_project)),
     METH_VARARGS | METH_KEYWORDS,
     "project(author: str = '', notes: str = '') -> project_obj\n\nA new, empty project."},
    {"load", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&load_project)), METH_VARARGS | METH_KEYWORDS,
     "load(path: str, observer=None) -> project_obj\n\nA project read from a session file; with an observer, every "
     "loaded data set and stack is bound to it. A text-file data set reads its file again as it is loaded, under the "
     "file name it was saved with; a relative name is taken against the current working directory, not against the "
     "session file's folder: a "
     "session moved with its data files finds them only when it was saved with absolute file names or is loaded "
     "from its folder. A file that is not found leaves the data set without points and the reason in its "
     "last_error; the load does not fail."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "tavrel.core.session",
    "Projects of data sets and data stacks, saved to and loaded from session files.",
    -1,
    module_methods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_session() {
    py_ref module(PyModule_Create(&module_definition));
    if (!module) return nullptr;
    return translated<PyObject*>(nullptr, [&module] {
        const py_ref data_module = owned(PyImport_ImportModule("tavrel.core.data"));
        import_data_module_type<data_t>(data_module.get(), "data_obj");
        import_data_module_type<datastack_t>(data_module.get(), "datastack_obj");
        add_wrapper_type<project_t>(module.get(), project_spec, &vtable);
        return module.release();
    });
}

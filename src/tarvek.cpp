/* tarvek: the Lempel-Ziv complexity of a unicode string, as a native module
   for the wide-unicode Python 2.7.

   The module offers one function, tarvek(binary_sequence).  Every failure
   site records where it failed, in terms of the module's logical source
   "src/tarvek" and of this file; the function's failures, like those of the
   import once the module exists, add a traceback entry saying so. */

#include "Python.h"
#include "frameobject.h"

#include "scan/scan.h"

#ifndef Py_UNICODE_WIDE
#error "tarvek needs a wide-unicode (UCS4) Python 2.7: its strings are read as 32-bit units"
#endif

#if defined(__GNUC__)
#define EXPORTED __attribute__((visibility("default")))
#else
#define EXPORTED
#endif

#define MODULE_NAME "src.tarvek"

/* Module state.  Everything here is made once, under the GIL, and lives
   until the process ends. */

static PyObject *module = NULL;
static PyObject *module_dict = NULL;
static PyObject *empty_tuple = NULL;
static PyObject *empty_bytes = NULL;

/* Where the last failure happened: the logical file and line, and the line
   of this file. */
static const char logical_file[] = "src/tarvek";
static const char impl_file_name[] = "tarvek.cpp";
static const char *error_file = NULL;
static int error_line = 0;
static int error_impl_line = 0;

/* A failure site notes its logical line and the line of this file where it
   is written, which is the line of its check. */
#define NOTE_FAILURE(line) \
    (error_file = logical_file, error_line = (line), error_impl_line = __LINE__)

/* Nonzero when a loader runs the module as its main program. */
extern "C" EXPORTED int __pyx_module_is_main_src__tarvek;
int __pyx_module_is_main_src__tarvek = 0;

static PyObject *text_0_1;
static PyObject *text_function_doc;
static PyObject *text_author_name;
static PyObject *name_author;
static PyObject *name_tarvek;
static PyObject *text_tarvek_line_31;
static PyObject *name_main;
static PyObject *name_src_tarvek;
static PyObject *name_test;
static PyObject *name_version;

/* The function's docstring is both its __doc__ and the one __test__ entry,
   so the two arrays are made from this one text. */
#define FUNCTION_DOC \
    "Lempel-Ziv complexity of a binary sequence, in simple code, as a native extension module.\n" \
    "\n" \
    "    The Lempel-Ziv complexity is the number of different substrings met\n" \
    "    while the sequence is read from its beginning to its end. For instance:\n" \
    "\n" \
    "    >>> s = u'1001111011000010'\n" \
    "    >>> tarvek(s)  # 1 / 0 / 01 / 1110 / 1100 / 0010\n" \
    "    6\n" \
    "\n" \
    "    So :math:`\\mathrm{LZ}(s) = 6`, since s is cut as :math:`s = 1 / 0 / 01 / 1110 / 1100 / 0010`.\n" \
    "\n" \
    "    - See the article https://en.wikipedia.org/wiki/Lempel-Ziv_complexity for more details.\n" \
    "\n" \
    "\n" \
    "    Other examples:\n" \
    "\n" \
    "    >>> tarvek(u'1010101010101010')  # 1 / 0 / 10\n" \
    "    3\n" \
    "    >>> tarvek(u'1001111011000010000010')  # 1 / 0 / 01 / 1110 / 1100 / 0010 / 000 / 010\n" \
    "    7\n" \
    "    >>> tarvek(u'100111101100001000001010')  # 1 / 0 / 01 / 1110 / 1100 / 0010 / 000 / 010 / 10\n" \
    "    8\n" \
    "\n" \
    "    - Note: giving the sequence as a string of characters, such as u'10001001', is faster than giving a list or an array.\n" \
    "    - Note: see the notebook :download:`../docs/benchmarks.md` for more details, comparisons, benchmarks and experiments.\n" \
    "    - Note: there is also a naive version of the same function in plain Python, :download:`tarvek_naive.py`.\n" \
    "    "

static const char literal_0_1[] = "0.1";
static const char literal_function_doc[] = FUNCTION_DOC;
static const char literal_author_name[] = "The tarvek developers";
static const char literal_author[] = "__author__";
static const char literal_tarvek[] = "tarvek";
static const char literal_tarvek_line_31[] = "tarvek (line 31)";
static const char literal_main[] = "__main__";
static const char literal_src_tarvek[] = "src.tarvek";
static const char literal_test[] = "__test__";
static const char literal_version[] = "__version__";

static const char literal_module_doc[] =
    "Lempel-Ziv complexity of a binary sequence, computed by a native extension of Python 2.7.\n"
    "\n"
    "- Build it with :download:`../setup.py` (python2.7 setup.py build_ext --inplace), or with the CMake build beside it.\n"
    "\n"
    "- How to use it? From Python, it's easy:\n"
    "\n"
    ">>> from tarvek import tarvek\n"
    ">>> s = u'1001111011000010'\n"
    ">>> tarvek(s)  # 1 / 0 / 01 / 1110 / 1100 / 0010\n"
    "6\n"
    "\n"
    "- Requirements: [CMake](https://cmake.org/) to build it, and [Python 2.7](https://www.python.org/), a wide-unicode build, to run it.\n"
    "\n"
    "- Licence: MIT License, 2026, the tarvek developers.\n"
    "  https://example.org/tarvek\n";

/* One string constant to build at import: `n` counts the NUL, `encoding` is
   never read, and a row that is not unicode is an interned byte string. */
typedef struct {
    PyObject **p;
    const char *s;
    const Py_ssize_t n;
    const char *encoding;
    const char is_unicode;
    const char is_str;
    const char intern;
} StringTableEntry;

static StringTableEntry string_table[] = {
    {&text_0_1, literal_0_1, sizeof(literal_0_1), 0, 1, 0, 0},
    {&text_function_doc, literal_function_doc, sizeof(literal_function_doc), 0, 1, 0, 0},
    {&text_author_name, literal_author_name, sizeof(literal_author_name), 0, 1, 0, 0},
    {&name_author, literal_author, sizeof(literal_author), 0, 0, 1, 1},
    {&name_tarvek, literal_tarvek, sizeof(literal_tarvek), 0, 0, 1, 1},
    {&text_tarvek_line_31, literal_tarvek_line_31, sizeof(literal_tarvek_line_31), 0, 1, 0, 0},
    {&name_main, literal_main, sizeof(literal_main), 0, 0, 1, 1},
    {&name_src_tarvek, literal_src_tarvek, sizeof(literal_src_tarvek), 0, 0, 1, 1},
    {&name_test, literal_test, sizeof(literal_test), 0, 0, 1, 1},
    {&name_version, literal_version, sizeof(literal_version), 0, 0, 1, 1},
    {0, 0, 0, 0, 0, 0, 0}
};

/* Traceback entries.

   A failure site's entry is a host frame over a synthetic code object that
   names the logical file and line and, in the function name, this file and
   the implementation line.  The code objects are cached by key (the
   implementation line, or the logical line where that is 0), so a site
   that fails again costs one binary search.  The cache keeps its keys
   strictly ascending, only grows (by 64 entries), never drops an entry and
   never releases a code object.  A failed allocation leaves it as it was:
   the code object is then simply not cached. */

typedef struct {
    PyCodeObject *code_object;
    int code_line;
} CodeCacheEntry;

typedef struct {
    int count;
    int max_count;
    CodeCacheEntry *entries;
} CodeCache;

static CodeCache code_cache = {0, 0, NULL};

/* The position of the first entry whose key is not below code_line, or
   count when every key is below it.  Needs count >= 1. */
static int
bisect_code_objects(CodeCacheEntry *entries, int count, int code_line)
{
    int start = 0, mid = 0, end = count - 1;
    if (code_line > entries[end].code_line)
        return count;
    while (start < end) {
        mid = start + (end - start) / 2;
        if (code_line < entries[mid].code_line)
            end = mid;
        else if (code_line > entries[mid].code_line)
            start = mid + 1;
        else
            return mid;
    }
    return code_line <= entries[mid].code_line ? mid : mid + 1;
}

/* A new reference to the cached code object of code_line, or NULL. */
static PyCodeObject *
find_code_object(int code_line)
{
    PyCodeObject *code_object;
    int pos;
    if (code_line == 0 || code_cache.entries == NULL)
        return NULL;
    pos = bisect_code_objects(code_cache.entries, code_cache.count, code_line);
    if (pos >= code_cache.count || code_cache.entries[pos].code_line != code_line)
        return NULL;
    code_object = code_cache.entries[pos].code_object;
    Py_INCREF(code_object);
    return code_object;
}

/* Only ever called right after a miss for the same key, with nothing in
   between that can run Python code or drop the GIL, so the key is absent. */
static void
insert_code_object(int code_line, PyCodeObject *code_object)
{
    int pos, i;
    CodeCacheEntry *entries = code_cache.entries;
    if (code_line == 0)
        return;
    if (entries == NULL) {
        entries = (CodeCacheEntry *)PyMem_Malloc(64 * sizeof(CodeCacheEntry));
        if (entries != NULL) {
            code_cache.entries = entries;
            code_cache.max_count = 64;
            code_cache.count = 1;
            entries[0].code_line = code_line;
            entries[0].code_object = code_object;
            Py_INCREF(code_object);
        }
        return;
    }
    pos = bisect_code_objects(code_cache.entries, code_cache.count, code_line);
    if (code_cache.count == code_cache.max_count) {
        int new_max = code_cache.max_count + 64;
        entries = (CodeCacheEntry *)PyMem_Realloc(code_cache.entries, (size_t)new_max * sizeof(CodeCacheEntry));
        if (entries == NULL)
            return;
        code_cache.entries = entries;
        code_cache.max_count = new_max;
    }
    for (i = code_cache.count; i > pos; i--)
        entries[i] = entries[i - 1];
    entries[pos].code_line = code_line;
    entries[pos].code_object = code_object;
    code_cache.count++;
    Py_INCREF(code_object);
}

static PyCodeObject *
create_code_object(const char *funcname, int c_line, int py_line, const char *filename)
{
    PyCodeObject *code_object = NULL;
    PyObject *py_srcfile = NULL;
    PyObject *py_funcname = NULL;

    py_srcfile = PyString_FromString(filename);
    if (py_srcfile == NULL)
        goto done;
    if (c_line)
        py_funcname = PyString_FromFormat("%s (%s:%d)", funcname, impl_file_name, c_line);
    else
        py_funcname = PyString_FromString(funcname);
    if (py_funcname == NULL)
        goto done;
    code_object = PyCode_New(0, 0, 0, 0, empty_bytes, empty_tuple, empty_tuple, empty_tuple, empty_tuple,
                             empty_tuple, py_srcfile, py_funcname, py_line, empty_bytes);
done:
    Py_XDECREF(py_srcfile);
    Py_XDECREF(py_funcname);
    return code_object;
}

/* Best effort: whatever fails in here, the caller's exception stays the
   one pending and the caller returns its failure value as it would. */
static void
add_traceback(const char *funcname, int c_line, int py_line, const char *filename)
{
    PyCodeObject *code_object;
    PyFrameObject *frame;
    int code_line = c_line ? c_line : py_line;

    code_object = find_code_object(code_line);
    if (code_object == NULL) {
        code_object = create_code_object(funcname, c_line, py_line, filename);
        if (code_object == NULL)
            return;
        insert_code_object(code_line, code_object);
    }
    frame = PyFrame_New(_PyThreadState_Current, code_object, module_dict, NULL);
    if (frame == NULL) {
        Py_DECREF(code_object);
        return;
    }
    frame->f_lineno = py_line;
    PyTraceBack_Here(frame);
    Py_DECREF(code_object);
    Py_DECREF(frame);
}

/* Argument checks. */

static void
raise_argument_type(const char *name, PyObject *obj, PyTypeObject *type)
{
    PyErr_Format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)", name,
                 type->tp_name, Py_TYPE(obj)->tp_name);
}

/* 1 when obj passes, 0 with a TypeError set when it does not. */
static int
check_argument_type(PyObject *obj, PyTypeObject *type, int none_allowed, const char *name, int exact)
{
    if (none_allowed && obj == Py_None)
        return 1;
    if (exact ? Py_TYPE(obj) == type : PyObject_TypeCheck(obj, type))
        return 1;
    raise_argument_type(name, obj, type);
    return 0;
}

/* Every count fits a host int, which holds 64 bits here. */
static PyObject *
int_from_unsigned(uint64_t value)
{
    return PyInt_FromLong((long)value);
}

/* The function. */

/* Up to this length every counter of the scan fits 32 bits; longer strings
   are measured with 64-bit counters, never on the low bits of the length. */
static const Py_ssize_t scan32_max_length = 0xFFFFFFFDL;

static PyObject *
tarvek_body(PyObject *self, PyObject *binary_sequence)
{
    PyObject *result;
    Py_ssize_t length;
    const Py_UNICODE *units;
    uint64_t complexity;
    (void)self;

    if (binary_sequence == Py_None) {
        PyErr_SetString(PyExc_TypeError, "object of type 'NoneType' has no len()");
        NOTE_FAILURE(63);  /* the length of None */
        goto error;
    }
    /* The units are read in place: the caller's reference keeps the string
       alive, and the scan makes no host call that could run Python code. */
    length = PyUnicode_GET_SIZE(binary_sequence);
    units = PyUnicode_AS_UNICODE(binary_sequence);
    if (length <= scan32_max_length)
        complexity = tarvek::complexity<DTYPE_t>((const uint32_t *)units, (DTYPE_t)length);
    else
        complexity = tarvek::complexity<uint64_t>((const uint32_t *)units, (uint64_t)length);
    result = int_from_unsigned(complexity);
    if (result == NULL) { NOTE_FAILURE(87); goto error; }
    return result;

error:
    add_traceback("src.tarvek.tarvek", error_impl_line, error_line, error_file);
    return NULL;
}

/* METH_O: the host checks the arity and refuses keywords before this runs. */
static PyObject *
tarvek_entry(PyObject *self, PyObject *binary_sequence)
{
    if (!check_argument_type(binary_sequence, &PyUnicode_Type, 1, "binary_sequence", 1)) { NOTE_FAILURE(31); return NULL; }
    return tarvek_body(self, binary_sequence);
}

static char tarvek_doc[] = FUNCTION_DOC;

static PyMethodDef tarvek_method = {
    "tarvek", (PyCFunction)tarvek_entry, METH_O, tarvek_doc
};

/* The function is put in the namespace by the init itself. */
static PyMethodDef module_methods[] = {
    {0, 0, 0, 0}
};

/* Import. */

/* Compares the major and minor digits of the version built for with those
   of the running host; a mismatch only warns. */
static int
check_version(void)
{
    char ctversion[4], rtversion[4];
    PyOS_snprintf(ctversion, 4, "%d.%d", PY_MAJOR_VERSION, PY_MINOR_VERSION);
    PyOS_snprintf(rtversion, 4, "%s", Py_GetVersion());
    if (ctversion[0] != rtversion[0] || ctversion[2] != rtversion[2]) {
        char message[200];
        PyOS_snprintf(message, sizeof(message),
                      "compiletime version %s of module '%.100s' does not match runtime version %s",
                      ctversion, MODULE_NAME, rtversion);
        return PyErr_WarnEx(NULL, message, 1);
    }
    return 0;
}

/* Builds the rows in order; at the first failure the earlier rows keep
   their objects and the failing slot is left null. */
static int
init_strings(StringTableEntry *t)
{
    for (; t->p; ++t) {
        if (t->is_unicode)
            *t->p = PyUnicode_DecodeUTF8(t->s, t->n - 1, NULL);
        else
            *t->p = PyString_InternFromString(t->s);
        if (*t->p == NULL)
            return -1;
    }
    return 0;
}

PyMODINIT_FUNC EXPORTED
inittarvek(void)
{
    PyObject *function = NULL;
    PyObject *test_table = NULL;
    PyObject *builtins;

    if (check_version() < 0) { NOTE_FAILURE(1); goto error; }
    empty_tuple = PyTuple_New(0);
    if (empty_tuple == NULL) { NOTE_FAILURE(1); goto error; }
    empty_bytes = PyString_FromStringAndSize("", 0);
    if (empty_bytes == NULL) { NOTE_FAILURE(1); goto error; }

    /* The registry owns the module; the module keeps a reference of its own. */
    module = Py_InitModule4_64("tarvek", module_methods, literal_module_doc, NULL, PYTHON_API_VERSION);
    if (module == NULL) { NOTE_FAILURE(1); goto error; }
    Py_INCREF(module);
    module_dict = PyModule_GetDict(module);
    if (module_dict == NULL) { NOTE_FAILURE(1); goto error; }
    Py_INCREF(module_dict);
    builtins = PyImport_AddModule("__builtin__");
    if (builtins == NULL) { NOTE_FAILURE(1); goto error; }
    if (PyObject_SetAttrString(module, "__builtins__", builtins) < 0) { NOTE_FAILURE(1); goto error; }
    if (init_strings(string_table) < 0) { NOTE_FAILURE(1); goto error; }
    if (__pyx_module_is_main_src__tarvek) {
        if (PyObject_SetAttrString(module, "__name__", name_main) < 0) { NOTE_FAILURE(1); goto error; }
    }

    if (PyDict_SetItem(module_dict, name_author, text_author_name) < 0) { NOTE_FAILURE(19); goto error; }
    if (PyDict_SetItem(module_dict, name_version, text_0_1) < 0) { NOTE_FAILURE(20); goto error; }

    function = PyCFunction_NewEx(&tarvek_method, NULL, name_src_tarvek);
    if (function == NULL) { NOTE_FAILURE(31); goto error; }
    if (PyDict_SetItem(module_dict, name_tarvek, function) < 0) { NOTE_FAILURE(31); goto error; }
    Py_CLEAR(function);

    test_table = PyDict_New();
    if (test_table == NULL) { NOTE_FAILURE(1); goto error; }
    if (PyDict_SetItem(test_table, text_tarvek_line_31, text_function_doc) < 0) { NOTE_FAILURE(1); goto error; }
    if (PyDict_SetItem(module_dict, name_test, test_table) < 0) { NOTE_FAILURE(1); goto error; }
    Py_CLEAR(test_table);
    return;

error:
    Py_XDECREF(function);
    Py_XDECREF(test_table);
    if (module) {
        if (module_dict)
            add_traceback("init " MODULE_NAME, error_impl_line, error_line, error_file);
        Py_CLEAR(module);
    }
    else if (!PyErr_Occurred()) {
        PyErr_SetString(PyExc_ImportError, "init " MODULE_NAME);
    }
}

/* tarvek: the Lempel-Ziv complexity of a unicode string, as a native module
   for the wide-unicode Python 2.7.

   The module offers one function, tarvek(binary_sequence).  Every failure
   site records where it failed in terms of the module's logical source
   "src/tarvek" and of this file, and the function's failures, like those of
   the import once the module exists, add a traceback entry saying so. */

#include "Python.h"
#include "frameobject.h"

#include "tarvek_scan.h"

#ifndef Py_UNICODE_WIDE
#error "tarvek needs a wide-unicode (UCS4) Python 2.7: its strings are read as 32-bit units"
#endif

#define __Pyx_MODULE_NAME "src.tarvek"

#if defined(__GNUC__)
#define likely(x) __builtin_expect(!!(x), 1)
#define unlikely(x) __builtin_expect(!!(x), 0)
#define __PYX_EXPORT __attribute__((visibility("default")))
#else
#define likely(x) (x)
#define unlikely(x) (x)
#define __PYX_EXPORT
#endif

/* Record the failing site and leave through the routine's error exit.  The
   implementation line is the line where this is written. */
#define __PYX_ERR(lineno, label) \
    { __pyx_filename = __pyx_f; __pyx_lineno = (lineno); __pyx_clineno = __LINE__; goto label; }

/* Module state.  Everything here is made once, under the GIL, and lives
   until the process ends. */

static PyObject *__pyx_m = NULL;
static PyObject *__pyx_d = NULL;
static PyObject *__pyx_empty_tuple = NULL;
static PyObject *__pyx_empty_bytes = NULL;

static const char __pyx_f[] = "src/tarvek";
static const char *__pyx_cfilenm = "tarvek.cpp";
static const char *__pyx_filename = NULL;
static int __pyx_lineno = 0;
static int __pyx_clineno = 0;

/* Nonzero when a loader runs the module as its main program. */
extern "C" __PYX_EXPORT int __pyx_module_is_main_src__tarvek;
int __pyx_module_is_main_src__tarvek = 0;

static PyObject *__pyx_kp_u_0_1;
static PyObject *__pyx_kp_u_function_doc;
static PyObject *__pyx_kp_u_author_name;
static PyObject *__pyx_n_s_author;
static PyObject *__pyx_n_s_tarvek;
static PyObject *__pyx_kp_u_tarvek_line_31;
static PyObject *__pyx_n_s_main;
static PyObject *__pyx_n_s_src_tarvek;
static PyObject *__pyx_n_s_test;
static PyObject *__pyx_n_s_version;

/* The function's docstring is both its __doc__ and the one __test__ entry,
   so the two arrays are made from this one text. */
#define __PYX_FUNCTION_DOC \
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

static const char __pyx_k_0_1[] = "0.1";
static const char __pyx_k_function_doc[] = __PYX_FUNCTION_DOC;
static const char __pyx_k_author_name[] = "The tarvek developers";
static const char __pyx_k_author[] = "__author__";
static const char __pyx_k_tarvek[] = "tarvek";
static const char __pyx_k_tarvek_line_31[] = "tarvek (line 31)";
static const char __pyx_k_main[] = "__main__";
static const char __pyx_k_src_tarvek[] = "src.tarvek";
static const char __pyx_k_test[] = "__test__";
static const char __pyx_k_version[] = "__version__";

static const char __pyx_k_module_doc[] =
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

typedef struct {
    PyObject **p;
    const char *s;
    const Py_ssize_t n;
    const char *encoding;
    const char is_unicode;
    const char is_str;
    const char intern;
} __Pyx_StringTabEntry;

static __Pyx_StringTabEntry __pyx_string_tab[] = {
    {&__pyx_kp_u_0_1, __pyx_k_0_1, sizeof(__pyx_k_0_1), 0, 1, 0, 0},
    {&__pyx_kp_u_function_doc, __pyx_k_function_doc, sizeof(__pyx_k_function_doc), 0, 1, 0, 0},
    {&__pyx_kp_u_author_name, __pyx_k_author_name, sizeof(__pyx_k_author_name), 0, 1, 0, 0},
    {&__pyx_n_s_author, __pyx_k_author, sizeof(__pyx_k_author), 0, 0, 1, 1},
    {&__pyx_n_s_tarvek, __pyx_k_tarvek, sizeof(__pyx_k_tarvek), 0, 0, 1, 1},
    {&__pyx_kp_u_tarvek_line_31, __pyx_k_tarvek_line_31, sizeof(__pyx_k_tarvek_line_31), 0, 1, 0, 0},
    {&__pyx_n_s_main, __pyx_k_main, sizeof(__pyx_k_main), 0, 0, 1, 1},
    {&__pyx_n_s_src_tarvek, __pyx_k_src_tarvek, sizeof(__pyx_k_src_tarvek), 0, 0, 1, 1},
    {&__pyx_n_s_test, __pyx_k_test, sizeof(__pyx_k_test), 0, 0, 1, 1},
    {&__pyx_n_s_version, __pyx_k_version, sizeof(__pyx_k_version), 0, 0, 1, 1},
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
} __Pyx_CodeObjectCacheEntry;

typedef struct {
    int count;
    int max_count;
    __Pyx_CodeObjectCacheEntry *entries;
} __Pyx_CodeObjectCache;

static __Pyx_CodeObjectCache __pyx_code_cache = {0, 0, NULL};

/* The position of the first entry whose key is not below code_line, or
   count when every key is below it.  Needs count >= 1. */
static int __pyx_bisect_code_objects(__Pyx_CodeObjectCacheEntry *entries, int count, int code_line)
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

static PyCodeObject *__pyx_find_code_object(int code_line)
{
    PyCodeObject *code_object;
    int pos;
    if (unlikely(!code_line) || unlikely(!__pyx_code_cache.entries))
        return NULL;
    pos = __pyx_bisect_code_objects(__pyx_code_cache.entries, __pyx_code_cache.count, code_line);
    if (unlikely(pos >= __pyx_code_cache.count) || unlikely(__pyx_code_cache.entries[pos].code_line != code_line))
        return NULL;
    code_object = __pyx_code_cache.entries[pos].code_object;
    Py_INCREF(code_object);
    return code_object;
}

/* Only ever called right after a miss for the same key, with nothing in
   between that can run Python code or drop the GIL, so the key is absent. */
static void __pyx_insert_code_object(int code_line, PyCodeObject *code_object)
{
    int pos, i;
    __Pyx_CodeObjectCacheEntry *entries = __pyx_code_cache.entries;
    if (unlikely(!code_line))
        return;
    if (unlikely(!entries)) {
        entries = (__Pyx_CodeObjectCacheEntry *)PyMem_Malloc(64 * sizeof(__Pyx_CodeObjectCacheEntry));
        if (likely(entries)) {
            __pyx_code_cache.entries = entries;
            __pyx_code_cache.max_count = 64;
            __pyx_code_cache.count = 1;
            entries[0].code_line = code_line;
            entries[0].code_object = code_object;
            Py_INCREF(code_object);
        }
        return;
    }
    pos = __pyx_bisect_code_objects(__pyx_code_cache.entries, __pyx_code_cache.count, code_line);
    if (__pyx_code_cache.count == __pyx_code_cache.max_count) {
        int new_max = __pyx_code_cache.max_count + 64;
        entries = (__Pyx_CodeObjectCacheEntry *)PyMem_Realloc(
            __pyx_code_cache.entries, (size_t)new_max * sizeof(__Pyx_CodeObjectCacheEntry));
        if (unlikely(!entries))
            return;
        __pyx_code_cache.entries = entries;
        __pyx_code_cache.max_count = new_max;
    }
    for (i = __pyx_code_cache.count; i > pos; i--)
        entries[i] = entries[i - 1];
    entries[pos].code_line = code_line;
    entries[pos].code_object = code_object;
    __pyx_code_cache.count++;
    Py_INCREF(code_object);
}

static PyCodeObject *__Pyx_CreateCodeObjectForTraceback(const char *funcname, int c_line, int py_line,
                                                        const char *filename)
{
    PyCodeObject *py_code = NULL;
    PyObject *py_srcfile = NULL;
    PyObject *py_funcname = NULL;

    py_srcfile = PyString_FromString(filename);
    if (unlikely(!py_srcfile))
        goto bad;
    if (c_line)
        py_funcname = PyString_FromFormat("%s (%s:%d)", funcname, __pyx_cfilenm, c_line);
    else
        py_funcname = PyString_FromString(funcname);
    if (unlikely(!py_funcname))
        goto bad;
    py_code = PyCode_New(0, 0, 0, 0, __pyx_empty_bytes, __pyx_empty_tuple, __pyx_empty_tuple,
                         __pyx_empty_tuple, __pyx_empty_tuple, __pyx_empty_tuple, py_srcfile, py_funcname,
                         py_line, __pyx_empty_bytes);
bad:
    Py_XDECREF(py_srcfile);
    Py_XDECREF(py_funcname);
    return py_code;
}

/* Best effort: whatever fails in here, the caller's exception stays the
   one pending and the caller returns its failure value as it would. */
static void __Pyx_AddTraceback(const char *funcname, int c_line, int py_line, const char *filename)
{
    PyCodeObject *py_code;
    PyFrameObject *py_frame;
    int code_line = c_line ? c_line : py_line;

    py_code = __pyx_find_code_object(code_line);
    if (!py_code) {
        py_code = __Pyx_CreateCodeObjectForTraceback(funcname, c_line, py_line, filename);
        if (unlikely(!py_code))
            return;
        __pyx_insert_code_object(code_line, py_code);
    }
    py_frame = PyFrame_New(_PyThreadState_Current, py_code, __pyx_d, NULL);
    if (unlikely(!py_frame)) {
        Py_DECREF(py_code);
        return;
    }
    py_frame->f_lineno = py_line;
    PyTraceBack_Here(py_frame);
    Py_DECREF(py_code);
    Py_DECREF(py_frame);
}

/* Argument checks. */

static void __Pyx_RaiseArgumentTypeInvalid(const char *name, PyObject *obj, PyTypeObject *type)
{
    PyErr_Format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)", name,
                 type->tp_name, Py_TYPE(obj)->tp_name);
}

static int __Pyx_ArgTypeTest(PyObject *obj, PyTypeObject *type, int none_allowed, const char *name, int exact)
{
    if (none_allowed && obj == Py_None)
        return 1;
    if (likely(exact ? Py_TYPE(obj) == type : PyObject_TypeCheck(obj, type)))
        return 1;
    __Pyx_RaiseArgumentTypeInvalid(name, obj, type);
    return 0;
}

static PyObject *__Pyx_PyInt_From_unsigned_int(unsigned int value)
{
    return PyInt_FromLong((long)value);
}

/* The function. */

/* Up to this length every counter of the scan fits 32 bits; longer strings
   are measured with 64-bit counters, never on the low bits of the length. */
static const Py_ssize_t __pyx_scan32_max_length = 0xFFFFFFFDL;

static PyObject *__pyx_pf_3src_21tarvek_tarvek(PyObject *__pyx_self, PyObject *binary_sequence)
{
    PyObject *__pyx_r = NULL;
    Py_ssize_t length;
    const Py_UNICODE *units;
    (void)__pyx_self;

    if (unlikely(binary_sequence == Py_None)) {
        PyErr_SetString(PyExc_TypeError, "object of type 'NoneType' has no len()");
        __PYX_ERR(63, __pyx_L1_error)
    }
    /* The units are read in place: the caller's reference keeps the string
       alive, and the scan makes no host call that could run Python code. */
    length = PyUnicode_GET_SIZE(binary_sequence);
    units = PyUnicode_AS_UNICODE(binary_sequence);
    if (likely(length <= __pyx_scan32_max_length)) {
        DTYPE_t complexity = tarvek::complexity<DTYPE_t>((const uint32_t *)units, (DTYPE_t)length);
        __pyx_r = __Pyx_PyInt_From_unsigned_int(complexity);
        if (unlikely(!__pyx_r)) __PYX_ERR(87, __pyx_L1_error)
    }
    else {
        uint64_t complexity = tarvek::complexity<uint64_t>((const uint32_t *)units, (uint64_t)length);
        __pyx_r = PyInt_FromLong((long)complexity);
        if (unlikely(!__pyx_r)) __PYX_ERR(87, __pyx_L1_error)
    }
    return __pyx_r;

__pyx_L1_error:
    __Pyx_AddTraceback("src.tarvek.tarvek", __pyx_clineno, __pyx_lineno, __pyx_filename);
    return NULL;
}

/* METH_O: the host checks the arity and refuses keywords before this runs. */
static PyObject *__pyx_pw_3src_21tarvek_1tarvek(PyObject *__pyx_self, PyObject *binary_sequence)
{
    if (unlikely(!__Pyx_ArgTypeTest(binary_sequence, &PyUnicode_Type, 1, "binary_sequence", 1))) __PYX_ERR(31, __pyx_L1_error)
    return __pyx_pf_3src_21tarvek_tarvek(__pyx_self, binary_sequence);

__pyx_L1_error:
    return NULL;
}

static char __pyx_doc_3src_21tarvek_tarvek[] = __PYX_FUNCTION_DOC;

static PyMethodDef __pyx_mdef_3src_21tarvek_1tarvek = {
    "tarvek", (PyCFunction)__pyx_pw_3src_21tarvek_1tarvek, METH_O, __pyx_doc_3src_21tarvek_tarvek
};

/* The function is put in the namespace by the init itself. */
static PyMethodDef __pyx_methods[] = {
    {0, 0, 0, 0}
};

/* Import. */

/* Compares the major and minor digits of the version built for with those
   of the running host; a mismatch only warns. */
static int __Pyx_check_binary_version(void)
{
    char ctversion[4], rtversion[4];
    PyOS_snprintf(ctversion, 4, "%d.%d", PY_MAJOR_VERSION, PY_MINOR_VERSION);
    PyOS_snprintf(rtversion, 4, "%s", Py_GetVersion());
    if (ctversion[0] != rtversion[0] || ctversion[2] != rtversion[2]) {
        char message[200];
        PyOS_snprintf(message, sizeof(message),
                      "compiletime version %s of module '%.100s' does not match runtime version %s",
                      ctversion, __Pyx_MODULE_NAME, rtversion);
        return PyErr_WarnEx(NULL, message, 1);
    }
    return 0;
}

/* Builds the rows in order; at the first failure the earlier rows keep
   their objects and the failing slot is left null. */
static int __Pyx_InitStrings(__Pyx_StringTabEntry *t)
{
    for (; t->p; ++t) {
        if (t->is_unicode)
            *t->p = PyUnicode_DecodeUTF8(t->s, t->n - 1, NULL);
        else
            *t->p = PyString_InternFromString(t->s);
        if (unlikely(!*t->p))
            return -1;
    }
    return 0;
}

PyMODINIT_FUNC __PYX_EXPORT inittarvek(void)
{
    PyObject *__pyx_t_1 = NULL;
    PyObject *builtins;

    if (unlikely(__Pyx_check_binary_version() < 0)) __PYX_ERR(1, __pyx_L1_error)
    __pyx_empty_tuple = PyTuple_New(0);
    if (unlikely(!__pyx_empty_tuple)) __PYX_ERR(1, __pyx_L1_error)
    __pyx_empty_bytes = PyString_FromStringAndSize("", 0);
    if (unlikely(!__pyx_empty_bytes)) __PYX_ERR(1, __pyx_L1_error)

    /* The registry owns the module; the module keeps a reference of its own. */
    __pyx_m = Py_InitModule4_64("tarvek", __pyx_methods, __pyx_k_module_doc, NULL, PYTHON_API_VERSION);
    if (unlikely(!__pyx_m)) __PYX_ERR(1, __pyx_L1_error)
    Py_INCREF(__pyx_m);
    __pyx_d = PyModule_GetDict(__pyx_m);
    if (unlikely(!__pyx_d)) __PYX_ERR(1, __pyx_L1_error)
    Py_INCREF(__pyx_d);
    builtins = PyImport_AddModule("__builtin__");
    if (unlikely(!builtins)) __PYX_ERR(1, __pyx_L1_error)
    if (unlikely(PyObject_SetAttrString(__pyx_m, "__builtins__", builtins) < 0)) __PYX_ERR(1, __pyx_L1_error)
    if (unlikely(__Pyx_InitStrings(__pyx_string_tab) < 0)) __PYX_ERR(1, __pyx_L1_error)
    if (__pyx_module_is_main_src__tarvek) {
        if (unlikely(PyObject_SetAttrString(__pyx_m, "__name__", __pyx_n_s_main) < 0)) __PYX_ERR(1, __pyx_L1_error)
    }

    if (unlikely(PyDict_SetItem(__pyx_d, __pyx_n_s_author, __pyx_kp_u_author_name) < 0)) __PYX_ERR(19, __pyx_L1_error)
    if (unlikely(PyDict_SetItem(__pyx_d, __pyx_n_s_version, __pyx_kp_u_0_1) < 0)) __PYX_ERR(20, __pyx_L1_error)

    __pyx_t_1 = PyCFunction_NewEx(&__pyx_mdef_3src_21tarvek_1tarvek, NULL, __pyx_n_s_src_tarvek);
    if (unlikely(!__pyx_t_1)) __PYX_ERR(31, __pyx_L1_error)
    if (unlikely(PyDict_SetItem(__pyx_d, __pyx_n_s_tarvek, __pyx_t_1) < 0)) __PYX_ERR(31, __pyx_L1_error)
    Py_CLEAR(__pyx_t_1);

    __pyx_t_1 = PyDict_New();
    if (unlikely(!__pyx_t_1)) __PYX_ERR(1, __pyx_L1_error)
    if (unlikely(PyDict_SetItem(__pyx_t_1, __pyx_kp_u_tarvek_line_31, __pyx_kp_u_function_doc) < 0)) __PYX_ERR(1, __pyx_L1_error)
    if (unlikely(PyDict_SetItem(__pyx_d, __pyx_n_s_test, __pyx_t_1) < 0)) __PYX_ERR(1, __pyx_L1_error)
    Py_CLEAR(__pyx_t_1);
    return;

__pyx_L1_error:
    Py_XDECREF(__pyx_t_1);
    if (__pyx_m) {
        if (__pyx_d)
            __Pyx_AddTraceback("init " __Pyx_MODULE_NAME, __pyx_clineno, __pyx_lineno, __pyx_filename);
        Py_CLEAR(__pyx_m);
    }
    else if (!PyErr_Occurred()) {
        PyErr_SetString(PyExc_ImportError, "init " __Pyx_MODULE_NAME);
    }
}

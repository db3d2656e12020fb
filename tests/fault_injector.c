/* A test-only interposer, loaded with LD_PRELOAD into a Python 2.7 process,
   that makes host calls made from tarvek.so fail the way the host fails.

   TARVEK_FAULT=NAME:N[:noexc]  the Nth call of host function NAME made from
                                tarvek.so fails: it returns the failure value,
                                with a MemoryError set (an allocator returns
                                NULL and sets nothing), or with nothing set
                                when noexc is given.
   TARVEK_FAKE_VERSION=TEXT     Py_GetVersion, called from tarvek.so, returns
                                TEXT.

   Calls from anywhere else, and every call that is not made to fail, go to
   the real function.  At exit the interposer writes to stderr one line per
   function that tarvek.so called: "fault_injector: NAME calls C failed F". */
#include <Python.h> /* defines _GNU_SOURCE */
#include <frameobject.h>

#include <dlfcn.h>
#include <link.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
    const char *name;
    long calls;
    long failed;
} hook_t;

enum {
    H_Py_GetVersion, H_PyTuple_New, H_PyString_FromStringAndSize, H_Py_InitModule4_64, H_PyModule_GetDict,
    H_PyImport_AddModule, H_PyObject_SetAttrString, H_PyUnicodeUCS4_DecodeUTF8, H_PyString_InternFromString,
    H_PyDict_SetItem, H_PyCFunction_NewEx, H_PyDict_New, H_PyInt_FromLong, H_PyString_FromString,
    H_PyString_FromFormat, H_PyCode_New, H_PyFrame_New, H_PyMem_Malloc, H_PyMem_Realloc, H_PyTraceBack_Here,
    H_COUNT
};

static hook_t hooks[H_COUNT] = {
    {"Py_GetVersion", 0, 0}, {"PyTuple_New", 0, 0}, {"PyString_FromStringAndSize", 0, 0},
    {"Py_InitModule4_64", 0, 0}, {"PyModule_GetDict", 0, 0}, {"PyImport_AddModule", 0, 0},
    {"PyObject_SetAttrString", 0, 0}, {"PyUnicodeUCS4_DecodeUTF8", 0, 0}, {"PyString_InternFromString", 0, 0},
    {"PyDict_SetItem", 0, 0}, {"PyCFunction_NewEx", 0, 0}, {"PyDict_New", 0, 0}, {"PyInt_FromLong", 0, 0},
    {"PyString_FromString", 0, 0}, {"PyString_FromFormat", 0, 0}, {"PyCode_New", 0, 0}, {"PyFrame_New", 0, 0},
    {"PyMem_Malloc", 0, 0}, {"PyMem_Realloc", 0, 0}, {"PyTraceBack_Here", 0, 0},
};

static int fault_hook = -1;
static long fault_call;
static int fault_sets_exception = 1;

static void report(void)
{
    int i;
    for (i = 0; i < H_COUNT; i++)
        if (hooks[i].calls)
            fprintf(stderr, "fault_injector: %s calls %ld failed %ld\n", hooks[i].name, hooks[i].calls,
                    hooks[i].failed);
}

__attribute__((constructor)) static void configure(void)
{
    const char *fault = getenv("TARVEK_FAULT");
    int i;
    atexit(report);
    if (!fault || !*fault)
        return;
    for (i = 0; i < H_COUNT; i++) {
        size_t n = strlen(hooks[i].name);
        if (strncmp(fault, hooks[i].name, n) == 0 && fault[n] == ':') {
            char *end;
            fault_hook = i;
            fault_call = strtol(fault + n + 1, &end, 10);
            fault_sets_exception = strcmp(end, ":noexc") != 0;
            return;
        }
    }
    fprintf(stderr, "fault_injector: unknown TARVEK_FAULT %s\n", fault);
    abort();
}

/* The callers' loaded objects, looked up once each: most hooked calls come
   from the interpreter itself, and a lookup per call would slow it down. */
typedef struct {
    uintptr_t start, end;
    int is_module;
} range_t;

static range_t ranges[64];
static int range_count;

static int find_object(struct dl_phdr_info *info, size_t size, void *data)
{
    range_t *found = (range_t *)data;
    uintptr_t address = found->start, start = UINTPTR_MAX, end = 0;
    int i, contains = 0;
    const char *base;
    (void)size;
    for (i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) *ph = &info->dlpi_phdr[i];
        uintptr_t s = info->dlpi_addr + ph->p_vaddr, e = s + ph->p_memsz;
        if (ph->p_type != PT_LOAD)
            continue;
        contains |= s <= address && address < e;
        start = s < start ? s : start;
        end = e > end ? e : end;
    }
    if (!contains)
        return 0;
    base = strrchr(info->dlpi_name, '/');
    found->start = start;
    found->end = end;
    found->is_module = strcmp(base ? base + 1 : info->dlpi_name, "tarvek.so") == 0;
    return 1;
}

static int from_module(const void *caller)
{
    uintptr_t address = (uintptr_t)caller;
    range_t found = {address, 0, 0};
    int i;
    for (i = 0; i < range_count; i++)
        if (ranges[i].start <= address && address < ranges[i].end)
            return ranges[i].is_module;
    if (!dl_iterate_phdr(find_object, &found))
        return 0;
    if (range_count < 64)
        ranges[range_count++] = found;
    return found.is_module;
}

static void *real(const char *name)
{
    void *f = dlsym(RTLD_NEXT, name);
    if (!f) {
        fprintf(stderr, "fault_injector: no %s\n", name);
        abort();
    }
    return f;
}

/* Counts a call from the module and says whether it is the one to fail;
   a failing call sets the host's exception as the real one would. */
static int fails(int hook, const void *caller, int sets_exception)
{
    if (!from_module(caller))
        return 0;
    hooks[hook].calls++;
    if (hook != fault_hook || hooks[hook].calls != fault_call)
        return 0;
    hooks[hook].failed++;
    if (sets_exception && fault_sets_exception)
        PyErr_NoMemory();
    return 1;
}

#define CALLER __builtin_return_address(0)
#define REAL(name) \
    (__extension__({ static __typeof__(&name) real_; if (!real_) real_ = (__typeof__(&name))real(#name); real_; }))

const char *Py_GetVersion(void)
{
    const char *fake = getenv("TARVEK_FAKE_VERSION");
    if (from_module(CALLER)) {
        hooks[H_Py_GetVersion].calls++;
        if (fake)
            return fake;
    }
    return REAL(Py_GetVersion)();
}

PyObject *PyTuple_New(Py_ssize_t size)
{
    return fails(H_PyTuple_New, CALLER, 1) ? NULL : REAL(PyTuple_New)(size);
}

PyObject *PyString_FromStringAndSize(const char *s, Py_ssize_t size)
{
    return fails(H_PyString_FromStringAndSize, CALLER, 1) ? NULL : REAL(PyString_FromStringAndSize)(s, size);
}

PyObject *Py_InitModule4_64(const char *name, PyMethodDef *methods, const char *doc, PyObject *self, int api)
{
    return fails(H_Py_InitModule4_64, CALLER, 1) ? NULL : REAL(Py_InitModule4_64)(name, methods, doc, self, api);
}

PyObject *PyModule_GetDict(PyObject *m)
{
    return fails(H_PyModule_GetDict, CALLER, 1) ? NULL : REAL(PyModule_GetDict)(m);
}

PyObject *PyImport_AddModule(const char *name)
{
    return fails(H_PyImport_AddModule, CALLER, 1) ? NULL : REAL(PyImport_AddModule)(name);
}

int PyObject_SetAttrString(PyObject *o, const char *name, PyObject *v)
{
    return fails(H_PyObject_SetAttrString, CALLER, 1) ? -1 : REAL(PyObject_SetAttrString)(o, name, v);
}

PyObject *PyUnicodeUCS4_DecodeUTF8(const char *s, Py_ssize_t size, const char *errors)
{
    return fails(H_PyUnicodeUCS4_DecodeUTF8, CALLER, 1) ? NULL : REAL(PyUnicodeUCS4_DecodeUTF8)(s, size, errors);
}

PyObject *PyString_InternFromString(const char *s)
{
    return fails(H_PyString_InternFromString, CALLER, 1) ? NULL : REAL(PyString_InternFromString)(s);
}

int PyDict_SetItem(PyObject *d, PyObject *k, PyObject *v)
{
    return fails(H_PyDict_SetItem, CALLER, 1) ? -1 : REAL(PyDict_SetItem)(d, k, v);
}

PyObject *PyCFunction_NewEx(PyMethodDef *ml, PyObject *self, PyObject *module)
{
    return fails(H_PyCFunction_NewEx, CALLER, 1) ? NULL : REAL(PyCFunction_NewEx)(ml, self, module);
}

PyObject *PyDict_New(void)
{
    return fails(H_PyDict_New, CALLER, 1) ? NULL : REAL(PyDict_New)();
}

PyObject *PyInt_FromLong(long value)
{
    return fails(H_PyInt_FromLong, CALLER, 1) ? NULL : REAL(PyInt_FromLong)(value);
}

PyObject *PyString_FromString(const char *s)
{
    return fails(H_PyString_FromString, CALLER, 1) ? NULL : REAL(PyString_FromString)(s);
}

PyObject *PyString_FromFormat(const char *format, ...)
{
    PyObject *result;
    va_list args;
    if (fails(H_PyString_FromFormat, CALLER, 1))
        return NULL;
    va_start(args, format);
    result = PyString_FromFormatV(format, args);
    va_end(args);
    return result;
}

PyCodeObject *PyCode_New(int argcount, int nlocals, int stacksize, int flags, PyObject *code, PyObject *consts,
                         PyObject *names, PyObject *varnames, PyObject *freevars, PyObject *cellvars,
                         PyObject *filename, PyObject *name, int firstlineno, PyObject *lnotab)
{
    if (fails(H_PyCode_New, CALLER, 1))
        return NULL;
    return REAL(PyCode_New)(argcount, nlocals, stacksize, flags, code, consts, names, varnames, freevars, cellvars,
                            filename, name, firstlineno, lnotab);
}

PyFrameObject *PyFrame_New(PyThreadState *tstate, PyCodeObject *code, PyObject *globals, PyObject *locals)
{
    return fails(H_PyFrame_New, CALLER, 1) ? NULL : REAL(PyFrame_New)(tstate, code, globals, locals);
}

void *PyMem_Malloc(size_t n)
{
    return fails(H_PyMem_Malloc, CALLER, 0) ? NULL : REAL(PyMem_Malloc)(n);
}

void *PyMem_Realloc(void *p, size_t n)
{
    return fails(H_PyMem_Realloc, CALLER, 0) ? NULL : REAL(PyMem_Realloc)(p, n);
}

/* The host's own failure here restores the exception it found. */
int PyTraceBack_Here(PyFrameObject *frame)
{
    return fails(H_PyTraceBack_Here, CALLER, 0) ? -1 : REAL(PyTraceBack_Here)(frame);
}

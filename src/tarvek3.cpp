/* tarvek for Python 3: the Lempel-Ziv complexity of a sequence of symbols,
   as a native module for CPython 3.8 and later.

   The module offers one function, tarvek(binary_sequence).  A str is read
   in place at its own width, a buffer of integers or booleans in place
   where its items are contiguous and of 1, 2 or 4 bytes, and anything else
   is first narrowed or mapped to small integers, once.  The scan runs
   without the interpreter lock on any input long enough to pay for it. */

#define PY_SSIZE_T_CLEAN
#include "Python.h"

#include "scan/scan.h"

#include <algorithm>

#if PY_VERSION_HEX < 0x03080000
#error "tarvek needs CPython 3.8 or later"
#endif

/* The module is built with hidden symbols; before 3.9 PyMODINIT_FUNC does
   not export the import entry point itself. */
#if defined(__GNUC__)
#define EXPORTED __attribute__((visibility("default")))
#else
#define EXPORTED
#endif

/* Below this many units the scan takes less time than giving up the
   interpreter lock and taking it back. */
static const Py_ssize_t release_length = 1000;

/* Up to this length every counter of the scan fits 32 bits. */
static const Py_ssize_t scan32_max_length = 0xFFFFFFFDL;

/* Helpers. */

/* A benchmark build (TARVEK_STRAIGHT_SCAN) measures with the straight scan,
   to time the fast one against it through the same binding. */
template <typename Unit>
static uint64_t
scan(const Unit *units, Py_ssize_t length)
{
#if defined(TARVEK_STRAIGHT_SCAN)
    return tarvek::straight_complexity<uint64_t>(units, uint64_t(length));
#else
    if (length <= scan32_max_length)
        return tarvek::complexity<DTYPE_t>(units, DTYPE_t(length));
    return tarvek::complexity<uint64_t>(units, uint64_t(length));
#endif
}

static uint64_t
scan_width(const void *units, int width, Py_ssize_t length)
{
    if (width == 1)
        return scan((const uint8_t *)units, length);
    if (width == 2)
        return scan((const uint16_t *)units, length);
    return scan((const uint32_t *)units, length);
}

/* The count of `length` units of `width` bytes from `units`, which nothing
   frees or resizes during the call: a str, a buffer held by its view, or
   memory of the call's own.  The scan makes no host call, so it runs with
   the lock released; a buffer that another thread writes meanwhile gives
   an undefined count, never a read past its end. */
static PyObject *
count_units(const void *units, int width, Py_ssize_t length)
{
    uint64_t complexity;
    if (length <= 1)
        return PyLong_FromLong(2);  /* as the scan's first step, without the call */
    if (length < release_length) {
        complexity = scan_width(units, width, length);
    }
    else {
        Py_BEGIN_ALLOW_THREADS
        complexity = scan_width(units, width, length);
        Py_END_ALLOW_THREADS
    }
    return PyLong_FromLong(long(complexity));  // every count fits: it is at most the length + 1
}

static PyObject *
refuse_type(PyObject *obj)
{
    PyErr_Format(PyExc_TypeError,
                 "tarvek() takes a str, a bytes-like object or one-dimensional array of integers or booleans, "
                 "or a sequence of hashable items, not %.200s",
                 Py_TYPE(obj)->tp_name);
    return NULL;
}

/* The kind of a buffer's items, from its struct format: 'i' for integers
   and booleans, signed (`is_signed`) or not, 'f' for floating-point
   numbers, 'O' for objects, 0 for anything else.  Byte order only matters
   to the values, never to which items are equal; `swapped` says whether
   the items are stored in the other order. */
static int
item_kind(const char *format, int *is_signed, int *swapped)
{
    const int little = PY_LITTLE_ENDIAN;
    *swapped = 0;
    if (format == NULL)
        format = "B";
    switch (*format) {
    case '@':
    case '=':
        format++;
        break;
    case '<':
        *swapped = !little;
        format++;
        break;
    case '>':
    case '!':
        *swapped = little;
        format++;
        break;
    }
    if (format[0] == '\0' || format[1] != '\0')
        return (format[0] == 'Z') ? 'f' : 0;
    *is_signed = strchr("bhilqn", format[0]) != NULL;
    if (strchr("bBhHiIlLqQnN?cuw", format[0]))
        return 'i';
    if (strchr("efd", format[0]))
        return 'f';
    return format[0] == 'O' ? 'O' : 0;
}

/* Item i of a one-dimensional view, as an integer in which the order of
   signed items is kept. */
static uint64_t
item_key(const Py_buffer *view, Py_ssize_t i, int is_signed, int swapped)
{
    const char *p = (const char *)view->buf + i * view->strides[0];
    uint64_t value = 0;
    switch (view->itemsize) {
    case 1: {
        uint8_t x;
        memcpy(&x, p, 1);
        value = is_signed ? uint64_t(int64_t(int8_t(x))) : x;
        break;
    }
    case 2: {
        uint16_t x;
        memcpy(&x, p, 2);
        x = swapped ? __builtin_bswap16(x) : x;
        value = is_signed ? uint64_t(int64_t(int16_t(x))) : x;
        break;
    }
    case 4: {
        uint32_t x;
        memcpy(&x, p, 4);
        x = swapped ? __builtin_bswap32(x) : x;
        value = is_signed ? uint64_t(int64_t(int32_t(x))) : x;
        break;
    }
    default:
        memcpy(&value, p, 8);
        value = swapped ? __builtin_bswap64(value) : value;
        break;
    }
    return is_signed ? value ^ (uint64_t(1) << 63) : value;
}

/* The width of units that holds `values` distinct values, or a span of
   that many values. */
static int
width_for(uint64_t values)
{
    return values <= 0x100 ? 1 : values <= 0x10000 ? 2 : 4;
}

template <typename Unit>
static void
store_offsets(Unit *units, const Py_buffer *view, Py_ssize_t length, int is_signed, int swapped, uint64_t least)
{
    for (Py_ssize_t i = 0; i < length; i++)
        units[i] = Unit(item_key(view, i, is_signed, swapped) - least);
}

template <typename Unit>
static void
store_ranks(Unit *units, const uint64_t *keys, const uint64_t *distinct, size_t count, Py_ssize_t length)
{
    for (Py_ssize_t i = 0; i < length; i++)
        units[i] = Unit(std::lower_bound(distinct, distinct + count, keys[i]) - distinct);
}

/* The count of a buffer whose items cannot be read in place (8-byte, or
   strided): each is narrowed once to the least width that keeps the items
   apart, its distance from the least item, or where those distances need
   more than 32 bits, its rank among the distinct items. */
static PyObject *
count_narrowed(const Py_buffer *view, int is_signed, int swapped)
{
    const Py_ssize_t length = view->shape[0];
    uint64_t least = UINT64_MAX, most = 0, *keys = NULL, *distinct = NULL;
    void *units = NULL;
    PyObject *result = NULL;
    int width;

    for (Py_ssize_t i = 0; i < length; i++) {
        const uint64_t key = item_key(view, i, is_signed, swapped);
        least = key < least ? key : least;
        most = key > most ? key : most;
    }
    if (length == 0 || most - least < 0xFFFFFFFFu) {
        width = width_for(length ? most - least + 1 : 1);
        units = PyMem_Malloc(size_t(length ? length : 1) * size_t(width));
        if (units == NULL) {
            PyErr_NoMemory();
            goto done;
        }
        if (width == 1)
            store_offsets((uint8_t *)units, view, length, is_signed, swapped, least);
        else if (width == 2)
            store_offsets((uint16_t *)units, view, length, is_signed, swapped, least);
        else
            store_offsets((uint32_t *)units, view, length, is_signed, swapped, least);
    }
    else {
        size_t count;
        keys = (uint64_t *)PyMem_Malloc(size_t(length) * sizeof(uint64_t));
        distinct = (uint64_t *)PyMem_Malloc(size_t(length) * sizeof(uint64_t));
        if (keys == NULL || distinct == NULL) {
            PyErr_NoMemory();
            goto done;
        }
        for (Py_ssize_t i = 0; i < length; i++)
            keys[i] = distinct[i] = item_key(view, i, is_signed, swapped);
        std::sort(distinct, distinct + length);
        count = size_t(std::unique(distinct, distinct + length) - distinct);
        width = width_for(count);
        units = PyMem_Malloc(size_t(length) * size_t(width));
        if (units == NULL) {
            PyErr_NoMemory();
            goto done;
        }
        if (width == 1)
            store_ranks((uint8_t *)units, keys, distinct, count, length);
        else if (width == 2)
            store_ranks((uint16_t *)units, keys, distinct, count, length);
        else
            store_ranks((uint32_t *)units, keys, distinct, count, length);
    }
    result = count_units(units, width, length);

done:
    PyMem_Free(keys);
    PyMem_Free(distinct);
    PyMem_Free(units);
    return result;
}

/* The count of any other sequence: its items are told apart by Python's
   own equality, through a dict that gives each item met the next small
   integer; small ints and bools, the usual items, take a table in front of
   it, filled through the dict so that 1, True and 1.0 stay one symbol. */
static PyObject *
count_sequence(PyObject *sequence)
{
    PyObject *items = NULL, *ids = NULL, *result = NULL;
    uint32_t *units = NULL, small[256];
    Py_ssize_t length;
    size_t count = 0;

    items = PySequence_Fast(sequence, "tarvek() takes a sequence");
    if (items == NULL)
        goto done;
    length = PySequence_Fast_GET_SIZE(items);
    ids = PyDict_New();
    if (ids == NULL)
        goto done;
    units = (uint32_t *)PyMem_Malloc(size_t(length ? length : 1) * sizeof(uint32_t));
    if (units == NULL) {
        PyErr_NoMemory();
        goto done;
    }
    memset(small, 0xFF, sizeof small);
    for (Py_ssize_t i = 0; i < length; i++) {
        PyObject *item = PySequence_Fast_GET_ITEM(items, i), *id;
        long value = -1;
        if (PyLong_CheckExact(item) || PyBool_Check(item)) {
            int overflow;
            value = PyLong_AsLongAndOverflow(item, &overflow);
            if (overflow || value < 0 || value > 255)
                value = -1;
            else if (small[value] != UINT32_MAX) {
                units[i] = small[value];
                continue;
            }
        }
        id = PyDict_GetItemWithError(ids, item);
        if (id != NULL) {
            units[i] = uint32_t(PyLong_AsUnsignedLong(id));
        }
        else if (PyErr_Occurred()) {
            goto done;
        }
        else {
            if (count == UINT32_MAX) {
                PyErr_SetString(PyExc_OverflowError, "tarvek() takes at most 2**32 - 1 distinct items");
                goto done;
            }
            id = PyLong_FromSize_t(count);
            if (id == NULL || PyDict_SetItem(ids, item, id) < 0) {
                Py_XDECREF(id);
                goto done;
            }
            Py_DECREF(id);
            units[i] = uint32_t(count++);
        }
        if (value >= 0)
            small[value] = units[i];
    }
    /* The items are mapped; the scan runs on bytes where they fit. */
    if (count <= 0x100) {
        uint8_t *bytes = (uint8_t *)units;
        for (Py_ssize_t i = 0; i < length; i++)
            bytes[i] = uint8_t(units[i]);
        result = count_units(units, 1, length);
    }
    else {
        result = count_units(units, 4, length);
    }

done:
    Py_XDECREF(items);
    Py_XDECREF(ids);
    PyMem_Free(units);
    return result;
}

static PyObject *
count_str(PyObject *text)
{
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(text) < 0)
        return NULL;
#endif
    /* A str never changes, and the caller's reference keeps it alive. */
    return count_units(PyUnicode_DATA(text), PyUnicode_KIND(text), PyUnicode_GET_LENGTH(text));
}

/* The count of an object with the buffer protocol, or NULL with
   `*not_items` set when its items are objects, for the sequence path. */
static PyObject *
count_buffer(PyObject *obj, int *not_items)
{
    Py_buffer view;
    PyObject *result = NULL;
    int kind, is_signed = 0, swapped;

    *not_items = 0;
    if (PyObject_GetBuffer(obj, &view, PyBUF_RECORDS_RO) < 0)
        return NULL;
    kind = item_kind(view.format, &is_signed, &swapped);
    if (view.ndim != 1) {
        if (view.ndim == 0)
            PyErr_Format(PyExc_TypeError, "tarvek() takes a sequence, not a 0-dimensional %.200s",
                         Py_TYPE(obj)->tp_name);
        else
            PyErr_Format(PyExc_ValueError,
                         "tarvek() takes a one-dimensional sequence, not a %.200s of %d dimensions; "
                         "call it once per row, as in [tarvek(row) for row in x]",
                         Py_TYPE(obj)->tp_name, view.ndim);
        goto done;
    }
    if (kind == 'O') {
        *not_items = 1;
        goto done;
    }
    if (kind == 'f') {
        PyErr_Format(PyExc_TypeError,
                     "tarvek() takes integers or booleans, not floating-point numbers (a %.200s of format '%.20s'); "
                     "binarise them first, as in tarvek(x > numpy.median(x))",
                     Py_TYPE(obj)->tp_name, view.format);
        goto done;
    }
    if (kind != 'i' || !(view.itemsize == 1 || view.itemsize == 2 || view.itemsize == 4 || view.itemsize == 8)) {
        PyErr_Format(PyExc_TypeError, "tarvek() takes a buffer of integers or booleans, not items of format '%.20s'",
                     view.format ? view.format : "B");
        goto done;
    }
    /* The view keeps the buffer from being freed or resized until it is
       released. */
    if (view.strides[0] == view.itemsize && view.itemsize <= 4)
        result = count_units(view.buf, int(view.itemsize), view.shape[0]);
    else
        result = count_narrowed(&view, is_signed, swapped);

done:
    PyBuffer_Release(&view);
    return result;
}

/* The function. */

PyDoc_STRVAR(tarvek_doc,
"tarvek($module, binary_sequence, /)\n"
"--\n"
"\n"
"The Lempel-Ziv complexity of a sequence: the number of components met\n"
"when it is cut from left to right, each the longest stretch that repeats\n"
"one starting earlier, and the symbol after it.\n"
"\n"
">>> s = '1001111011000010'\n"
">>> tarvek(s)  # 1 / 0 / 01 / 1110 / 1100 / 0010\n"
"6\n"
">>> tarvek('1010101010101010')  # 1 / 0 / 10101010101010\n"
"3\n"
">>> tarvek('1001111011000010000010')  # 1 / 0 / 01 / 1110 / 1100 / 0010 / 000010\n"
"7\n"
">>> tarvek('100111101100001000001010')  # 1 / 0 / 01 / 1110 / 1100 / 0010 / 0000101 / 0\n"
"8\n"
"\n"
"Symbols are only compared, so any will do, and every kind of sequence\n"
"counts the same for the same symbols:\n"
"\n"
">>> tarvek(b'1001111011000010'), tarvek([1, 0, 0, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 1, 0])\n"
"(6, 6)\n"
">>> tarvek('xyz')  # x / y / z, and the empty component after a new last symbol\n"
"4\n"
">>> tarvek('')\n"
"2\n"
"\n"
"binary_sequence may be\n"
"\n"
"- a str, read in place;\n"
"- a bytes-like object or a one-dimensional array of integers or booleans\n"
"  (bytes, bytearray, memoryview, array.array, a NumPy array of bool or\n"
"  int8 to uint64, strided or not), read in place where its items are\n"
"  contiguous and of 1, 2 or 4 bytes, and otherwise narrowed once;\n"
"- any other sequence of hashable items (a list or tuple of ints, of\n"
"  bools, of one-character strings...), whose items are told apart by\n"
"  Python's equality.\n"
"\n"
"Binarise real-valued signals first, as in tarvek(x > numpy.median(x)),\n"
"and measure a 2-D array one row at a time.  The scan gives up the\n"
"interpreter lock on any input of 1000 symbols or more, so threads that\n"
"measure many sequences run in parallel; a buffer that another thread\n"
"changes during the call gives an undefined count, but is never read\n"
"past its end.");

/* Anything but a str.  Kept out of line, since its frame (a buffer view)
   would slow down the call on a short str by a quarter. */
static PyObject * __attribute__((noinline))
count_other(PyObject *obj)
{
    PyObject *result;
    int not_items;

    if (PyObject_CheckBuffer(obj)) {
        result = count_buffer(obj, &not_items);
        if (result != NULL || !not_items)
            return result;
    }
    if (PySequence_Check(obj))
        return count_sequence(obj);
    return refuse_type(obj);
}

/* METH_O: the host checks the arity and refuses keywords before this runs. */
static PyObject *
tarvek_tarvek(PyObject *module, PyObject *binary_sequence)
{
    (void)module;
    if (PyUnicode_Check(binary_sequence))
        return count_str(binary_sequence);
    return count_other(binary_sequence);
}

static PyMethodDef module_methods[] = {
    {"tarvek", (PyCFunction)tarvek_tarvek, METH_O, tarvek_doc},
    {NULL, NULL, 0, NULL}
};

/* Import. */

PyDoc_STRVAR(module_doc,
"Lempel-Ziv complexity of a sequence, computed by a native extension.\n"
"\n"
"tarvek(binary_sequence) counts the components met when the sequence is\n"
"cut from left to right; the count is exact, the memory it takes fixed\n"
"for a str or an array of 1, 2 or 4-byte integers, which it reads in\n"
"place.\n"
"\n"
">>> from tarvek import tarvek\n"
">>> tarvek('1001111011000010')  # 1 / 0 / 01 / 1110 / 1100 / 0010\n"
"6\n"
"\n"
"Measuring many epochs of a recording, binarised:\n"
"\n"
"    import concurrent.futures, numpy\n"
"    x = numpy.random.default_rng(1).standard_normal((64, 10000))\n"
"    rows = x > numpy.median(x, axis=1, keepdims=True)\n"
"    with concurrent.futures.ThreadPoolExecutor() as pool:\n"
"        counts = list(pool.map(tarvek, rows))\n");

static struct PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "tarvek",
    module_doc,
    -1,
    module_methods,
    NULL, NULL, NULL, NULL
};

extern "C" EXPORTED PyObject *PyInit_tarvek(void);

PyMODINIT_FUNC
PyInit_tarvek(void)
{
    PyObject *module = PyModule_Create(&module_def);
    if (module == NULL)
        return NULL;
    if (PyModule_AddStringConstant(module, "__version__", "0.1") < 0 ||
        PyModule_AddStringConstant(module, "__author__", "The tarvek developers") < 0) {
        Py_DECREF(module);
        return NULL;
    }
    return module;
}

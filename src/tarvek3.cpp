/* tarvek for Python 3: the Lempel-Ziv complexity of a sequence of symbols,
   as a native module for CPython 3.8 and later.

   The module offers one function, tarvek(binary_sequence).  A str is read
   in place at its own width, a buffer in place where its items are
   contiguous and of 1, 2 or 4 bytes, and anything else is first narrowed
   or mapped to small integers, once.  Work that reads only memory runs
   without the interpreter lock on any input long enough to pay for it,
   and a long call asks for signals as it goes, so that Ctrl-C stops it.
   The module keeps no state of its own, so any interpreter may load it. */

#define PY_SSIZE_T_CLEAN
#include "Python.h"

#include "index/choice.h"
#include "scan/scan.h"

#include <string.h>
#include <time.h>

#if PY_VERSION_HEX < 0x03080000
#error "tarvek needs CPython 3.8 or later"
#endif

/* The version, from the file VERSION, which the build passes on. */
#ifndef TARVEK_VERSION
#error "build with -DTARVEK_VERSION=\"...\" from the file VERSION, as CMake and setup.py do"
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

/* A long call takes the lock back to ask for signals at most this often,
   so a Ctrl-C is answered within about this; the lock, which a busy
   thread holds for up to its switch interval (5 ms), is then asked for
   too rarely to cost anything measurable. */
static const int64_t signal_interval_ns = 10 * 1000 * 1000;

/* Narrowing and mapping ask for signals every this many items, a
   multiple of the keys that narrowing reads at a time. */
static const Py_ssize_t items_per_poll = 1 << 16;

/* Giving up the lock. */

/* A call's hold on the interpreter lock.  Work that reads only memory (a
   str, a buffer that the call's view keeps alive, the call's own arrays)
   runs with the lock given up and asks `poll` as it goes; every
   signal_interval_ns the poll takes the lock back just long enough for
   PyErr_CheckSignals, and a handler that raises, as Ctrl-C's does, stops
   the work with its exception pending.  Python runs handlers in the main
   thread only; elsewhere the check finds nothing. */
struct Unlocked {
    tarvek::Poll poll;     // first, so that the scan's Poll * is this
    PyThreadState *saved;  // while the lock is given up, else NULL
    int64_t next_check;    // on the monotonic clock, in ns
    bool stopped;          // a handler raised: its exception is pending
};

static int64_t
now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

static bool
ask_for_signals(tarvek::Poll *poll)
{
    Unlocked *call = reinterpret_cast<Unlocked *>(poll);
    const int64_t now = now_ns();
    if (now < call->next_check)
        return false;
    call->next_check = now + signal_interval_ns;
    if (call->saved)
        PyEval_RestoreThread(call->saved);
    call->stopped = PyErr_CheckSignals() < 0;
    if (call->saved)
        call->saved = PyEval_SaveThread();
    return call->stopped;
}

/* Gives up the lock for work over `length` items, where that pays; the
   poll is ready either way. */
static void
unlock(Unlocked *call, Py_ssize_t length)
{
    call->poll = tarvek::Poll{ask_for_signals, 0, 0, 0, 0};  // asked at the scan's own pace
    call->next_check = now_ns() + signal_interval_ns;
    call->stopped = false;
    call->saved = length >= release_length ? PyEval_SaveThread() : NULL;
}

static void
relock(Unlocked *call)
{
    if (call->saved)
        PyEval_RestoreThread(call->saved);
    call->saved = NULL;
}

/* Counting units. */

/* A benchmark build (TARVEK_STRAIGHT_SCAN) measures with the straight scan,
   to time the fast one against it through the same binding.  Otherwise
   the fast scan runs first, and a long one is finished by the index
   (index/choice.h); where the index's memory cannot be had, the scan
   counts it all, so that no allocation failure is an error.  0 when the
   poll stops the count. */
template <typename Unit>
static uint64_t
scan(const Unit *units, Py_ssize_t length, tarvek::Poll *poll)
{
#if defined(TARVEK_STRAIGHT_SCAN)
    (void)poll;
    return tarvek::straight_complexity<uint64_t>(units, uint64_t(length));
#else
    if (length <= scan32_max_length)
        return tarvek::index::count<DTYPE_t>(units, uint64_t(length), poll).complexity;
    return tarvek::index::count<uint64_t>(units, uint64_t(length), poll).complexity;
#endif
}

static uint64_t
scan_width(const void *units, int width, Py_ssize_t length, tarvek::Poll *poll)
{
    if (width == 1)
        return scan((const uint8_t *)units, length, poll);
    if (width == 2)
        return scan((const uint16_t *)units, length, poll);
    return scan((const uint32_t *)units, length, poll);
}

/* The count of `length` units of `width` bytes from `units`, which nothing
   frees or resizes during the call: a str, a buffer held by its view, or
   memory of the call's own.  The scan makes no host call, so it runs with
   the lock given up; a buffer that another thread writes meanwhile gives
   an undefined count, never a read past its end. */
static PyObject *
count_units(const void *units, int width, Py_ssize_t length)
{
    Unlocked call;
    uint64_t complexity;

    if (length <= 1)
        return PyLong_FromLong(2);  /* as the scan's first step, without the call */
    unlock(&call, length);
    complexity = scan_width(units, width, length, &call.poll);
    relock(&call);
    if (complexity == 0)
        return NULL;  /* stopped, with the handler's exception pending */
    return PyLong_FromLong(long(complexity));  // every count fits: it is at most the length + 1
}

/* Refusals: each says what was given and what to do instead. */

static const char accepted[] =
    "tarvek() takes a str, a bytes-like object or one-dimensional array of integers or booleans, "
    "or a sequence of hashable items";
static const char binarise[] = "binarise them first, as in tarvek(x > numpy.median(x))";
static const char per_row[] = "call it once per row, as in [tarvek(row) for row in x]";

static PyObject *
refuse_type(PyObject *obj)
{
    PyErr_Format(PyExc_TypeError, "%s, not %.200s", accepted, Py_TYPE(obj)->tp_name);
    return NULL;
}

/* Whether obj is an instance of `name` from the module `module` of numpy;
   where numpy has not imported that module, no object is, so this never
   imports numpy.  -1 with an exception set where the test failed. */
static int
numpy_instance(PyObject *obj, const char *module, const char *name)
{
    PyObject *module_name = NULL, *found = NULL, *type = NULL;
    int result = -1;

    module_name = PyUnicode_FromString(module);
    if (module_name == NULL)
        goto done;
    found = PyImport_GetModule(module_name);
    if (found == NULL) {
        result = PyErr_Occurred() ? -1 : 0;
        goto done;
    }
    type = PyObject_GetAttrString(found, name);
    if (type == NULL) {
        PyErr_Clear();
        result = 0;
        goto done;
    }
    result = PyObject_IsInstance(obj, type);

done:
    Py_XDECREF(type);
    Py_XDECREF(found);
    Py_XDECREF(module_name);
    return result;
}

/* A masked array exports its data with the mask left out. */
static PyObject *
refuse_masked(void)
{
    PyErr_SetString(PyExc_TypeError,
                    "tarvek() takes no masked arrays, whose mask it would not see: pass x.filled(v) to count "
                    "the masked items as v, or x.compressed() to leave them out");
    return NULL;
}

/* numpy exports no buffer of datetime64 or timedelta64 values; any other
   failure to export stands. */
static PyObject *
refuse_unexported(PyObject *obj)
{
    PyObject *type, *value, *traceback, *dtype = NULL, *kind = NULL;

    PyErr_Fetch(&type, &value, &traceback);
    dtype = PyObject_GetAttrString(obj, "dtype");
    kind = dtype ? PyObject_GetAttrString(dtype, "kind") : NULL;
    if (kind && PyUnicode_Check(kind) &&
        (PyUnicode_CompareWithASCIIString(kind, "M") == 0 || PyUnicode_CompareWithASCIIString(kind, "m") == 0)) {
        PyErr_Format(PyExc_TypeError,
                     "tarvek() takes integers or booleans, not times (a %.200s of dtype %S); count them as "
                     "integers, as in tarvek(x.view(numpy.int64))",
                     Py_TYPE(obj)->tp_name, dtype);
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
    }
    else {
        PyErr_Clear();
        PyErr_Restore(type, value, traceback);
    }
    Py_XDECREF(kind);
    Py_XDECREF(dtype);
    return NULL;
}

/* Buffers. */

/* A one-dimensional buffer's items as its exporter lays them out, and
   what they are, read from its struct format: integers or booleans ('i'),
   text of one or more characters ('t'), floating-point or complex numbers
   ('f'), objects ('O'), or anything else (0).  Items are only compared,
   so only their bytes matter; integers are narrowed by their distance
   from the least, for which `is_signed` and `swapped` (stored in the
   other byte order) say how to read their values. */
struct Items {
    const char *buf;
    Py_ssize_t length, itemsize, stride, suboffset;  // suboffset -1 for none
    char kind, code;
    bool is_signed, swapped;
};

static void
read_format(const char *format, Items *items)
{
    const bool little = PY_LITTLE_ENDIAN;
    bool counted = false;

    items->kind = items->code = 0;
    items->is_signed = items->swapped = false;
    if (format == NULL)
        format = "B";
    switch (*format) {
    case '@':
    case '=':
        format++;
        break;
    case '<':
        items->swapped = !little;
        format++;
        break;
    case '>':
    case '!':
        items->swapped = little;
        format++;
        break;
    }
    for (; *format >= '0' && *format <= '9'; format++)
        counted = true;  // a repeat count, as in numpy's '1w' of 'U1'
    if (format[0] == 'Z' && format[1] != '\0' && strchr("efdg", format[1]) && format[2] == '\0') {
        items->kind = 'f';
        items->code = 'Z';
        return;
    }
    if (format[0] == '\0' || format[1] != '\0')
        return;
    items->code = format[0];
    if (strchr("sw", format[0]))
        items->kind = 't';
    else if (counted)
        return;
    else if (strchr("bBhHiIlLqQnN?", format[0]))
        items->kind = 'i';
    else if (strchr("cu", format[0]))
        items->kind = 't';
    else if (strchr("efdg", format[0]))
        items->kind = 'f';
    else if (format[0] == 'O')
        items->kind = 'O';
    items->is_signed = items->kind == 'i' && strchr("bhilqn", format[0]) != NULL;
    items->swapped = items->swapped && items->kind == 'i';  // text is only compared
}

/* The address of item i: a suboffset leads on through a pointer. */
static inline const char *
item_at(const Items *items, Py_ssize_t i)
{
    const char *p = items->buf + i * items->stride;
    if (items->suboffset >= 0)
        p = *(const char *const *)p + items->suboffset;
    return p;
}

/* Narrowing.  The items of a buffer that the scan cannot read in place
   (8-byte, strided, behind suboffsets, or text of 3 or 5 to 8 bytes) are
   made into units of the call's own, of the least width that keeps them
   apart.  This reads only the buffer and writes only the call's memory,
   taken by PyMem_RawMalloc, so it runs with the lock given up, polled. */

/* The items are read a stretch of kKeys at a time, as integers, "keys":
   equal items give equal keys and others other keys, and integers,
   signed ones too, keep their order, so that the least and the most span
   their values.  The loop for each width of item runs over a copy of
   the layout, which the units written could otherwise alias (bytes may),
   and which every item would then load again. */
static const Py_ssize_t kKeys = 512;

static inline uint64_t key_of(uint8_t x, bool is_signed, bool) { return is_signed ? uint64_t(int8_t(x)) : x; }
static inline uint64_t key_of(uint16_t x, bool is_signed, bool swapped)
{
    x = swapped ? __builtin_bswap16(x) : x;
    return is_signed ? uint64_t(int16_t(x)) : x;
}
static inline uint64_t key_of(uint32_t x, bool is_signed, bool swapped)
{
    x = swapped ? __builtin_bswap32(x) : x;
    return is_signed ? uint64_t(int32_t(x)) : x;
}
static inline uint64_t key_of(uint64_t x, bool, bool swapped) { return swapped ? __builtin_bswap64(x) : x; }

template <typename Raw>
static void
gather(const Items *layout, Py_ssize_t begin, Py_ssize_t end, uint64_t *keys)
{
    const Items items = *layout;
    const uint64_t flip = items.is_signed ? uint64_t(1) << 63 : 0;  // signed order as unsigned
    for (Py_ssize_t i = begin; i < end; i++) {
        Raw x;
        memcpy(&x, item_at(&items, i), sizeof x);
        keys[i - begin] = key_of(x, items.is_signed, items.swapped) ^ flip;
    }
}

/* Text of 3 or 5 to 8 bytes: its bytes. */
static void
gather_text(const Items *layout, Py_ssize_t begin, Py_ssize_t end, uint64_t *keys)
{
    const Items items = *layout;
    for (Py_ssize_t i = begin; i < end; i++) {
        uint64_t x = 0;
        memcpy(&x, item_at(&items, i), size_t(items.itemsize));
        keys[i - begin] = x;
    }
}

/* The keys of the items [begin, end), at most kKeys of them. */
static void
gather_keys(const Items *items, Py_ssize_t begin, Py_ssize_t end, uint64_t *keys)
{
    switch (items->itemsize) {
    case 1:
        return gather<uint8_t>(items, begin, end, keys);
    case 2:
        return gather<uint16_t>(items, begin, end, keys);
    case 4:
        return gather<uint32_t>(items, begin, end, keys);
    case 8:
        return gather<uint64_t>(items, begin, end, keys);
    default:
        return gather_text(items, begin, end, keys);
    }
}

enum Narrowing { narrowed, no_memory, stopped };

struct Narrowed {
    void *units;
    int width;
};

static int
width_for(uint64_t values)
{
    return values <= 0x100 ? 1 : values <= 0x10000 ? 2 : 4;
}

/* Whether the poll stops work before the stretch of keys from i; it is
   asked once every items_per_poll. */
static inline bool
stopped_before(Unlocked *call, Py_ssize_t i)
{
    return i && i % items_per_poll == 0 && ask_for_signals(&call->poll);
}

static inline Py_ssize_t
stretch_end(Py_ssize_t i, Py_ssize_t length)
{
    return length - i > kKeys ? i + kKeys : length;
}

/* Each item as its distance from the least, where those fit 32 bits. */
template <typename Unit>
static Narrowing
store_offsets(const Items *items, uint64_t least, Unlocked *call, Narrowed *out)
{
    uint64_t keys[kKeys];
    Unit *units = (Unit *)PyMem_RawMalloc(size_t(items->length ? items->length : 1) * sizeof(Unit));
    if (units == NULL)
        return no_memory;
    out->units = units;
    out->width = int(sizeof(Unit));
    for (Py_ssize_t i = 0; i < items->length; i += kKeys) {
        const Py_ssize_t end = stretch_end(i, items->length);
        if (stopped_before(call, i))
            return stopped;
        gather_keys(items, i, end, keys);
        for (Py_ssize_t j = i; j < end; j++)
            units[j] = Unit(keys[j - i] - least);
    }
    return narrowed;
}

/* The values met, each with its rank in the order first met: a table
   that doubles as they grow, so that ranking is linear in the items and
   can be polled, as sorting them could not. */
struct Ranks {
    uint64_t *keys;
    uint32_t *ids;  // in each slot, 1 + the rank of its key, or 0 for none
    size_t mask;    // the slots less one, a power of two less one
    size_t count;
};

static inline size_t
slot_of(uint64_t key, size_t mask)
{
    return size_t((key * 0x9E3779B97F4A7C15u) >> 29) & mask;
}

static bool
grow_ranks(Ranks *r)
{
    const size_t slots = r->ids ? 2 * (r->mask + 1) : 1024;
    uint64_t *keys = (uint64_t *)PyMem_RawMalloc(slots * sizeof(uint64_t));
    uint32_t *ids = (uint32_t *)PyMem_RawCalloc(slots, sizeof(uint32_t));
    if (keys == NULL || ids == NULL) {
        PyMem_RawFree(keys);
        PyMem_RawFree(ids);
        return false;
    }
    for (size_t i = 0; r->ids && i <= r->mask; i++) {
        if (r->ids[i] == 0)
            continue;
        size_t at = slot_of(r->keys[i], slots - 1);
        while (ids[at])
            at = (at + 1) & (slots - 1);
        keys[at] = r->keys[i];
        ids[at] = r->ids[i];
    }
    PyMem_RawFree(r->keys);
    PyMem_RawFree(r->ids);
    r->keys = keys;
    r->ids = ids;
    r->mask = slots - 1;
    return true;
}

/* The rank of key, entered where it is new; UINT32_MAX where the table
   cannot grow, or past 2^32 - 2 values, which would not fit the units
   (nor the memory of any machine the module runs on). */
static inline uint32_t
rank_of(Ranks *r, uint64_t key)
{
    size_t at = slot_of(key, r->mask);
    while (r->ids[at] && r->keys[at] != key)
        at = (at + 1) & r->mask;
    if (r->ids[at])
        return r->ids[at] - 1;
    if (r->count == UINT32_MAX - 1)
        return UINT32_MAX;
    r->keys[at] = key;
    r->ids[at] = uint32_t(++r->count);
    if (2 * r->count > r->mask && !grow_ranks(r))
        return UINT32_MAX;
    return uint32_t(r->count - 1);
}

/* Each item as the rank of its value, in the order the values are first
   met, where their distances from the least need more than 32 bits.
   Ranks of a byte or two are packed down in place. */
static Narrowing
store_ranks(const Items *items, Unlocked *call, Narrowed *out)
{
    uint64_t keys[kKeys];
    Ranks r = {NULL, NULL, 0, 0};
    uint32_t *units = (uint32_t *)PyMem_RawMalloc(size_t(items->length) * sizeof(uint32_t));
    Narrowing result = no_memory;

    if (units == NULL || !grow_ranks(&r))
        goto done;
    out->units = units;
    out->width = 4;
    for (Py_ssize_t i = 0; i < items->length; i += kKeys) {
        const Py_ssize_t end = stretch_end(i, items->length);
        if (stopped_before(call, i)) {
            result = stopped;
            goto done;
        }
        gather_keys(items, i, end, keys);
        for (Py_ssize_t j = i; j < end; j++)
            if ((units[j] = rank_of(&r, keys[j - i])) == UINT32_MAX)
                goto done;
    }
    out->width = width_for(r.count);
    if (out->width == 1)
        for (Py_ssize_t i = 0; i < items->length; i++)
            ((uint8_t *)units)[i] = uint8_t(units[i]);
    else if (out->width == 2)
        for (Py_ssize_t i = 0; i < items->length; i++)
            ((uint16_t *)units)[i] = uint16_t(units[i]);
    result = narrowed;

done:
    PyMem_RawFree(r.keys);
    PyMem_RawFree(r.ids);
    return result;
}

/* The items as units: their distances from the least where those fit 32
   bits, else their ranks. */
static Narrowing
narrow(const Items *items, Unlocked *call, Narrowed *out)
{
    uint64_t keys[kKeys], least = UINT64_MAX, most = 0;
    for (Py_ssize_t i = 0; i < items->length; i += kKeys) {
        const Py_ssize_t end = stretch_end(i, items->length);
        if (stopped_before(call, i))
            return stopped;
        gather_keys(items, i, end, keys);
        for (Py_ssize_t j = 0; j < end - i; j++) {
            least = keys[j] < least ? keys[j] : least;
            most = keys[j] > most ? keys[j] : most;
        }
    }
    if (items->length == 0)
        least = most = 0;
    if (most - least >= 0xFFFFFFFFu)
        return store_ranks(items, call, out);
    const int width = width_for(most - least + 1);
    if (width == 1)
        return store_offsets<uint8_t>(items, least, call, out);
    if (width == 2)
        return store_offsets<uint16_t>(items, least, call, out);
    return store_offsets<uint32_t>(items, least, call, out);
}

static PyObject *
count_narrowed(const Items *items)
{
    Unlocked call;
    Narrowed out = {NULL, 1};
    Narrowing status;
    uint64_t complexity = 0;

    unlock(&call, items->length);
    status = narrow(items, &call, &out);
    if (status == narrowed)
        complexity = items->length <= 1 ? 2 : scan_width(out.units, out.width, items->length, &call.poll);
    relock(&call);
    PyMem_RawFree(out.units);
    if (status == no_memory)
        return PyErr_NoMemory();
    if (status == stopped || complexity == 0)
        return NULL;  /* stopped, with the handler's exception pending */
    return PyLong_FromLong(long(complexity));
}

/* Whether every item, floating-point, is 0 or 1: then a cast counts
   them as they are, which the refusal says. */
static bool
zeros_and_ones(const Items *items)
{
    for (Py_ssize_t i = 0; i < items->length; i++) {
        const char *p = item_at(items, i);
        if (items->code == 'e') {
            uint16_t x;  // 0, -0 and 1 in half precision
            memcpy(&x, p, 2);
            x = items->swapped ? __builtin_bswap16(x) : x;
            if (x != 0 && x != 0x8000 && x != 0x3C00)
                return false;
            continue;
        }
        if (items->swapped || items->code == 'Z')
            return false;
        long double x;
        if (items->code == 'f') {
            float f;
            memcpy(&f, p, sizeof f);
            x = f;
        }
        else if (items->code == 'd') {
            double d;
            memcpy(&d, p, sizeof d);
            x = d;
        }
        else {
            memcpy(&x, p, sizeof x);
        }
        if (x != 0 && x != 1)
            return false;
    }
    return true;
}

static PyObject *
refuse_floats(PyObject *obj, const Py_buffer *view, const Items *items)
{
    if (zeros_and_ones(items))
        PyErr_Format(PyExc_TypeError,
                     "tarvek() takes integers or booleans, not floating-point numbers (a %.200s of format "
                     "'%.20s'); these are all 0 or 1, so count them as integers, as in "
                     "tarvek(x.astype(numpy.int8))",
                     Py_TYPE(obj)->tp_name, view->format);
    else
        PyErr_Format(PyExc_TypeError,
                     "tarvek() takes integers or booleans, not floating-point numbers (a %.200s of format "
                     "'%.20s'); %s",
                     Py_TYPE(obj)->tp_name, view->format, binarise);
    return NULL;
}

static PyObject *
refuse_dimensions(PyObject *obj, int ndim)
{
    const int matrix = numpy_instance(obj, "numpy", "matrix");
    if (matrix < 0)
        return NULL;
    if (matrix)
        PyErr_Format(PyExc_ValueError,
                     "tarvek() takes a one-dimensional sequence, not a numpy.matrix, whose rows are matrices "
                     "too; call it once per row of the array, as in [tarvek(row) for row in numpy.asarray(x)]");
    else
        PyErr_Format(PyExc_ValueError, "tarvek() takes a one-dimensional sequence, not a %.200s of %d dimensions; %s",
                     Py_TYPE(obj)->tp_name, ndim, per_row);
    return NULL;
}

/* The count of an object with the buffer protocol, or NULL with
   `*not_items` set where its items are objects, or text too wide for a
   unit, for the sequence path. */
static PyObject *
count_buffer(PyObject *obj, int *not_items)
{
    Py_buffer view;
    Items items;
    PyObject *result = NULL;

    *not_items = 0;
    if (PyObject_GetBuffer(obj, &view, PyBUF_FULL_RO) < 0)
        return refuse_unexported(obj);
    read_format(view.format, &items);
    if (view.ndim == 0) {
        PyErr_Format(PyExc_TypeError, "tarvek() takes a sequence, not a 0-dimensional %.200s", Py_TYPE(obj)->tp_name);
        goto done;
    }
    if (view.ndim > 1) {
        refuse_dimensions(obj, view.ndim);
        goto done;
    }
    items.buf = (const char *)view.buf;
    items.itemsize = view.itemsize;
    items.length = view.shape ? view.shape[0] : view.itemsize > 0 ? view.len / view.itemsize : 0;
    items.stride = view.strides ? view.strides[0] : view.itemsize;
    items.suboffset = view.suboffsets ? view.suboffsets[0] : -1;
    if (items.kind == 'O' || (items.kind == 't' && items.itemsize > 8)) {
        *not_items = 1;
        goto done;
    }
    if (items.kind == 'f') {
        refuse_floats(obj, &view, &items);
        goto done;
    }
    if (items.kind == 0 || items.itemsize <= 0 ||
        (items.kind == 'i' && !(items.itemsize == 1 || items.itemsize == 2 || items.itemsize == 4 || items.itemsize == 8))) {
        PyErr_Format(PyExc_TypeError, "tarvek() takes a buffer of integers, booleans or characters, not items of format '%.20s'",
                     view.format ? view.format : "B");
        goto done;
    }
    /* The view keeps the buffer from being freed or resized until it is
       released. */
    if (items.stride == items.itemsize && items.suboffset < 0 &&
        (items.itemsize == 1 || items.itemsize == 2 || items.itemsize == 4))
        result = count_units(view.buf, int(view.itemsize), items.length);
    else
        result = count_narrowed(&items);

done:
    PyBuffer_Release(&view);
    return result;
}

/* Sequences. */

/* An item that the mapping cannot take: floating-point numbers, refused
   as float arrays are, and, where its hash failed, a row of a 2-D list. */
static PyObject *
refuse_float_item(PyObject *sequence, Py_ssize_t i)
{
    PyErr_Format(PyExc_TypeError,
                 "tarvek() takes integers or booleans, not floating-point numbers (item %zd of a %.200s is a "
                 "float); %s",
                 i, Py_TYPE(sequence)->tp_name, binarise);
    return NULL;
}

static void
explain_unhashable(PyObject *sequence, PyObject *item, Py_ssize_t i)
{
    if (!PyErr_ExceptionMatches(PyExc_TypeError) || PyUnicode_Check(item) ||
        !(PySequence_Check(item) || PyObject_CheckBuffer(item)))
        return;
    PyErr_Clear();
    PyErr_Format(PyExc_TypeError,
                 "tarvek() takes a one-dimensional sequence, not a %.200s of %.200s (item %zd is unhashable); %s",
                 Py_TYPE(sequence)->tp_name, Py_TYPE(item)->tp_name, i, per_row);
}

/* The count of any other sequence: its items are told apart as the keys
   of a dict are, by identity and then by equality, through a dict that
   gives each item met the next small integer; small ints and bools, the
   usual items, take a table in front of it, filled through the dict so
   that 1 and True stay one symbol.  The items' __hash__ and __eq__ run
   Python code, which may change a list meanwhile: each item is held
   while the dict looks at it, and a change of size raises, as a dict
   changed while iterated does. */
static PyObject *
count_sequence(PyObject *sequence)
{
    PyObject *items = NULL, *ids = NULL, *item = NULL, *result = NULL;
    uint32_t *units = NULL, small[256];
    Py_ssize_t length, i;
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
    for (i = 0; i < length; i++) {
        PyObject *id;
        long value = -1;
        if (PySequence_Fast_GET_SIZE(items) != length)
            break;
        if ((i & (items_per_poll - 1)) == 0 && i && PyErr_CheckSignals() < 0)
            goto done;
        item = PySequence_Fast_GET_ITEM(items, i);
        Py_INCREF(item);
        if (PyLong_CheckExact(item) || PyBool_Check(item)) {
            int overflow;
            value = PyLong_AsLongAndOverflow(item, &overflow);
            if (overflow || value < 0 || value > 255)
                value = -1;
            else if (small[value] != UINT32_MAX) {
                units[i] = small[value];
                Py_CLEAR(item);
                continue;
            }
        }
        else if (PyFloat_Check(item)) {
            refuse_float_item(sequence, i);
            goto done;
        }
        id = PyDict_GetItemWithError(ids, item);
        if (id != NULL) {
            units[i] = uint32_t(PyLong_AsUnsignedLong(id));
        }
        else if (PyErr_Occurred()) {
            explain_unhashable(sequence, item, i);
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
                explain_unhashable(sequence, item, i);
                goto done;
            }
            Py_DECREF(id);
            units[i] = uint32_t(count++);
        }
        if (value >= 0)
            small[value] = units[i];
        Py_CLEAR(item);
    }
    if (PySequence_Fast_GET_SIZE(items) != length) {
        PyErr_SetString(PyExc_RuntimeError, "the sequence changed size while tarvek() read it");
        goto done;
    }
    /* The items are mapped; the scan runs on bytes or halves where they
       fit. */
    if (count <= 0x100) {
        for (i = 0; i < length; i++)
            ((uint8_t *)units)[i] = uint8_t(units[i]);
        result = count_units(units, 1, length);
    }
    else if (count <= 0x10000) {
        for (i = 0; i < length; i++)
            ((uint16_t *)units)[i] = uint16_t(units[i]);
        result = count_units(units, 2, length);
    }
    else {
        result = count_units(units, 4, length);
    }

done:
    Py_XDECREF(item);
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
"- a bytes-like object or a one-dimensional array of integers, booleans\n"
"  or characters (bytes, bytearray, memoryview, array.array, a NumPy\n"
"  array of bool, int8 to uint64, or of strings such as 'U1' and 'S1'),\n"
"  read in place where its items are contiguous and of 1, 2 or 4 bytes,\n"
"  and otherwise narrowed once;\n"
"- any other sequence of hashable items (a list or tuple of ints, of\n"
"  bools, of one-character strings...), whose items are told apart as\n"
"  the keys of a dict are: by identity, then by equality.\n"
"\n"
"Binarise real-valued signals first, as in tarvek(x > numpy.median(x)),\n"
"and measure a 2-D array one row at a time.  The call gives up the\n"
"interpreter lock on any input of 1000 symbols or more, so threads that\n"
"measure many sequences run in parallel, and Ctrl-C stops a long call\n"
"in the main thread with KeyboardInterrupt.  A buffer that another\n"
"thread changes during the call gives an undefined count, but is never\n"
"read past its end.");

/* Anything but a str.  Kept out of line, since its frame (a buffer view)
   would slow down the call on a short str by a quarter. */
static PyObject * __attribute__((noinline))
count_other(PyObject *obj)
{
    PyObject *result;
    int not_items;

    if (PyObject_CheckBuffer(obj)) {
        // numpy's own arrays are never masked; its subclasses may be.
        if (strcmp(Py_TYPE(obj)->tp_name, "numpy.ndarray") != 0 && !PyBytes_CheckExact(obj) &&
            !PyByteArray_CheckExact(obj) && !PyMemoryView_Check(obj)) {
            const int masked = numpy_instance(obj, "numpy.ma", "MaskedArray");
            if (masked)
                return masked < 0 ? NULL : refuse_masked();
        }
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

/* Import.  Multi-phase: the module object is made by the import system
   and filled here, with no state of its own. */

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

static int
tarvek_exec(PyObject *module)
{
    if (PyModule_AddStringConstant(module, "__version__", TARVEK_VERSION) < 0 ||
        PyModule_AddStringConstant(module, "__author__", "The tarvek developers") < 0)
        return -1;
    return 0;
}

static PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, (void *)tarvek_exec},
#if PY_VERSION_HEX >= 0x030C0000
    /* Nothing is shared between interpreters: each may have its own lock. */
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
#endif
    {0, NULL}
};

static struct PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "tarvek",
    module_doc,
    0,
    module_methods,
    module_slots,
    NULL, NULL, NULL
};

extern "C" EXPORTED PyObject *PyInit_tarvek(void);

PyMODINIT_FUNC
PyInit_tarvek(void)
{
    return PyModuleDef_Init(&module_def);
}

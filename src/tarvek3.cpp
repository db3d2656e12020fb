/* tarvek for Python 3: the Lempel-Ziv complexity of a sequence of symbols,
   as a native module for CPython 3.8 and later.

   The module offers one function, tarvek(binary_sequence).  A str is read
   in place at its own width, a buffer in place where its items are
   contiguous and of 1, 2 or 4 bytes, and anything else is first narrowed
   or mapped to small integers, once.  Work that reads only memory runs
   without the interpreter lock on any input long enough to pay for it,
   and a long call asks for signals as it goes, so that Ctrl-C stops it.
   With keywords it counts many epochs in one call (axis), on threads of
   its own (workers), or normalises the count (normalize).  The module
   keeps no state of its own, so any interpreter may load it. */

#define PY_SSIZE_T_CLEAN
#include "Python.h"

#include "index/choice.h"
#include "scan/scan.h"

#include <math.h>
#include <sched.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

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
static const char per_row[] = "count every row in one call, as in tarvek(x, axis=-1)";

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

/* -1 with an exception set where obj is a masked array, refused, or the
   look fails; else 0.  numpy's own arrays are never masked, nor are
   bytes, bytearrays and memoryviews; numpy's subclasses may be. */
static int
refuse_if_masked(PyObject *obj)
{
    if (strcmp(Py_TYPE(obj)->tp_name, "numpy.ndarray") == 0 || PyBytes_CheckExact(obj) ||
        PyByteArray_CheckExact(obj) || PyMemoryView_Check(obj))
        return 0;
    const int masked = numpy_instance(obj, "numpy.ma", "MaskedArray");
    if (masked > 0)
        refuse_masked();
    return masked != 0 ? -1 : 0;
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
stopped_before(tarvek::Poll *poll, Py_ssize_t i)
{
    return i && i % items_per_poll == 0 && poll->stop(poll);
}

static inline Py_ssize_t
stretch_end(Py_ssize_t i, Py_ssize_t length)
{
    return length - i > kKeys ? i + kKeys : length;
}

/* Each item as its distance from the least, where those fit 32 bits. */
template <typename Unit>
static Narrowing
store_offsets(const Items *items, uint64_t least, tarvek::Poll *poll, Narrowed *out)
{
    uint64_t keys[kKeys];
    Unit *units = (Unit *)PyMem_RawMalloc(size_t(items->length ? items->length : 1) * sizeof(Unit));
    if (units == NULL)
        return no_memory;
    out->units = units;
    out->width = int(sizeof(Unit));
    for (Py_ssize_t i = 0; i < items->length; i += kKeys) {
        const Py_ssize_t end = stretch_end(i, items->length);
        if (stopped_before(poll, i))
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

/* Numbers below `values`, one a unit, packed down in place to bytes or
   halves where they fit, the width set in out. */
static void
pack_down(uint32_t *units, Py_ssize_t length, uint64_t values, Narrowed *out)
{
    out->width = width_for(values);
    if (out->width == 1)
        for (Py_ssize_t i = 0; i < length; i++)
            ((uint8_t *)units)[i] = uint8_t(units[i]);
    else if (out->width == 2)
        for (Py_ssize_t i = 0; i < length; i++)
            ((uint16_t *)units)[i] = uint16_t(units[i]);
}

/* Each item as the rank of its value, in the order the values are first
   met, where their distances from the least need more than 32 bits.
   Ranks of a byte or two are packed down in place. */
static Narrowing
store_ranks(const Items *items, tarvek::Poll *poll, Narrowed *out)
{
    uint64_t keys[kKeys];
    Ranks r = {NULL, NULL, 0, 0};
    uint32_t *units = (uint32_t *)PyMem_RawMalloc(size_t(items->length) * sizeof(uint32_t));
    Narrowing result = no_memory;

    out->units = units;  // the caller's to free, whatever happens
    out->width = 4;
    if (units == NULL || !grow_ranks(&r))
        goto done;
    for (Py_ssize_t i = 0; i < items->length; i += kKeys) {
        const Py_ssize_t end = stretch_end(i, items->length);
        if (stopped_before(poll, i)) {
            result = stopped;
            goto done;
        }
        gather_keys(items, i, end, keys);
        for (Py_ssize_t j = i; j < end; j++)
            if ((units[j] = rank_of(&r, keys[j - i])) == UINT32_MAX)
                goto done;
    }
    pack_down(units, items->length, r.count, out);
    result = narrowed;

done:
    PyMem_RawFree(r.keys);
    PyMem_RawFree(r.ids);
    return result;
}

/* The items as units: their distances from the least where those fit 32
   bits, else their ranks. */
static Narrowing
narrow(const Items *items, tarvek::Poll *poll, Narrowed *out)
{
    uint64_t keys[kKeys], least = UINT64_MAX, most = 0;
    for (Py_ssize_t i = 0; i < items->length; i += kKeys) {
        const Py_ssize_t end = stretch_end(i, items->length);
        if (stopped_before(poll, i))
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
        return store_ranks(items, poll, out);
    const int width = width_for(most - least + 1);
    if (width == 1)
        return store_offsets<uint8_t>(items, least, poll, out);
    if (width == 2)
        return store_offsets<uint16_t>(items, least, poll, out);
    return store_offsets<uint32_t>(items, least, poll, out);
}

static PyObject *
count_narrowed(const Items *items)
{
    Unlocked call;
    Narrowed out = {NULL, 1};
    Narrowing status;
    uint64_t complexity = 0;

    unlock(&call, items->length);
    status = narrow(items, &call.poll, &out);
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
    if (view->ndim == 1 && zeros_and_ones(items))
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
                     "too; count every row of the array in one call, as in tarvek(numpy.asarray(x), axis=-1)");
    else
        PyErr_Format(PyExc_ValueError, "tarvek() takes a one-dimensional sequence, not a %.200s of %d dimensions; %s",
                     Py_TYPE(obj)->tp_name, ndim, per_row);
    return NULL;
}

/* Opens obj's buffer into `view` and lays out its items in `items`,
   refusing what the scan cannot take: 0 with the view held; 1 with the
   view held where its items are objects, or text too wide for a unit, for
   the sequence path; -1 with an exception set and no view.  A buffer of
   two or more dimensions is refused unless `dimensions`, for the epochs
   of an array, whose caller lays them out; `items` then holds the first
   axis. */
static inline int __attribute__((always_inline))  // in count_buffer, as it was written there: 5% of a short call
open_buffer(PyObject *obj, Py_buffer *view, Items *items, bool dimensions)
{
    if (PyObject_GetBuffer(obj, view, PyBUF_FULL_RO) < 0) {
        refuse_unexported(obj);
        return -1;
    }
    read_format(view->format, items);
    if (view->ndim == 0) {
        PyErr_Format(PyExc_TypeError, "tarvek() takes a sequence, not a 0-dimensional %.200s", Py_TYPE(obj)->tp_name);
        goto fail;
    }
    if (view->ndim > 1 && !dimensions) {
        refuse_dimensions(obj, view->ndim);
        goto fail;
    }
    items->buf = (const char *)view->buf;
    items->itemsize = view->itemsize;
    items->length = view->shape ? view->shape[0] : view->itemsize > 0 ? view->len / view->itemsize : 0;
    items->stride = view->strides ? view->strides[0] : view->itemsize;
    items->suboffset = view->suboffsets ? view->suboffsets[0] : -1;
    if (items->kind == 'O' || (items->kind == 't' && items->itemsize > 8))
        return 1;
    if (items->kind == 'f') {
        refuse_floats(obj, view, items);
        goto fail;
    }
    if (items->kind == 0 || items->itemsize <= 0 ||
        (items->kind == 'i' && !(items->itemsize == 1 || items->itemsize == 2 || items->itemsize == 4 || items->itemsize == 8))) {
        PyErr_Format(PyExc_TypeError, "tarvek() takes a buffer of integers, booleans or characters, not items of format '%.20s'",
                     view->format ? view->format : "B");
        goto fail;
    }
    return 0;

fail:
    PyBuffer_Release(view);
    return -1;
}

/* Whether the scan reads the items where they lie. */
static inline bool
in_place(const Items *items)
{
    return items->stride == items->itemsize && items->suboffset < 0 &&
           (items->itemsize == 1 || items->itemsize == 2 || items->itemsize == 4);
}

/* The count of an object with the buffer protocol, or NULL with
   `*not_items` set where its items are objects, or text too wide for a
   unit, for the sequence path. */
static PyObject *
count_buffer(PyObject *obj, int *not_items)
{
    Py_buffer view;
    Items items;
    PyObject *result;
    const int opened = open_buffer(obj, &view, &items, false);

    *not_items = opened == 1;
    if (opened != 0) {
        if (opened == 1)
            PyBuffer_Release(&view);
        return NULL;
    }
    /* The view keeps the buffer from being freed or resized until it is
       released. */
    if (in_place(&items))
        result = count_units(view.buf, int(view.itemsize), items.length);
    else
        result = count_narrowed(&items);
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

/* The symbols met so far: a dict that gives each item met the next small
   integer, and in front of it a table for small ints and bools, the usual
   items, filled through the dict so that 1 and True stay one symbol. */
struct Symbols {
    PyObject *ids;
    uint32_t small[256];  // UINT32_MAX where not yet met
    size_t count;
};

/* Item i's symbol, the next one where it is new; 0, or -1 with an
   exception set.  The caller holds the item. */
static int
symbol_of(Symbols *symbols, PyObject *sequence, PyObject *item, Py_ssize_t i, uint32_t *unit)
{
    PyObject *id;
    long value = -1;

    if (PyLong_CheckExact(item) || PyBool_Check(item)) {
        int overflow;
        value = PyLong_AsLongAndOverflow(item, &overflow);
        if (overflow || value < 0 || value > 255)
            value = -1;
        else if (symbols->small[value] != UINT32_MAX) {
            *unit = symbols->small[value];
            return 0;
        }
    }
    else if (PyFloat_Check(item)) {
        refuse_float_item(sequence, i);
        return -1;
    }
    id = PyDict_GetItemWithError(symbols->ids, item);
    if (id != NULL) {
        *unit = uint32_t(PyLong_AsUnsignedLong(id));
    }
    else if (PyErr_Occurred()) {
        explain_unhashable(sequence, item, i);
        return -1;
    }
    else {
        if (symbols->count == UINT32_MAX) {
            PyErr_SetString(PyExc_OverflowError, "tarvek() takes at most 2**32 - 1 distinct items");
            return -1;
        }
        id = PyLong_FromSize_t(symbols->count);
        if (id == NULL || PyDict_SetItem(symbols->ids, item, id) < 0) {
            Py_XDECREF(id);
            explain_unhashable(sequence, item, i);
            return -1;
        }
        Py_DECREF(id);
        *unit = uint32_t(symbols->count++);
    }
    if (value >= 0)
        symbols->small[value] = *unit;
    return 0;
}

/* The count of any other sequence: its items are told apart as the keys
   of a dict are, by identity and then by equality (Symbols).  The items'
   __hash__ and __eq__ run Python code, which may change a list
   meanwhile: each item is held while the dict looks at it, and a change
   of size raises, as a dict changed while iterated does.  The units,
   taken by PyMem_Malloc, are the caller's to free, also on failure; 0,
   or -1 with an exception set. */
static int
map_sequence(PyObject *sequence, Narrowed *out, Py_ssize_t *length_out)
{
    PyObject *items = NULL, *item = NULL;
    Symbols symbols;
    uint32_t *units = NULL;
    Py_ssize_t length = 0, i;
    int result = -1;

    out->units = NULL;
    out->width = 4;
    symbols.count = 0;
    memset(symbols.small, 0xFF, sizeof symbols.small);
    symbols.ids = PyDict_New();
    if (symbols.ids == NULL)
        goto done;
    items = PySequence_Fast(sequence, "tarvek() takes a sequence");
    if (items == NULL)
        goto done;
    length = PySequence_Fast_GET_SIZE(items);
    units = (uint32_t *)PyMem_Malloc(size_t(length ? length : 1) * sizeof(uint32_t));
    out->units = units;
    if (units == NULL) {
        PyErr_NoMemory();
        goto done;
    }
    for (i = 0; i < length && PySequence_Fast_GET_SIZE(items) == length; i++) {
        if ((i & (items_per_poll - 1)) == 0 && i && PyErr_CheckSignals() < 0)
            goto done;
        item = PySequence_Fast_GET_ITEM(items, i);
        Py_INCREF(item);
        if (symbol_of(&symbols, sequence, item, i, &units[i]) < 0)
            goto done;
        Py_CLEAR(item);
    }
    if (PySequence_Fast_GET_SIZE(items) != length) {
        PyErr_SetString(PyExc_RuntimeError, "the sequence changed size while tarvek() read it");
        goto done;
    }
    /* The items are mapped; the scan runs on bytes or halves where they
       fit. */
    pack_down(units, length, symbols.count, out);
    *length_out = length;
    result = 0;

done:
    Py_XDECREF(item);
    Py_XDECREF(items);
    Py_XDECREF(symbols.ids);
    return result;
}

static PyObject *
count_sequence(PyObject *sequence)
{
    Narrowed mapped;
    Py_ssize_t length;
    PyObject *result = NULL;

    if (map_sequence(sequence, &mapped, &length) == 0)
        result = count_units(mapped.units, mapped.width, length);
    PyMem_Free(mapped.units);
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

/* Epochs: many sequences in one call, on threads of the module's own.

   A batch is the 1-D slices of an array along one axis, or the items of
   a list or tuple, each an epoch.  Everything that needs Python is done
   first, with the lock held: the epochs of a list are opened (a view of
   each buffer, the data of each str) and those that are sequences of
   objects are mapped to units, so the batch holds every mapped epoch at
   once (one to four bytes an item).  Then the lock is given up and the
   calling thread and `workers - 1` others take epochs from a shared
   counter, a chunk at a time, so that long and short epochs balance;
   each reads its epoch in place or narrows it into memory of its own,
   freed before the next, so narrowing holds at most one epoch a worker.
   Each writes its result straight into the array the call returns,
   which no one else sees yet.

   Only the calling thread asks for signals, every signal_interval_ns as
   a single call does, between its epochs and within them, and while it
   waits for the others; a handler that raises sets `stop`, which every
   worker's poll reads, so the scans stop within a poll's work. */

/* A batch's epochs: an array's, each `axis` from a start that steps
   over its other axes; or a list's, each laid out as its own. */
struct Epochs {
    Items axis;          // epoch 0 of an array: every epoch's length, stride and items
    const Items *each;   // a list's epochs, else NULL
    Py_ssize_t count;
    int outer;           // an array's other axes, in order
    Py_ssize_t shape[PyBUF_MAX_NDIM], strides[PyBUF_MAX_NDIM];
};

static inline Items
epoch_at(const Epochs *epochs, Py_ssize_t i)
{
    if (epochs->each)
        return epochs->each[i];
    Items items = epochs->axis;
    for (int d = epochs->outer - 1; d >= 0; d--) {
        items.buf += (i % epochs->shape[d]) * epochs->strides[d];
        i /= epochs->shape[d];
    }
    return items;
}

/* The number of distinct units, for the normalised count: a bit a value
   for bytes and halves, the table of ranks for wider units.  False where
   memory ran out. */
static bool
distinct_units(const void *units, int width, Py_ssize_t length, uint64_t *distinct)
{
    if (width == 1 || width == 2) {
        const size_t words = width == 1 ? 4 : 1024;
        uint64_t *seen = (uint64_t *)PyMem_RawCalloc(words, sizeof(uint64_t));  // off the stack: 8 KB for halves
        if (seen == NULL)
            return false;
        if (width == 1)
            for (Py_ssize_t i = 0; i < length; i++)
                seen[((const uint8_t *)units)[i] >> 6] |= uint64_t(1) << (((const uint8_t *)units)[i] & 63);
        else
            for (Py_ssize_t i = 0; i < length; i++)
                seen[((const uint16_t *)units)[i] >> 6] |= uint64_t(1) << (((const uint16_t *)units)[i] & 63);
        *distinct = 0;
        for (size_t w = 0; w < words; w++)
            *distinct += uint64_t(__builtin_popcountll(seen[w]));
        PyMem_RawFree(seen);
        return true;
    }
    Ranks r = {NULL, NULL, 0, 0};
    bool enough = grow_ranks(&r);
    for (Py_ssize_t i = 0; enough && i < length; i++)
        enough = rank_of(&r, ((const uint32_t *)units)[i]) != UINT32_MAX;
    *distinct = r.count;
    PyMem_RawFree(r.keys);
    PyMem_RawFree(r.ids);
    return enough;
}

/* c log_k(n) / n, the count against that of a random sequence of as many
   distinct values, k, at least 2; 0 for fewer than two units, the
   formula's own value at one. */
static double
normalised(uint64_t count, uint64_t distinct, Py_ssize_t length)
{
    if (length < 2)
        return 0.0;
    const double k = distinct < 2 ? 2.0 : double(distinct);
    return double(count) * log(double(length)) / (double(length) * log(k));
}

/* One epoch's count, where `normalize` its normalised value too, read in
   place or narrowed; in any thread, without the lock. */
static Narrowing
measure(const Items *items, bool normalize, tarvek::Poll *poll, uint64_t *count, double *value)
{
    Narrowed units = {(void *)items->buf, int(items->itemsize)};
    const bool own = !in_place(items);
    Narrowing status = own ? narrow(items, poll, &units) : narrowed;
    uint64_t distinct = 0;

    if (status == narrowed) {
        *count = items->length <= 1 ? 2 : scan_width(units.units, units.width, items->length, poll);
        if (*count == 0)
            status = stopped;
        else if (normalize && !distinct_units(units.units, units.width, items->length, &distinct))
            status = no_memory;
        else if (normalize)
            *value = normalised(*count, distinct, items->length);
    }
    if (own)
        PyMem_RawFree(units.units);
    return status;
}

struct Batch {
    const Epochs *epochs;
    bool normalize;
    void *out;                              // each epoch's int64 count, or its float64 value where normalize
    Py_ssize_t chunk;                       // epochs taken at a time
    std::atomic<Py_ssize_t> next;           // the first epoch no worker has taken
    std::atomic<bool> stop;                 // a signal's handler raised, or memory ran out
    std::atomic<Py_ssize_t> short_of_memory;  // the least epoch that ran out, else count
};

/* The workers' polls: the calling thread's asks for signals as a single
   call's does and stops the batch where a handler raises; the others'
   only read `stop`. */
struct Caller {
    tarvek::Poll poll;  // first, so that the scan's Poll * is this
    Batch *batch;
    Unlocked call;
};

struct Helper {
    tarvek::Poll poll;  // first, so that the scan's Poll * is this
    Batch *batch;
};

static bool
caller_stops(tarvek::Poll *poll)
{
    Caller *caller = reinterpret_cast<Caller *>(poll);
    if (caller->batch->stop.load(std::memory_order_relaxed))
        return true;
    if (!ask_for_signals(&caller->call.poll))
        return false;
    caller->batch->stop.store(true);
    return true;
}

static bool
helper_stops(tarvek::Poll *poll)
{
    return reinterpret_cast<Helper *>(poll)->batch->stop.load(std::memory_order_relaxed);
}

/* Takes chunks of epochs until none is left or the batch stops. */
static void
work_on(Batch *batch, tarvek::Poll *poll)
{
    const Py_ssize_t count = batch->epochs->count;
    while (!poll->stop(poll)) {
        const Py_ssize_t begin = batch->next.fetch_add(batch->chunk, std::memory_order_relaxed);
        if (begin >= count)
            return;
        const Py_ssize_t end = count - begin > batch->chunk ? begin + batch->chunk : count;
        for (Py_ssize_t i = begin; i < end; i++) {
            const Items items = epoch_at(batch->epochs, i);
            uint64_t c = 0;
            double value = 0;
            const Narrowing status = measure(&items, batch->normalize, poll, &c, &value);
            if (status != narrowed) {
                Py_ssize_t least = batch->short_of_memory.load();
                while (status == no_memory && i < least && !batch->short_of_memory.compare_exchange_weak(least, i)) {
                }
                batch->stop.store(true);
                return;
            }
            if (batch->normalize)
                ((double *)batch->out)[i] = value;
            else
                ((int64_t *)batch->out)[i] = int64_t(c);
        }
    }
}

/* The threads that help the calling one, and how it waits for them. */
struct Helpers {
    std::mutex lock;
    std::condition_variable finished;
    int running = 0;
};

/* Each worker takes about this many chunks, so that the last to finish
   waits for at most about a sixteenth of its share; and at most
   max_chunk epochs a chunk, which keeps the shared counter (an atomic
   add, under 0.1 us contended) under a percent of a chunk's work even
   for epochs of a few units. */
static const Py_ssize_t chunks_per_worker = 16;
static const Py_ssize_t max_chunk = 64;

/* Runs the batch on `workers` threads, the calling one among them, with
   the lock given up where its `units` pay for that; 0, or -1 with an
   exception set.  Where the system starts fewer threads, fewer work. */
static int
run_batch(Batch *batch, Py_ssize_t workers, Py_ssize_t units)
{
    Caller caller;
    Helpers helpers;
    std::vector<std::thread> threads;
    const Py_ssize_t count = batch->epochs->count;

    if (workers > count)
        workers = count ? count : 1;
    batch->chunk = count / (workers * chunks_per_worker);
    batch->chunk = batch->chunk < 1 ? 1 : batch->chunk > max_chunk ? max_chunk : batch->chunk;
    batch->next.store(0);
    batch->stop.store(false);
    batch->short_of_memory.store(count);
    caller.poll = tarvek::Poll{caller_stops, 0, 0, 0, 0};
    caller.batch = batch;
    unlock(&caller.call, workers > 1 ? release_length : units);
    for (Py_ssize_t k = 1; k < workers; k++) {
        {
            std::lock_guard<std::mutex> hold(helpers.lock);
            helpers.running++;
        }
        try {
            threads.emplace_back([batch, &helpers] {
                Helper helper = {{helper_stops, 0, 0, 0, 0}, batch};
                work_on(batch, &helper.poll);
                std::lock_guard<std::mutex> hold(helpers.lock);
                helpers.running--;
                helpers.finished.notify_one();
            });
        }
        catch (const std::exception &) {
            std::lock_guard<std::mutex> hold(helpers.lock);
            helpers.running--;  // as many work as started
            break;
        }
    }
    work_on(batch, &caller.poll);
    {
        std::unique_lock<std::mutex> hold(helpers.lock);
        while (helpers.running > 0) {
            if (helpers.finished.wait_for(hold, std::chrono::nanoseconds(signal_interval_ns)) == std::cv_status::timeout) {
                hold.unlock();
                caller_stops(&caller.poll);
                hold.lock();
            }
        }
    }
    for (std::thread &t : threads)
        t.join();
    relock(&caller.call);
    if (caller.call.stopped)
        return -1;  // the handler's exception is pending
    if (batch->short_of_memory.load() < count) {
        PyErr_Format(PyExc_MemoryError, "epoch %zd: out of memory", batch->short_of_memory.load());
        return -1;
    }
    return 0;
}

/* The keywords of a call. */
struct Options {
    PyObject *axis;  // borrowed; NULL for none
    Py_ssize_t axis_index;
    Py_ssize_t workers;
    bool normalize;
};

/* A result: a new NumPy array of `ndim` axes of `shape`, of int64 counts
   or float64 values, with a view of its memory to write them in; numpy
   is imported here, by the first call that asks for an array. */
static PyObject *
new_result(int ndim, const Py_ssize_t *shape, bool normalize, Py_buffer *view)
{
    PyObject *numpy = NULL, *dims = NULL, *array = NULL;

    numpy = PyImport_ImportModule("numpy");
    if (numpy == NULL)
        goto fail;
    dims = PyTuple_New(ndim);
    if (dims == NULL)
        goto fail;
    for (int d = 0; d < ndim; d++) {
        PyObject *n = PyLong_FromSsize_t(shape[d]);
        if (n == NULL)
            goto fail;
        PyTuple_SET_ITEM(dims, d, n);
    }
    array = PyObject_CallMethod(numpy, "empty", "Os", dims, normalize ? "float64" : "int64");
    if (array == NULL || PyObject_GetBuffer(array, view, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) < 0)
        goto fail;
    Py_DECREF(dims);
    Py_DECREF(numpy);
    return array;

fail:
    Py_XDECREF(array);
    Py_XDECREF(dims);
    Py_XDECREF(numpy);
    return NULL;
}

/* numpy's AxisError where numpy has one (numpy.exceptions from 1.25),
   else a ValueError, as numpy's is one too. */
static PyObject *
refuse_axis(Py_ssize_t axis, int ndim)
{
    PyObject *numpy = PyImport_ImportModule("numpy"), *type = NULL;
    if (numpy != NULL) {
        PyObject *exceptions = PyObject_GetAttrString(numpy, "exceptions");
        type = PyObject_GetAttrString(exceptions ? exceptions : numpy, "AxisError");
        Py_XDECREF(exceptions);
        Py_DECREF(numpy);
    }
    PyErr_Clear();
    if (type != NULL) {
        PyObject *error = PyObject_CallFunction(type, "ni", axis, ndim);
        if (error != NULL) {
            PyErr_SetObject(type, error);
            Py_DECREF(error);
        }
        Py_DECREF(type);
        return NULL;
    }
    PyErr_Format(PyExc_ValueError, "axis %zd is out of bounds for array of dimension %d", axis, ndim);
    return NULL;
}

/* An error in epoch i, told as "epoch i: ..." with the error itself as
   its cause; interrupts and errors of other kinds stand as they are. */
static void
name_epoch(Py_ssize_t i)
{
    static PyObject *const *kinds[] = {&PyExc_TypeError, &PyExc_ValueError, &PyExc_OverflowError,
                                       &PyExc_RuntimeError, &PyExc_MemoryError};
    PyObject *type, *value, *traceback, *kind = NULL;

    for (PyObject *const *k : kinds)
        if (kind == NULL && PyErr_ExceptionMatches(*k))
            kind = *k;
    if (kind == NULL)
        return;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback != NULL)
        PyException_SetTraceback(value, traceback);
    PyErr_Format(kind, "epoch %zd: %S", i, value);
    PyObject *named_type, *named, *named_traceback;
    PyErr_Fetch(&named_type, &named, &named_traceback);
    PyErr_NormalizeException(&named_type, &named, &named_traceback);
    if (named != NULL)
        PyException_SetCause(named, value);  // takes the reference to value
    else
        Py_XDECREF(value);
    PyErr_Restore(named_type, named, named_traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
}

/* What the epochs of a list hold until the call ends: each epoch's
   layout, the view of each that is a buffer, the units of each that was
   mapped. */
struct Held {
    Items *each;
    Py_buffer *views;  // obj NULL where none
    void **mapped;
    Py_ssize_t count;
};

static void
release_held(Held *held)
{
    for (Py_ssize_t i = 0; i < held->count; i++) {
        if (held->views[i].obj != NULL)
            PyBuffer_Release(&held->views[i]);
        PyMem_Free(held->mapped[i]);
    }
    PyMem_Free(held->each);
    PyMem_Free(held->views);
    PyMem_Free(held->mapped);
}

static void
text_items(PyObject *text, Items *items)
{
    const Py_ssize_t width = PyUnicode_KIND(text);
    *items = Items{(const char *)PyUnicode_DATA(text), PyUnicode_GET_LENGTH(text), width, width, -1, 't', 0, false, false};
}

/* Lays out one epoch as a single call would read it: a str or buffer in
   place (a view held), any other sequence mapped to units.  0, or -1
   with an exception set. */
static int
open_epoch(PyObject *obj, Items *items, Py_buffer *view, void **mapped)
{
    if (PyUnicode_Check(obj)) {
#if PY_VERSION_HEX < 0x030C0000
        if (PyUnicode_READY(obj) < 0)
            return -1;
#endif
        text_items(obj, items);
        return 0;
    }
    if (PyObject_CheckBuffer(obj)) {
        if (strcmp(Py_TYPE(obj)->tp_name, "numpy.ndarray") != 0) {
            const int masked = numpy_instance(obj, "numpy.ma", "MaskedArray");
            if (masked) {
                if (masked > 0)
                    refuse_masked();
                return -1;
            }
        }
        const int opened = open_buffer(obj, view, items, false);
        if (opened <= 0)
            return opened;
        PyBuffer_Release(view);  // objects: mapped as a sequence
    }
    if (!PySequence_Check(obj)) {
        refuse_type(obj);
        return -1;
    }
    Narrowed units;
    Py_ssize_t length = 0;
    const int result = map_sequence(obj, &units, &length);
    *mapped = units.units;
    *items = Items{(const char *)units.units, length, units.width, units.width, -1, 'i', 0, false, false};
    return result;
}

/* Runs a batch of epochs into `result`, whose memory `out` views; 0, or
   -1 with an exception set. */
static int
run_into(const Epochs *epochs, const Options *options, void *out, Py_ssize_t units)
{
    Batch batch;
    batch.epochs = epochs;
    batch.normalize = options->normalize;
    batch.out = out;
    return run_batch(&batch, options->workers, units);
}

/* The epochs of a tuple, as a result of `ndim` axes of `shape` whose
   items, in order, are the tuple's; where `shape` is NULL, the one
   epoch's normalised value as a float.  The tuple holds every epoch
   alive while items that run Python code are mapped. */
static PyObject *
count_each(PyObject *tuple, int ndim, const Py_ssize_t *shape, const Options *options, bool numbered)
{
    Held held = {NULL, NULL, NULL, 0};
    Epochs epochs;
    Py_buffer out;
    PyObject *result = NULL;
    double value = 0;
    Py_ssize_t units = 0;
    const Py_ssize_t count = PyTuple_GET_SIZE(tuple);

    out.obj = NULL;
    held.each = (Items *)PyMem_Calloc(size_t(count ? count : 1), sizeof(Items));
    held.views = (Py_buffer *)PyMem_Calloc(size_t(count ? count : 1), sizeof(Py_buffer));
    held.mapped = (void **)PyMem_Calloc(size_t(count ? count : 1), sizeof(void *));
    if (held.each == NULL || held.views == NULL || held.mapped == NULL) {
        PyErr_NoMemory();
        goto done;
    }
    for (; held.count < count; held.count++) {
        const Py_ssize_t i = held.count;
        if (open_epoch(PyTuple_GET_ITEM(tuple, i), &held.each[i], &held.views[i], &held.mapped[i]) < 0) {
            held.count++;  // what it holds is released with the others
            if (numbered)
                name_epoch(i);
            goto done;
        }
        units += held.each[i].length;
    }
    epochs.each = held.each;
    epochs.count = count;
    epochs.outer = 0;
    if (shape != NULL) {
        result = new_result(ndim, shape, options->normalize, &out);
        if (result == NULL)
            goto done;
    }
    if (run_into(&epochs, options, shape ? out.buf : &value, units) < 0) {
        Py_CLEAR(result);
        goto done;
    }
    if (shape == NULL)
        result = PyFloat_FromDouble(value);

done:
    if (out.obj != NULL)
        PyBuffer_Release(&out);
    release_held(&held);
    return result;
}

/* An array whose items are objects or wide text, counted as a single
   call counts them: numpy moves the axis last and cuts the array into
   its rows, each an epoch of a tuple. */
static PyObject *
count_object_epochs(PyObject *obj, const Options *options)
{
    PyObject *numpy = NULL, *moved = NULL, *dims = NULL, *rows = NULL, *tuple = NULL, *result = NULL;
    Py_ssize_t outer = 1, shape[PyBUF_MAX_NDIM];
    int ndim;

    numpy = PyImport_ImportModule("numpy");
    if (numpy == NULL)
        goto done;
    moved = PyObject_CallMethod(numpy, "moveaxis", "Oni", obj, options->axis_index, -1);
    if (moved == NULL)
        goto done;
    dims = PyObject_GetAttrString(moved, "shape");
    if (dims == NULL || !PyTuple_Check(dims))
        goto done;
    ndim = int(PyTuple_GET_SIZE(dims)) - 1;
    for (int d = 0; d < ndim; d++) {
        shape[d] = PyLong_AsSsize_t(PyTuple_GET_ITEM(dims, d));
        if (shape[d] < 0)
            goto done;
        outer *= shape[d];
    }
    rows = PyObject_CallMethod(moved, "reshape", "nO", outer, PyTuple_GET_ITEM(dims, ndim));
    if (rows == NULL)
        goto done;
    tuple = PySequence_Tuple(rows);
    if (tuple == NULL)
        goto done;
    result = count_each(tuple, ndim, shape, options, true);

done:
    Py_XDECREF(tuple);
    Py_XDECREF(rows);
    Py_XDECREF(dims);
    Py_XDECREF(moved);
    Py_XDECREF(numpy);
    return result;
}

/* An array's epochs along its axis, read where they lie: a result of its
   other axes' shape. */
static PyObject *
count_array_epochs(PyObject *obj, const Options *options)
{
    Py_buffer view, out;
    Items items;
    Epochs epochs;
    Py_ssize_t strides[PyBUF_MAX_NDIM] = {0}, axis = options->axis_index;
    PyObject *result = NULL;
    const int opened = open_buffer(obj, &view, &items, true);

    if (opened < 0)
        return NULL;
    if (opened == 1) {
        PyBuffer_Release(&view);
        return count_object_epochs(obj, options);
    }
    out.obj = NULL;
    if (axis < -view.ndim || axis >= view.ndim) {
        refuse_axis(axis, view.ndim);
        goto done;
    }
    axis = axis < 0 ? axis + view.ndim : axis;
    if (view.ndim > 1 && view.suboffsets != NULL) {
        PyErr_Format(PyExc_TypeError, "tarvek() takes no buffers of %d dimensions whose items lie behind pointers; "
                     "count a copy, as in tarvek(numpy.array(x), axis=%zd)", view.ndim, options->axis_index);
        goto done;
    }
    for (int d = view.ndim - 1; d >= 0; d--)  // an exporter may leave out the strides of a C array
        strides[d] = view.strides ? view.strides[d] : d == view.ndim - 1 ? view.itemsize : strides[d + 1] * view.shape[d + 1];
    epochs.axis = items;
    epochs.axis.length = view.ndim > 1 ? view.shape[axis] : items.length;
    epochs.axis.stride = strides[axis];
    epochs.each = NULL;
    epochs.count = 1;
    epochs.outer = 0;
    for (int d = 0; d < view.ndim; d++) {
        if (d == axis)
            continue;
        epochs.shape[epochs.outer] = view.shape[d];
        epochs.strides[epochs.outer++] = strides[d];
        epochs.count *= view.shape[d];
    }
    result = new_result(epochs.outer, epochs.shape, options->normalize, &out);
    if (result == NULL)
        goto done;
    /* The view keeps the buffer from being freed or resized until it is
       released. */
    if (run_into(&epochs, options, out.buf, epochs.count * epochs.axis.length) < 0)
        Py_CLEAR(result);

done:
    if (out.obj != NULL)
        PyBuffer_Release(&out);
    PyBuffer_Release(&view);
    return result;
}

/* The epochs of any object along options->axis: an array's slices; a
   str, one epoch, as a 0-dimensional array, as a 1-D array's; or the
   items of a list, tuple or other sequence, each an epoch. */
static PyObject *
count_epochs(PyObject *obj, const Options *options)
{
    PyObject *tuple = NULL, *result = NULL;
    const Py_ssize_t axis = options->axis_index;
    Py_ssize_t count;

    if (PyUnicode_Check(obj)) {
        if (axis != 0 && axis != -1)
            return refuse_axis(axis, 1);
        tuple = PyTuple_Pack(1, obj);
        count = 1;
        result = tuple ? count_each(tuple, 0, &count, options, false) : NULL;
        Py_XDECREF(tuple);
        return result;
    }
    if (PyObject_CheckBuffer(obj)) {
        if (refuse_if_masked(obj) < 0)
            return NULL;
        return count_array_epochs(obj, options);
    }
    if (!PySequence_Check(obj))
        return refuse_type(obj);
    if (axis == 0 || axis == -2) {
        PyErr_Format(PyExc_ValueError, "tarvek() counts the items of a %.200s along their own axis, axis=-1, not "
                     "axis=%zd; to count across them, pass an array, as in tarvek(numpy.array(x), axis=%zd)",
                     Py_TYPE(obj)->tp_name, axis, axis);
        return NULL;
    }
    if (axis != 1 && axis != -1)
        return refuse_axis(axis, 2);
    tuple = PySequence_Tuple(obj);
    if (tuple == NULL)
        return NULL;
    count = PyTuple_GET_SIZE(tuple);
    result = count_each(tuple, 1, &count, options, true);
    Py_DECREF(tuple);
    return result;
}

/* The cores this process may run on. */
static Py_ssize_t
usable_cores(void)
{
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
        return CPU_COUNT(&cores);
    const unsigned n = std::thread::hardware_concurrency();
    return n ? Py_ssize_t(n) : 1;
}

/* The keywords, each checked: axis an integer or None, workers a positive
   integer or -1 (every core this process may run on), normalize a bool.
   0, or -1 with an exception set. */
static int
read_options(PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames, Options *options)
{
    const Py_ssize_t keywords = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;

    options->axis = NULL;
    options->axis_index = -1;
    options->workers = 1;
    options->normalize = false;
    if (nargs != 1) {
        PyErr_Format(PyExc_TypeError, "tarvek() takes exactly one positional argument (%zd given)", nargs);
        return -1;
    }
    for (Py_ssize_t k = 0; k < keywords; k++) {
        PyObject *name = PyTuple_GET_ITEM(kwnames, k), *value = args[nargs + k];
        if (PyUnicode_CompareWithASCIIString(name, "axis") == 0) {
            if (value == Py_None)
                continue;
            if (PyBool_Check(value) || !PyIndex_Check(value)) {
                PyErr_Format(PyExc_TypeError, "tarvek() takes an integer or None for axis, not %.200s",
                             Py_TYPE(value)->tp_name);
                return -1;
            }
            options->axis_index = PyNumber_AsSsize_t(value, NULL);  // a huge one clipped, then out of range
            if (options->axis_index == -1 && PyErr_Occurred())
                return -1;
            options->axis = value;
        }
        else if (PyUnicode_CompareWithASCIIString(name, "workers") == 0) {
            if (PyBool_Check(value) || !PyIndex_Check(value)) {
                PyErr_Format(PyExc_TypeError, "tarvek() takes an integer for workers, not %.200s", Py_TYPE(value)->tp_name);
                return -1;
            }
            options->workers = PyNumber_AsSsize_t(value, NULL);
            if (options->workers == -1 && PyErr_Occurred())
                return -1;
            if (options->workers == 0 || options->workers < -1) {
                PyErr_Format(PyExc_ValueError, "tarvek() takes workers=k for k threads, or workers=-1 for every core "
                             "this process may run on, not workers=%zd", options->workers);
                return -1;
            }
            if (options->workers == -1)
                options->workers = usable_cores();
        }
        else if (PyUnicode_CompareWithASCIIString(name, "normalize") == 0) {
            if (!PyBool_Check(value)) {
                PyErr_Format(PyExc_TypeError, "tarvek() takes True or False for normalize, not %.200s",
                             Py_TYPE(value)->tp_name);
                return -1;
            }
            options->normalize = value == Py_True;
        }
        else {
            PyErr_Format(PyExc_TypeError, "tarvek() got an unexpected keyword argument '%U'", name);
            return -1;
        }
    }
    return 0;
}

/* The function. */

PyDoc_STRVAR(tarvek_doc,
"tarvek($module, binary_sequence, /, *, axis=None, workers=1, normalize=False)\n"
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
"Binarise real-valued signals first, as in tarvek(x > numpy.median(x)).\n"
"\n"
"axis: count every epoch in one call.  With axis=k, every 1-D slice of\n"
"an array along axis k, of any number of dimensions and any strides,\n"
"is an epoch, and the result is a NumPy array of int64 counts of the\n"
"other axes' shape (0-dimensional for one epoch); with axis=-1, the\n"
"items of a list or tuple (strs, lists, arrays, of any lengths) are the\n"
"epochs, one count each.  An error in an epoch says which: 'epoch 3: '.\n"
"The arrays come from numpy, imported by the first call that asks for\n"
"one:\n"
"\n"
"    tarvek(['1001111011000010', b'xyz', [0, 0, 1]], axis=-1)\n"
"    # array([6, 4, 2])\n"
"\n"
"workers: the threads that count the epochs, 1 (the calling thread) by\n"
"default, -1 for every core this process may run on.  They take epochs\n"
"as they finish others, so that long and short ones balance.\n"
"\n"
"normalize: with True, c * log(n) / (n * log(k)) for a count c of n\n"
"symbols of k distinct values (taken as 2 where fewer), the count\n"
"against that of a random sequence: a float, or float64 with axis; 0.0\n"
"for fewer than two symbols.\n"
"\n"
">>> round(tarvek('1001111011000010', normalize=True), 4)\n"
"1.5\n"
"\n"
"The call gives up the interpreter lock on any input of 1000 symbols or\n"
"more, and Ctrl-C stops a long call in the main thread with\n"
"KeyboardInterrupt, as it stops the workers of a batch.  A buffer that\n"
"another thread changes during the call gives an undefined count, but is\n"
"never read past its end.");

/* Anything but a str.  Kept out of line, since its frame (a buffer view)
   would slow down the call on a short str by a quarter. */
static PyObject * __attribute__((noinline))
count_other(PyObject *obj)
{
    PyObject *result;
    int not_items;

    if (PyObject_CheckBuffer(obj)) {
        if (refuse_if_masked(obj) < 0)
            return NULL;
        result = count_buffer(obj, &not_items);
        if (result != NULL || !not_items)
            return result;
    }
    if (PySequence_Check(obj))
        return count_sequence(obj);
    return refuse_type(obj);
}

/* A call with keywords, or of the wrong arity; `*plain` where it is the
   single call after all (workers alone change nothing there).  Out of
   line, so that the usual call's frame stays that of METH_O's. */
static PyObject * __attribute__((noinline))
tarvek_with_options(PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames, bool *plain)
{
    Options options;
    PyObject *tuple, *result;

    *plain = false;
    if (read_options(args, nargs, kwnames, &options) < 0)
        return NULL;
    if (options.axis != NULL)
        return count_epochs(args[0], &options);
    if (!options.normalize) {
        *plain = true;
        return NULL;
    }
    tuple = PyTuple_Pack(1, args[0]);
    result = tuple ? count_each(tuple, 0, NULL, &options, false) : NULL;
    Py_XDECREF(tuple);
    return result;
}

/* METH_FASTCALL | METH_KEYWORDS: one argument and no keywords, the usual
   call, goes straight to the count, as METH_O would; anything else has
   its keywords read first. */
static PyObject *
tarvek_tarvek(PyObject *module, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames)
{
    (void)module;
    if (nargs != 1 || kwnames != NULL) {
        bool plain;
        PyObject *result = tarvek_with_options(args, nargs, kwnames, &plain);
        if (!plain)
            return result;
    }
    if (PyUnicode_Check(args[0]))
        return count_str(args[0]);
    return count_other(args[0]);
}

static PyMethodDef module_methods[] = {
    {"tarvek", (PyCFunction)(void (*)(void))tarvek_tarvek, METH_FASTCALL | METH_KEYWORDS, tarvek_doc},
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
"Measuring many epochs of a recording, binarised, in one call on every\n"
"core, as counts and normalised:\n"
"\n"
"    import numpy\n"
"    x = numpy.random.default_rng(1).standard_normal((64, 10000))\n"
"    rows = x > numpy.median(x, axis=1, keepdims=True)\n"
"    counts = tarvek(rows, axis=-1, workers=-1)\n"
"    values = tarvek(rows, axis=-1, workers=-1, normalize=True)\n");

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

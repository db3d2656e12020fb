/* exporter: buffers laid out as some exporters lay them out, for the tests
   of the Python 3 module.

   exporter.Exporter(data, format, itemsize, layout) holds the bytes
   `data`, items of `itemsize` bytes in `format`, and exports them as
   `layout` says:
   - "no strides": strides NULL even when the consumer asks for them, as
     ctypes arrays do; the items are contiguous.
   - "suboffsets": an array of pointers, one per item, with a stride of a
     pointer and a suboffset of 0, as PIL-style exporters do; the pointers
     lead to the items in reverse order of the array, so that a consumer
     reading the pointers as items gets other values. */

#define PY_SSIZE_T_CLEAN
#include <Python.h>

typedef struct {
    PyObject_HEAD
    PyObject *data;        /* bytes */
    char *format;
    Py_ssize_t itemsize;
    int suboffsets;
    char **pointers;       /* for "suboffsets" */
    Py_ssize_t shape, stride, suboffset;
} Exporter;

static void
exporter_dealloc(Exporter *self)
{
    Py_XDECREF(self->data);
    PyMem_Free(self->format);
    PyMem_Free(self->pointers);
    Py_TYPE(self)->tp_free((PyObject *)self);
}

static PyObject *
exporter_new(PyTypeObject *type, PyObject *args, PyObject *kwds)
{
    PyObject *data;
    const char *format, *layout;
    Py_ssize_t itemsize, i;
    Exporter *self;

    (void)kwds;
    if (!PyArg_ParseTuple(args, "Ssns", &data, &format, &itemsize, &layout) || itemsize <= 0)
        return NULL;
    self = (Exporter *)type->tp_alloc(type, 0);
    if (self == NULL)
        return NULL;
    Py_INCREF(data);
    self->data = data;
    self->itemsize = itemsize;
    self->shape = PyBytes_GET_SIZE(data) / itemsize;
    self->format = PyMem_Malloc(strlen(format) + 1);
    if (self->format == NULL)
        goto fail;
    strcpy(self->format, format);
    self->suboffsets = strcmp(layout, "suboffsets") == 0;
    if (!self->suboffsets && strcmp(layout, "no strides") != 0) {
        PyErr_Format(PyExc_ValueError, "no layout %s", layout);
        goto fail;
    }
    if (self->suboffsets) {
        self->pointers = PyMem_Malloc(sizeof(char *) * (size_t)(self->shape ? self->shape : 1));
        if (self->pointers == NULL)
            goto fail;
        for (i = 0; i < self->shape; i++)
            self->pointers[self->shape - 1 - i] = PyBytes_AS_STRING(data) + i * itemsize;
        self->stride = (Py_ssize_t)sizeof(char *);
        self->suboffset = 0;
    }
    return (PyObject *)self;

fail:
    Py_DECREF(self);
    return NULL;
}

static int
exporter_getbuffer(Exporter *self, Py_buffer *view, int flags)
{
    if (self->suboffsets && (flags & PyBUF_INDIRECT) != PyBUF_INDIRECT) {
        PyErr_SetString(PyExc_BufferError, "this exporter needs suboffsets");
        return -1;
    }
    view->obj = (PyObject *)self;
    Py_INCREF(self);
    view->buf = self->suboffsets ? (void *)self->pointers : (void *)PyBytes_AS_STRING(self->data);
    view->len = self->shape * self->itemsize;
    view->readonly = 1;
    view->itemsize = self->itemsize;
    view->format = self->format;
    view->ndim = 1;
    view->shape = &self->shape;
    view->strides = self->suboffsets ? &self->stride : NULL;
    view->suboffsets = self->suboffsets ? &self->suboffset : NULL;
    view->internal = NULL;
    return 0;
}

static PyBufferProcs exporter_as_buffer = {(getbufferproc)exporter_getbuffer, NULL};

static PyTypeObject ExporterType = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = "exporter.Exporter",
    .tp_basicsize = sizeof(Exporter),
    .tp_dealloc = (destructor)exporter_dealloc,
    .tp_as_buffer = &exporter_as_buffer,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_new = exporter_new,
};

static struct PyModuleDef exporter_module = {PyModuleDef_HEAD_INIT, "exporter", NULL, -1, NULL,
                                              NULL, NULL, NULL, NULL};

PyMODINIT_FUNC
PyInit_exporter(void)
{
    PyObject *module;
    if (PyType_Ready(&ExporterType) < 0)
        return NULL;
    module = PyModule_Create(&exporter_module);
    if (module == NULL)
        return NULL;
    Py_INCREF(&ExporterType);
    if (PyModule_AddObject(module, "Exporter", (PyObject *)&ExporterType) < 0) {
        Py_DECREF(&ExporterType);
        Py_DECREF(module);
        return NULL;
    }
    return module;
}

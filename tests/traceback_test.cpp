// The traceback code-object cache and the string table, driven directly in an
// embedded interpreter: the module's own failure sites are too few to grow
// the cache, and the allocations and frames it depends on never fail there.
#include <Python.h>
#include <frameobject.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Host calls of the module that a test can refuse; each refusal behaves as
// the host's own failure.
bool refuse_malloc = false;
bool refuse_realloc = false;
bool refuse_frame = false;
int refuse_string_build = 0;  // refuse the Nth string-table build; 0 never
int string_builds = 0;

// The wrappers sit above the macros that rename the host calls, so the names in their bodies still
// reach the real functions. Moved below those macros, each would call itself.
void *refusable_malloc(size_t n)
{
    return refuse_malloc ? nullptr : PyMem_Malloc(n);
}

void *refusable_realloc(void *p, size_t n)
{
    return refuse_realloc ? nullptr : PyMem_Realloc(p, n);
}

// Unlike the two allocators, which only return null, a failing PyFrame_New also sets an exception,
// so the refusal sets MemoryError before returning null.
PyFrameObject *refusable_frame(PyThreadState *tstate, PyCodeObject *code, PyObject *globals, PyObject *locals)
{
    if (refuse_frame) {
        PyErr_NoMemory();
        return nullptr;
    }
    return PyFrame_New(tstate, code, globals, locals);
}

// Both string builders share this counter, so N counts table rows whichever builder a row uses.
// The increment comes first: with N = 3, calls 1 and 2 go through, call 3 sets MemoryError, and
// call 4 goes through again. Zero never matches because the first call already counts as 1.
bool string_build_refused()
{
    if (++string_builds != refuse_string_build)
        return false;
    PyErr_NoMemory();
    return true;
}

PyObject *refusable_decode(const char *s, Py_ssize_t n, const char *errors)
{
    return string_build_refused() ? nullptr : PyUnicode_DecodeUTF8(s, n, errors);
}

PyObject *refusable_intern(const char *s)
{
    return string_build_refused() ? nullptr : PyString_InternFromString(s);
}

}  // namespace

// Python.h is already included, so the renames touch only the calls in the source included next,
// not the host's declarations. Including the source itself puts code_cache, string_table and
// module_dict within the tests' reach.
#define PyMem_Malloc refusable_malloc
#define PyMem_Realloc refusable_realloc
#define PyFrame_New refusable_frame
// On a wide-Unicode build, the Python 2 headers define PyUnicode_DecodeUTF8 as this name, so the
// rename has to target the expanded spelling.
#define PyUnicodeUCS4_DecodeUTF8 refusable_decode
#define PyString_InternFromString refusable_intern
#include "tarvek.cpp"
#undef PyMem_Malloc
#undef PyMem_Realloc
#undef PyFrame_New
#undef PyUnicodeUCS4_DecodeUTF8
#undef PyString_InternFromString

namespace {

// Registered as a global environment, this runs once before the first test. It has no TearDown, so
// all tests share one interpreter and one loaded module.
class PythonEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The flag and the program name are read during Py_Initialize, so both must be set before
        // it.
        Py_NoSiteFlag = 1;
        Py_SetProgramName(const_cast<char *>(TARVEK_PYTHON));
        Py_Initialize();
        // A Python 2 module init function returns nothing, so its failure shows only as a pending
        // exception.
        inittarvek();
        ASSERT_EQ(PyErr_Occurred(), nullptr);
        ASSERT_NE(module_dict, nullptr);
    }
};

::testing::Environment *const python_environment = ::testing::AddGlobalTestEnvironment(new PythonEnvironment);

// What one failure leaves on the pending exception.
struct Added {
    bool exception_pending = false;
    bool has_entry = false;
    PyCodeObject *code = nullptr;  // a reference of the test's own
    // Stays -1 when no traceback entry was made; 0 is a line number an entry can really have.
    int frame_line = -1;
    // Borrowed from a frame that fail_at releases before returning, so it serves only for
    // comparing identity.
    PyObject *globals = nullptr;
    std::string name, filename;
    int first_line = -1;
};

// Plants a RuntimeError, lets add_traceback extend it, then fetches the exception, which also
// clears it so that the next call starts clean. Without a traceback, the fields from has_entry on
// keep their defaults.
Added fail_at(int c_line, int py_line, const char *funcname = "src.tarvek.tarvek")
{
    Added added;
    PyErr_SetString(PyExc_RuntimeError, "probe");
    ::add_traceback(funcname, c_line, py_line, "src/tarvek");
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    added.exception_pending = type != nullptr;
    if (tb) {
        PyFrameObject *frame = reinterpret_cast<PyTracebackObject *>(tb)->tb_frame;
        added.has_entry = true;
        added.code = frame->f_code;
        // Taken before the traceback is released: a code object that the cache did not keep could
        // otherwise die with its frame.
        Py_INCREF(added.code);
        added.frame_line = PyFrame_GetLineNumber(frame);
        added.globals = frame->f_globals;
        added.name = PyString_AsString(added.code->co_name);
        added.filename = PyString_AsString(added.code->co_filename);
        added.first_line = added.code->co_firstlineno;
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    return added;
}

// Reads the used entries in array order, so comparing the result with a sorted list checks order
// as well as content.
std::vector<int> cached_keys()
{
    std::vector<int> keys;
    for (int i = 0; i < code_cache.count; ++i)
        keys.push_back(code_cache.entries[i].code_line);
    return keys;
}

// The cache is global to the process, so each test starts and ends with it empty. held_ keeps
// every code object alive until teardown; otherwise a freed object's address could be reused, and
// comparing pointers would prove nothing.
class CodeCache : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override
    {
        // Cleared here so that a test stopped early by a fatal assertion does not leave a refusal
        // on for the next.
        refuse_malloc = refuse_realloc = refuse_frame = false;
        for (PyCodeObject *code : held_)
            Py_XDECREF(code);
        held_.clear();
        reset();
    }
    Added add(int c_line, int py_line, const char *funcname = "src.tarvek.tarvek")
    {
        Added added = fail_at(c_line, py_line, funcname);
        held_.push_back(added.code);
        return added;
    }

private:
    // Drops the cache's own reference to each object before freeing the array, then restores the
    // state in which the next add must allocate again.
    static void reset()
    {
        for (int i = 0; i < code_cache.count; ++i)
            Py_DECREF(code_cache.entries[i].code_object);
        PyMem_Free(code_cache.entries);
        code_cache = {0, 0, nullptr};
    }
    std::vector<PyCodeObject *> held_;
};

TEST_F(CodeCache, FirstFailureMakesTheArrayAndTheEntry)
{
    Added added = add(120, 63);
    EXPECT_TRUE(added.exception_pending);
    ASSERT_TRUE(added.has_entry);
    EXPECT_EQ(added.name, "src.tarvek.tarvek (tarvek.cpp:120)");
    EXPECT_EQ(added.filename, "src/tarvek");
    EXPECT_EQ(added.first_line, 63);
    EXPECT_EQ(added.frame_line, 63);
    EXPECT_EQ(added.globals, module_dict);
    EXPECT_EQ(code_cache.max_count, 64);
    EXPECT_EQ(cached_keys(), std::vector<int>{120});
    EXPECT_EQ(code_cache.entries[0].code_object, added.code);
}

TEST_F(CodeCache, SameSiteReusesTheCodeObject)
{
    Added first = add(120, 63);
    // Read after fail_at has released the traceback, so no frame's reference is part of the
    // baseline.
    Py_ssize_t references = Py_REFCNT(first.code);
    Added second = add(120, 63);
    ASSERT_TRUE(second.has_entry);
    EXPECT_EQ(second.code, first.code);
    EXPECT_EQ(Py_REFCNT(first.code), references + 1);  // the test's own second reference, nothing else
    EXPECT_EQ(code_cache.count, 1);
}

// Random insertion orders, with repeats, against a sorted model; the array
// grows by 64 entries when the 65th and the 129th keys arrive.
TEST_F(CodeCache, KeysStayAscendingUnderAnyOrder)
{
    std::mt19937 rng(1);
    // Round 0 inserts in ascending order, round 1 in descending order, and rounds 2 and 3
    // shuffled. Round 3 shifts the keys to -997 through -400.
    for (int round = 0; round < 4; ++round) {
        TearDown();
        SetUp();
        std::vector<int> keys;
        for (int k = 1; k <= 200; ++k)
            keys.push_back(k * 3 - (round == 3 ? 1000 : 0));  // negative keys too
        if (round == 1)
            std::reverse(keys.begin(), keys.end());
        else if (round >= 2)
            std::shuffle(keys.begin(), keys.end(), rng);
        std::set<int> model;
        for (int key : keys) {
            if (!model.empty()) {
                int repeat = *std::next(model.begin(), int(rng() % model.size()));
                // Looked up before the add, so the comparison shows that the repeat returned the
                // object already cached.
                PyCodeObject *cached = find_code_object(repeat);
                EXPECT_EQ(add(repeat, 1).code, cached) << "cached key " << repeat << " was rebuilt";
                Py_XDECREF(cached);
            }
            model.insert(key);
            add(key, 1);
            ASSERT_EQ(cached_keys(), std::vector<int>(model.begin(), model.end())) << "round " << round;
            // Rounds up to a multiple of 64: 64 keys give 127 / 64 = 1 block, so 64; 65 keys give
            // 128 / 64 = 2 blocks, so 128.
            int expected_max = int(model.size() + 63) / 64 * 64;
            ASSERT_EQ(code_cache.max_count, expected_max) << model.size() << " keys";
        }
        EXPECT_EQ(code_cache.count, 200);
        EXPECT_EQ(code_cache.max_count, 256);
    }
}

TEST_F(CodeCache, GrowsAtThe65thAnd129thKeys)
{
    for (int key = 1; key <= 129; ++key) {
        add(key, 1);
        if (key == 64 || key == 65 || key == 128 || key == 129)
            EXPECT_EQ(code_cache.max_count, key <= 64 ? 64 : key <= 128 ? 128 : 192) << key;
    }
}

TEST_F(CodeCache, ZeroImplementationLine)
{
    // With no implementation line, the Python line becomes the key and the name gets no line
    // suffix.
    Added logical = add(0, 42, "init src.tarvek");
    EXPECT_EQ(logical.name, "init src.tarvek");
    EXPECT_EQ(cached_keys(), std::vector<int>{42});

    // With both lines zero there is no key, so nothing is cached and each failure builds its own
    // code object.
    Added none = add(0, 0);
    Added none_again = add(0, 0);
    ASSERT_TRUE(none.has_entry && none_again.has_entry);
    EXPECT_NE(none.code, none_again.code);
    EXPECT_EQ(none.first_line, 0);
    EXPECT_EQ(none.frame_line, 0);
    EXPECT_EQ(none.name, "src.tarvek.tarvek");
    EXPECT_EQ(cached_keys(), std::vector<int>{42});
}

TEST_F(CodeCache, RefusedAllocationStillAddsTheEntry)
{
    refuse_malloc = true;
    Added first = add(120, 63);
    EXPECT_TRUE(first.has_entry);
    EXPECT_EQ(code_cache.entries, nullptr);
    EXPECT_EQ(code_cache.count, 0);
    refuse_malloc = false;
    Added second = add(120, 63);
    EXPECT_NE(second.code, first.code);
    EXPECT_EQ(cached_keys(), std::vector<int>{120});

    // Key 120 is already cached, so these 63 keys fill the array to exactly 64 and the next new
    // key has to grow it.
    for (int key = 1; key < 64; ++key)
        add(key, 1);
    refuse_realloc = true;
    Added refused = add(1000, 1);
    EXPECT_TRUE(refused.has_entry);
    EXPECT_EQ(code_cache.count, 64);
    EXPECT_EQ(code_cache.max_count, 64);
    refuse_realloc = false;
    Added rebuilt = add(1000, 1);
    EXPECT_NE(rebuilt.code, refused.code);
    EXPECT_EQ(code_cache.count, 65);
    EXPECT_EQ(code_cache.max_count, 128);
}

TEST_F(CodeCache, RefusedFrameKeepsTheNewCodeObjectCached)
{
    // The code object is cached before the frame is requested, so a refused frame loses the
    // traceback entry but not the cached object.
    refuse_frame = true;
    Added refused = add(120, 63);
    EXPECT_TRUE(refused.exception_pending);
    EXPECT_FALSE(refused.has_entry);
    ASSERT_EQ(cached_keys(), std::vector<int>{120});
    refuse_frame = false;
    Added next = add(120, 63);
    ASSERT_TRUE(next.has_entry);
    EXPECT_EQ(next.code, code_cache.entries[0].code_object);
}

// A failing row leaves the earlier rows' objects in their slots and the
// failing and later slots null.
TEST(StringTable, FailureKeepsEarlierRows)
{
    // The table's last element is left out of the count and is never read as a row here.
    const int rows = int(sizeof(string_table) / sizeof(string_table[0])) - 1;
    ASSERT_EQ(rows, 10);
    for (int failing = 1; failing <= rows; ++failing) {
        // Emptied each time, so a non-null slot afterwards can only come from this run.
        for (int i = 0; i < rows; ++i)
            Py_CLEAR(*string_table[i].p);
        // The count runs on across builds, so it must restart for N to mean a row of this run.
        // With failing = 3, rows 1 and 2 are filled and the rest stay null.
        string_builds = 0;
        refuse_string_build = failing;
        EXPECT_EQ(init_strings(string_table), -1);
        EXPECT_TRUE(PyErr_ExceptionMatches(PyExc_MemoryError));
        PyErr_Clear();
        for (int i = 0; i < rows; ++i)
            EXPECT_EQ(*string_table[i].p != nullptr, i < failing - 1) << "row " << i + 1 << " of " << failing;
    }
    refuse_string_build = 0;
    EXPECT_EQ(init_strings(string_table), 0);
    // The sizeof includes the terminating NUL, hence the -1. Byte and character counts agree only
    // while the literal is plain ASCII.
    EXPECT_EQ(PyUnicode_GET_SIZE(text_function_doc), Py_ssize_t(sizeof(literal_function_doc) - 1));
    EXPECT_TRUE(PyString_CHECK_INTERNED(name_tarvek));
}

}  // namespace

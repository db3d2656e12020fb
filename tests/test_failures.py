"""Failure paths of the built module, each in an interpreter of its own in
which the fault injector makes one host call from tarvek.so fail."""
import json
import os
import re
import subprocess
import sys
import unittest

import tarvek_testing

INJECTOR = os.environ.get('TARVEK_FAULT_INJECTOR') or \
    os.path.join(tarvek_testing.SOURCE_DIR, 'build', 'tests', 'fault_injector.so')

# Imports the module, then calls it as the action says, and prints what
# happened as JSON: exception type and message, the module's traceback
# entries, the innermost frame's globals, and which code object each
# call's entry shares with an earlier one.
CHILD = r'''
import imp, json, sys, traceback, warnings
path, action, warn = sys.argv[1:4]

def describe(info, codes):
    kind, error, tb = info
    entries = [list(e[:3]) for e in traceback.extract_tb(tb) if e[0] == 'src/tarvek']
    while tb.tb_next:
        tb = tb.tb_next
    result = {'type': kind.__name__, 'message': str(error), 'entries': entries}
    if entries:
        result['globals'] = sorted(tb.tb_frame.f_globals)
        code = tb.tb_frame.f_code
        same = [i for i, c in enumerate(codes) if c is code]
        result['code'] = same[0] if same else len(codes)
        codes.append(code)
    return result

out = {}
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter(warn)
    try:
        module = imp.load_dynamic('tarvek', path)
    except Exception:
        out['import'] = describe(sys.exc_info(), [])
    out['warnings'] = [[w.category.__name__, str(w.message)] for w in caught]
if 'import' not in out:
    out['calls'], codes, kept = [], [], []
    for argument in {'none': [None] * 3, 'int': [u'01'], '': []}[action]:
        try:
            module.tarvek(argument)
        except Exception:
            kept.append(sys.exc_info())
            out['calls'].append(describe(kept[-1], codes))
sys.stdout.write(json.dumps(out))
'''

INIT_NAME = 'init src.tarvek (tarvek.cpp:%d)'
CALL_NAME = 'src.tarvek.tarvek (tarvek.cpp:%d)'


def run(fault=None, version=None, action='', warn='always'):
    """Runs the child; returns its report and the injector's call counts."""
    env = dict(os.environ, LD_PRELOAD=INJECTOR)
    if fault:
        env['TARVEK_FAULT'] = fault
    if version:
        env['TARVEK_FAKE_VERSION'] = version
    child = subprocess.Popen([sys.executable, '-c', CHILD, tarvek_testing.MODULE_PATH, action, warn],
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = child.communicate()
    assert child.returncode == 0, (fault, child.returncode, err)
    counts = {}
    for name, calls, failed in re.findall(r'fault_injector: (\w+) calls (\d+) failed (\d+)', err):
        counts[name] = (int(calls), int(failed))
    return json.loads(out), counts


def site(pattern):
    return tarvek_testing.failure_line(pattern)


class ImportFailureTest(unittest.TestCase):

    def assert_failed(self, report, kind, message=None):
        failure = report.get('import')
        self.assertIsNotNone(failure, report)
        self.assertEqual(failure['type'], kind)
        if message is not None:
            self.assertEqual(failure['message'], message)
        return failure

    def test_failure_after_the_module_exists(self):
        strings = site(r'init_strings\(string_table\)')
        # fault, logical line, implementation line, names present and absent in the module's dictionary
        cases = [
            ('PyImport_AddModule:1', 1, site(r'builtins == NULL'), [], ['__builtins__']),
            ('PyObject_SetAttrString:1', 1, site(r'"__builtins__", builtins'), [], ['__builtins__']),
            ('PyUnicodeUCS4_DecodeUTF8:1', 1, strings, ['__builtins__'], ['__author__']),
            ('PyUnicodeUCS4_DecodeUTF8:2', 1, strings, ['__builtins__'], ['__author__']),
            ('PyString_InternFromString:3', 1, strings, ['__builtins__'], ['__author__']),
            ('PyDict_SetItem:1', 19, site(r'name_author, text_author_name'), [], ['__author__']),
            ('PyDict_SetItem:2', 20, site(r'name_version, text_0_1'), ['__author__'], ['__version__']),
            ('PyCFunction_NewEx:1', 31, site(r'function == NULL'), ['__version__'], ['tarvek']),
            ('PyDict_SetItem:3', 31, site(r'name_tarvek, function'), ['__version__'], ['tarvek']),
            ('PyDict_New:1', 1, site(r'test_table == NULL'), ['tarvek'], ['__test__']),
            ('PyDict_SetItem:4', 1, site(r'text_tarvek_line_31, text_function_doc'), ['tarvek'],
             ['__test__']),
            ('PyDict_SetItem:5', 1, site(r'name_test, test_table'), ['tarvek'], ['__test__']),
        ]
        for fault, line, c_line, present, absent in cases:
            report, counts = run(fault)
            name = fault.split(':')[0]
            self.assertEqual(counts[name][1], 1, fault)
            failure = self.assert_failed(report, 'MemoryError')
            self.assertEqual(failure['entries'], [['src/tarvek', line, INIT_NAME % c_line]], fault)
            for key in present:
                self.assertIn(key, failure['globals'], fault)
            for key in absent:
                self.assertNotIn(key, failure['globals'], fault)

    def test_failure_before_the_module_has_a_dictionary(self):
        cases = [
            ('PyTuple_New:1', 'MemoryError', None),
            ('PyString_FromStringAndSize:1', 'MemoryError', None),
            ('Py_InitModule4_64:1', 'MemoryError', None),
            ('PyModule_GetDict:1', 'MemoryError', None),
            ('PyTuple_New:1:noexc', 'ImportError', 'init src.tarvek'),
            ('PyString_FromStringAndSize:1:noexc', 'ImportError', 'init src.tarvek'),
            ('Py_InitModule4_64:1:noexc', 'ImportError', 'init src.tarvek'),
        ]
        for fault, kind, message in cases:
            report, counts = run(fault)
            self.assertEqual(counts[fault.split(':')[0]][1], 1, fault)
            failure = self.assert_failed(report, kind, message)
            self.assertEqual(failure['entries'], [], fault)

    def test_version_check(self):
        warning = "compiletime version 2.7 of module 'src.tarvek' does not match runtime version %s"
        for version, shown in [('2.6.9 (default)', '2.6'), ('2.17.1', '2.1'), ('3.7.0', '3.7')]:
            report, counts = run(version=version)
            self.assertEqual(counts['Py_GetVersion'][0], 1)
            self.assertNotIn('import', report, version)
            self.assertEqual(report['warnings'], [['RuntimeWarning', warning % shown]], version)
            report, _ = run(version=version, warn='error')
            failure = self.assert_failed(report, 'RuntimeWarning', warning % shown)
            self.assertEqual(failure['entries'], [])
        for version in ['2.7.18', '2x7', '2.7', '2.70.1']:
            report, _ = run(version=version, warn='error')
            self.assertEqual(report['warnings'], [], version)
            self.assertNotIn('import', report, version)


class CallFailureTest(unittest.TestCase):

    def test_result_int_cannot_be_made(self):
        report, counts = run('PyInt_FromLong:1', action='int')
        self.assertEqual(counts['PyInt_FromLong'], (1, 1))
        [call] = report['calls']
        self.assertEqual(call['type'], 'MemoryError')
        line = site(r'result == NULL')
        self.assertEqual(call['entries'], [['src/tarvek', 87, CALL_NAME % line]])

    def test_traceback_routine_failures(self):
        entry = ['src/tarvek', 63, CALL_NAME % site(r'the length of None')]
        message = "object of type 'NoneType' has no len()"
        # fault; the first call's exception and whether it has the entry;
        # the code objects of the three entries (index of the first call
        # that made each) and the number of code objects built in all.
        cases = [
            ('PyString_FromString:1', 'MemoryError', False, [0, 0], 1),
            ('PyString_FromFormat:1', 'MemoryError', False, [0, 0], 1),
            ('PyCode_New:1', 'MemoryError', False, [0, 0], 2),
            ('PyFrame_New:1', 'MemoryError', False, [0, 0], 1),
            ('PyTraceBack_Here:1', 'TypeError', False, [0, 0], 1),
            ('PyMem_Malloc:1', 'TypeError', True, [0, 1, 1], 2),
            (None, 'TypeError', True, [0, 0, 0], 1),
        ]
        for fault, first_kind, first_has_entry, codes, built in cases:
            report, counts = run(fault, action='none')
            if fault:
                self.assertEqual(counts[fault.split(':')[0]][1], 1, fault)
            calls = report['calls']
            self.assertEqual(len(calls), 3, fault)
            self.assertEqual(calls[0]['type'], first_kind, fault)
            if first_kind == 'TypeError':
                self.assertEqual(calls[0]['message'], message)
            self.assertEqual(calls[0]['entries'], [entry] if first_has_entry else [], fault)
            for call in calls[1:]:
                self.assertEqual((call['type'], call['message'], call['entries']), ('TypeError', message, [entry]))
            self.assertEqual([call['code'] for call in calls if call['entries']], codes, fault)
            self.assertEqual(counts['PyCode_New'][0], built, fault)
            self.assertEqual(calls[-1]['globals'], sorted(
                ['__builtins__', '__doc__', '__file__', '__name__', '__package__', '__author__', '__version__',
                 'tarvek', '__test__']))


if __name__ == '__main__':
    unittest.main()

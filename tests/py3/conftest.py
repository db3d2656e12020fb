"""What the Python 3 tests share: the built module (a missing build is an
error, never a skip), its plain twin, the table of cases, and a child
interpreter that imports the module, for what could crash."""
import importlib.util
import os
import subprocess
import sys

import pytest

SOURCE_DIR = os.environ.get('TARVEK_SOURCE_DIR') or \
    os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))
sys.path.insert(0, os.path.join(SOURCE_DIR, 'tests'))


def load(name, path):
    found = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    sys.modules[name] = module
    return module


def built_module_path():
    path = os.environ.get('TARVEK3_MODULE')
    if not path:
        import glob
        found = glob.glob(os.path.join(SOURCE_DIR, 'build', 'py3', 'tarvek.*.so'))
        assert found, 'the Python 3 module is not built: run make'
        path = found[0]
    return path


@pytest.fixture(scope='session')
def tarvek_module():
    return load('tarvek', built_module_path())


@pytest.fixture(scope='session')
def tarvek(tarvek_module):
    return tarvek_module.tarvek


@pytest.fixture(scope='session')
def naive():
    return load('tarvek_naive', os.path.join(SOURCE_DIR, 'src', 'tarvek_naive.py')).tarvek


def built_exporter_dir():
    """Where the test exporter of odd buffer layouts (exporter.c) is built."""
    path = os.environ.get('TARVEK3_EXPORTER_DIR') or os.path.join(SOURCE_DIR, 'build', 'tests', 'py3')
    assert os.path.isdir(path), 'the test exporter is not built: run make'
    return path


def child(code, timeout=120, **popen):
    """A child interpreter running code, with the built module and the test
    exporter importable: a crash there fails a test, not the suite."""
    path = os.pathsep.join([os.path.dirname(built_module_path()), built_exporter_dir(),
                            os.path.join(SOURCE_DIR, 'tests'), os.path.join(SOURCE_DIR, 'src')])
    env = dict(os.environ, PYTHONPATH=path)
    return subprocess.Popen([sys.executable, '-c', code], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            universal_newlines=True, **popen)

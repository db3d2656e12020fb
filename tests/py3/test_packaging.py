"""The Python 3 module installs as users expect: pip, offline, from the
sources alone, into an importable, working tarvek without debug
information."""
import glob
import os
import shutil
import subprocess
import sys

from conftest import SOURCE_DIR

CHECK = (
    'import doctest, tarvek\n'
    'assert tarvek.tarvek("1001111011000010") == 6\n'
    'failed, attempted = doctest.testmod(tarvek)\n'
    'assert failed == 0 and attempted >= 10, (failed, attempted)\n'
    'print(tarvek.__file__)\n')


def test_pip_install_offline(tmp_path):
    source = tmp_path / 'source'
    source.mkdir()
    for name in ('setup.py', 'setup.cfg', 'pyproject.toml'):
        shutil.copy(os.path.join(SOURCE_DIR, name), source)
    shutil.copytree(os.path.join(SOURCE_DIR, 'src'), source / 'src')
    target = tmp_path / 'site'
    build = subprocess.run(
        [sys.executable, '-m', 'pip', 'install', '--no-build-isolation', '--no-index', '--no-deps',
         '--disable-pip-version-check', '--target', str(target), '-v', str(source)],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
    assert build.returncode == 0, build.stdout
    assert 'Wstrict-prototypes' not in build.stdout
    [built] = glob.glob(str(target / 'tarvek.*.so'))
    with open(built, 'rb') as module:
        assert b'.debug_info' not in module.read()
    out = subprocess.run([sys.executable, '-c', CHECK], cwd=str(tmp_path), env=dict(os.environ, PYTHONPATH=str(target)),
                         stdout=subprocess.PIPE, universal_newlines=True, check=True).stdout
    assert out.strip() == built

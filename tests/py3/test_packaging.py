"""The Python 3 module installs as users and packagers expect, offline,
from the sources alone: pip into a folder, and python3 -m build into an
sdist and a wheel built from that sdist, which a virtual environment
installs; each gives an importable, working tarvek without debug
information."""
import glob
import os
import shutil
import subprocess
import sys
import tarfile

from conftest import SOURCE_DIR

CHECK = (
    'import doctest, tarvek\n'
    'assert tarvek.tarvek("1001111011000010") == 6\n'
    'failed, attempted = doctest.testmod(tarvek)\n'
    'assert failed == 0 and attempted >= 10, (failed, attempted)\n'
    'print(tarvek.__version__)\n'
    'print(tarvek.__file__)\n')

VERSION = open(os.path.join(SOURCE_DIR, 'VERSION')).read().strip()


def sources(tmp_path):
    """A copy of what the repository holds for the package, so that
    nothing is written into the tree."""
    source = tmp_path / 'source'
    source.mkdir()
    for name in ('setup.py', 'setup.cfg', 'pyproject.toml', 'VERSION', 'MANIFEST.in', 'README.md', 'LICENSE'):
        shutil.copy(os.path.join(SOURCE_DIR, name), source)
    shutil.copytree(os.path.join(SOURCE_DIR, 'src'), source / 'src',
                    ignore=shutil.ignore_patterns('__pycache__', '*.pyc'))
    return source


def run(command, **kwargs):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True, **kwargs)
    assert done.returncode == 0, done.stdout
    return done.stdout


def check(python, directory, env=None):
    version, path = run([python, '-c', CHECK], cwd=str(directory), env=env).split()
    assert version == VERSION
    with open(path, 'rb') as module:
        assert b'.debug_info' not in module.read()
    return path


def test_pip_install_offline(tmp_path):
    target = tmp_path / 'site'
    out = run([sys.executable, '-m', 'pip', 'install', '--no-build-isolation', '--no-index', '--no-deps',
               '--disable-pip-version-check', '--target', str(target), '-v', str(sources(tmp_path))])
    assert 'Wstrict-prototypes' not in out
    [built] = glob.glob(str(target / 'tarvek.*.so'))
    assert check(sys.executable, tmp_path, dict(os.environ, PYTHONPATH=str(target))) == built


def test_sdist_and_wheel_into_a_virtual_environment(tmp_path):
    dist = tmp_path / 'dist'
    run([sys.executable, '-m', 'build', '--no-isolation', '--outdir', str(dist), str(sources(tmp_path))])
    [sdist] = glob.glob(str(dist / 'tarvek-*.tar.gz'))
    [wheel] = glob.glob(str(dist / 'tarvek-*.whl'))
    with tarfile.open(sdist) as archive:
        names = {name.split('/', 1)[1] for name in archive.getnames() if '/' in name}
    assert {'VERSION', 'src/scan/scan.h', 'src/scan/isa/plain.h', 'src/scan/kernels/avx2.cpp',
            'src/index/index.cpp', 'src/index/choice.h', 'src/index/sais.h'} <= names
    env = tmp_path / 'env'
    run([sys.executable, '-m', 'venv', str(env)])
    python = str(env / 'bin' / 'python')
    run([python, '-m', 'pip', 'install', '--no-index', '--no-deps', '--disable-pip-version-check', wheel])
    assert check(python, tmp_path).startswith(str(env))

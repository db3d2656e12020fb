"""The module also builds the way Python users expect: setup.py build_ext
and an offline pip install give an importable, working tarvek, without the
C-only warning or debug information."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import tarvek_testing

CHECK = (
    'import doctest, tarvek\n'
    'assert tarvek.tarvek(u"1001111011000010") == 6\n'
    'assert doctest.testmod(tarvek) == (0, 8), doctest.testmod(tarvek)\n'
    'print(tarvek.__file__)\n')


class SetuptoolsBuildTest(unittest.TestCase):

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix='tarvek-setup-')
        self.addCleanup(shutil.rmtree, self.work)
        # A copy of the sources alone, so nothing is written into the tree.
        self.source = os.path.join(self.work, 'source')
        os.mkdir(self.source)
        for name in ('setup.py', 'setup.cfg', 'pyproject.toml', 'VERSION', 'MANIFEST.in', 'README.md', 'LICENSE'):
            shutil.copy(os.path.join(tarvek_testing.SOURCE_DIR, name), self.source)
        shutil.copytree(os.path.join(tarvek_testing.SOURCE_DIR, 'src'), os.path.join(self.source, 'src'))

    def check_import(self, directory):
        env = dict(os.environ, PYTHONPATH=directory)
        out = subprocess.check_output([sys.executable, '-c', CHECK], cwd=self.work, env=env)
        self.assertTrue(out.strip().startswith(directory), out)

    def test_build_ext_inplace(self):
        build = subprocess.Popen([sys.executable, 'setup.py', 'build_ext', '--inplace'], cwd=self.source,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        out = build.communicate()[0]
        self.assertEqual(build.returncode, 0, out)
        self.assertNotIn('Wstrict-prototypes', out)
        with open(os.path.join(self.source, 'tarvek.so'), 'rb') as module:
            self.assertNotIn(b'.debug_info', module.read())
        self.check_import(self.source)

    def test_pip_install(self):
        target = os.path.join(self.work, 'site')
        # pip 19 cannot build a wheel here, so it takes setup.py's own path.
        subprocess.check_call([sys.executable, '-m', 'pip', '-q', 'install', '--no-use-pep517', '--no-index', '--no-deps',
                               '--disable-pip-version-check', '--target', target, self.source])
        self.check_import(target)


if __name__ == '__main__':
    unittest.main()

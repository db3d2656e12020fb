"""Configuring stops with one clear message when the Python it is pointed
at cannot build the module: not runnable as 2.7, narrow unicode, or no
headers."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import tarvek_testing

FAKES = {
    # name: (shell script body, what the message must say)
    'not_python': ('exit 1', r'does not run as Python 2\.7'),
    'narrow': ('printf "2.7 65535"', r'is a narrow-unicode build \(sys\.maxunicode 65535\)'),
    'no_headers': ('case "$*" in *maxunicode*) printf "2.7 1114111";; *) exit 1;; esac',
                   r'has no C headers \(Python\.h\)'),
}


class ConfigureTest(unittest.TestCase):

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix='tarvek-configure-')
        self.addCleanup(shutil.rmtree, self.work)

    def test_refused_interpreters(self):
        for name, (body, expected) in sorted(FAKES.items()):
            fake = os.path.join(self.work, name)
            with open(fake, 'w') as script:
                script.write('#!/bin/sh\n%s\n' % body)
            os.chmod(fake, 0o755)
            child = subprocess.Popen(
                ['cmake', '-S', tarvek_testing.SOURCE_DIR, '-B', os.path.join(self.work, 'build-' + name)],
                env=dict(os.environ, PYTHON=fake), stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            out = child.communicate()[0]
            self.assertNotEqual(child.returncode, 0, name)
            message = ' '.join(out.split())
            self.assertTrue(re.search(expected, message), (name, out))
            self.assertIn('set PYTHON=/path/to/python2.7', message)


if __name__ == '__main__':
    unittest.main()

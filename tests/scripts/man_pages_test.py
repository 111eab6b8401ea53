#!/usr/bin/env python3
"""The built manual pages: every option of the program's --help is in its page, with the sections
a command-line user looks for, and groff renders the page without a warning.

  man_pages_test.py PROGRAM PAGE [PROGRAM PAGE ...]
"""
import os
import re
import shutil
import subprocess
import sys
import unittest

PAIRS = list(zip(sys.argv[1::2], sys.argv[2::2]))


def plain(page_text):
    """The page's words without roff's escapes: \\- is -, \\fB and \\fR go."""
    text = re.sub(r"\\f[BIRP]", "", page_text)
    return text.replace("\\-", "-").replace("\\e", "\\").replace("\\&", "")


class ManPages(unittest.TestCase):
    def test_every_option_of_the_help_is_in_the_page(self):
        self.assertTrue(PAIRS)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        for program, page in PAIRS:
            with self.subTest(program=program):
                help_text = subprocess.run([program, "--help"], capture_output=True, text=True,
                                           env=env, timeout=60).stdout
                options = re.findall(r"^  (?:-\w, )?(--[\w-]+)", help_text, re.M)
                self.assertTrue(options)
                with open(page, encoding="utf-8") as f:
                    text = plain(f.read())
                for option in options:
                    self.assertIn(option, text)
                for section in ("NAME", "SYNOPSIS", "OPTIONS", "EXIT STATUS", "FILES",
                                "EXAMPLES"):
                    self.assertIn("\n.SH " + section + "\n", text)

    @unittest.skipIf(shutil.which("groff") is None, "groff (Debian package groff-base) is missing")
    def test_groff_renders_each_page_without_a_warning(self):
        for _, page in PAIRS:
            with self.subTest(page=page):
                done = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", page],
                                      capture_output=True, text=True, timeout=60)
                self.assertEqual(done.returncode, 0)
                self.assertEqual(done.stderr, "")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

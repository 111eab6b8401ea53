#!/usr/bin/env python3
"""The window's start from a shell: --help answers without a display, and a start without one
says so in one line and exits 1 (not Qt's abort).

  window_start_test.py QUVO_METER
"""
import os
import subprocess
import sys
import unittest

PROGRAM = sys.argv[1] if len(sys.argv) > 1 else ""
NO_DISPLAY = {k: v for k, v in os.environ.items()
              if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}


def run(arguments, env):
    return subprocess.run([PROGRAM] + arguments, capture_output=True, text=True, env=env,
                          timeout=60)


class WindowStart(unittest.TestCase):
    def test_help_prints_the_usage_and_the_files_with_no_display(self):
        for word in ("--help", "-h"):
            with self.subTest(word=word):
                done = run([word], NO_DISPLAY)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertTrue(done.stdout.startswith("Usage: quvo-meter"))
                for name in ("quvo-meter.ini", "QUVO<year><month><day>.csv", "--help"):
                    self.assertIn(name, done.stdout)
                self.assertEqual(done.stderr, "")

    def test_a_start_without_a_display_is_one_line_and_exit_one(self):
        cases = {
            "no display": NO_DISPLAY,
            "a display nobody serves": dict(NO_DISPLAY, DISPLAY=":97"),
            "no such platform": dict(NO_DISPLAY, QT_QPA_PLATFORM="nowhere"),
        }
        for case, env in cases.items():
            with self.subTest(case=case):
                done = run([], env)
                self.assertEqual(done.returncode, 1, done.stderr)
                lines = done.stderr.splitlines()
                self.assertEqual(len(lines), 1, done.stderr)
                self.assertTrue(lines[0].startswith("quvo-meter: no display"), lines[0])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

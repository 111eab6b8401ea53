#!/usr/bin/env python3
"""The programs' command lines as a user meets them: the --help of each, byte for byte as kept in
command_lines/ (the manual pages are made from it), and what a bad option prints and exits with.

  command_lines_test.py VERSION QUVO_RECORD QUVO_HISTORY QUVO_METER
"""
import os
import pathlib
import subprocess
import sys
import unittest

VERSION = sys.argv[1] if len(sys.argv) > 1 else ""
PROGRAMS = dict(zip(("quvo-record", "quvo-history", "quvo-meter"), sys.argv[2:5]))
KEPT = pathlib.Path(__file__).with_name("command_lines")
ENV = dict(os.environ, QT_QPA_PLATFORM="offscreen")


def run(program, arguments):
    return subprocess.run([PROGRAMS[program]] + arguments, capture_output=True, env=ENV,
                          timeout=60)


def kept_help(program):
    return (KEPT / (program + ".help")).read_bytes()


# (program, arguments, exit code, stderr): every one ends at once, with nothing on stdout.
REFUSED = [
    ("quvo-record", ["--bogus"], 2, "quvo-record: Unknown option 'bogus'.\n"),
    ("quvo-record", ["-x"], 2, "quvo-record: Unknown option 'x'.\n"),
    ("quvo-record", ["--help", "--bogus"], 2, "quvo-record: Unknown option 'bogus'.\n"),
    ("quvo-record", ["--interval"], 2, "quvo-record: Missing value after '--interval'.\n"),
    ("quvo-record", ["--interval", "fast"], 2,
     "quvo-record: --interval: 'fast' is not a number of seconds\n"),
    ("quvo-record", ["--port", "21"], 2,
     "quvo-record: --port: '21' is not a port number from 1 to 20 (or give a device path)\n"),
    ("quvo-record", ["--duration", "0.0004"], 2,
     "quvo-record: --duration: '0.0004' is less than a millisecond\n"),
    ("quvo-record", ["--note", "a,b"], 2,
     "quvo-record: --note: a comma would break the records of the day's file (they are not "
     "quoted)\n"),
    ("quvo-record", ["--stop-if", "voltage<<3"], 2,
     "quvo-record: --stop-if 'voltage<<3': \"<<\" is not a comparison: <, <=, > or >=\n"),
    ("quvo-record", ["--port", "--no-file"], 2,
     "quvo-record: --port needs a value, not the option '--no-file' (a value that begins with "
     "'-' is given as --port=VALUE)\n"),
    ("quvo-record", ["-note", "-h"], 2,
     "quvo-record: -note needs a value, not the option '-h' (a value that begins with '-' is "
     "given as -note=VALUE)\n"),
    ("quvo-record", ["--mqtt-user", "x"], 2, "quvo-record: --mqtt-user: give --mqtt too\n"),
    ("quvo-record", ["--http-host", "x"], 2, "quvo-record: --http-host: give --http too\n"),
    ("quvo-record", ["stray"], 2, "quvo-record: unexpected argument 'stray'\n"),
    ("quvo-history", ["--bogus"], 2, "quvo-history: Unknown option 'bogus'.\n"),
    # A bad option beside --help is refused as anywhere else, not printed as if it were the help.
    ("quvo-history", ["--bogus", "--help"], 2, "quvo-history: Unknown option 'bogus'.\n"),
    ("quvo-history", ["--size", "--help"], 2,
     "quvo-history: --size wants WIDTHxHEIGHT, from 800x300 to 16000x16000: --help\n"),
    ("quvo-history", ["-x"], 2, "quvo-history: Unknown option 'x'.\n"),
    ("quvo-history", ["--size"], 2, "quvo-history: Missing value after '--size'.\n"),
    ("quvo-history", ["--size", "10x10"], 2,
     "quvo-history: --size wants WIDTHxHEIGHT, from 800x300 to 16000x16000: 10x10\n"),
    ("quvo-history", ["--export-png="], 2, "quvo-history: --export-png needs a file name\n"),
    ("quvo-history", ["--export-csv="], 2, "quvo-history: --export-csv needs a file name\n"),
    ("quvo-history", ["--report="], 2, "quvo-history: --report needs a result file\n"),
    ("quvo-history", ["--output", "x.pdf"], 2,
     "quvo-history: --output names the PDF of a --report\n"),
    ("quvo-history", ["--output", "x.txt", "--report", "r.json"], 2,
     "quvo-history: --output writes PDF (a name ending in .pdf): x.txt\n"),
    ("quvo-history", ["--report", "r.json", "--runs"], 2,
     "quvo-history: --report is made alone, without --export-png, --export-csv or --runs\n"),
    ("quvo-history", ["--format", "csv"], 2,
     "quvo-history: --format, --name and --trend go with --runs\n"),
    ("quvo-history", ["--runs", "--format", "xml"], 2,
     "quvo-history: --runs takes --format text, csv or json, --name, and --trend PATTERN with "
     "--export-png and --size\n"),
    ("quvo-history", ["--runs", "--name="], 2, "quvo-history: --name and --trend need a pattern\n"),
    ("quvo-history", ["--from", "25:00"], 2,
     "quvo-history: --from wants HH:MM, HH:MM:SS or YYYY-MM-DDTHH:MM:SS: 25:00\n"),
    ("quvo-history", ["--run", "r.json"], 2, "quvo-history: --run RESULT.json goes with --summary\n"),
    ("quvo-history", ["--summary", "--run", "r.json", "--from", "10:00"], 2,
     "quvo-history: --summary takes --run RESULT.json, or --from and --to as "
     "YYYY-MM-DDTHH:MM:SS\n"),
]


class CommandLines(unittest.TestCase):
    def test_help_is_the_kept_text_byte_for_byte(self):
        cases = [(p, [word]) for p in PROGRAMS for word in ("--help", "-h")]
        # The viewer's help lists --help-all beside --help: it has no other options to add.
        cases.append(("quvo-history", ["--help-all"]))
        # The window answers --help wherever it stands, before any display is opened.
        cases.append(("quvo-meter", ["-style", "fusion", "--help"]))
        for program, arguments in cases:
            with self.subTest(program=program, arguments=arguments):
                done = run(program, arguments)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout.decode(), kept_help(program).decode())
                self.assertEqual(done.stderr, b"")

    def test_version(self):
        done = run("quvo-record", ["--version"])
        self.assertEqual((done.returncode, done.stdout, done.stderr),
                         (0, f"quvo-record {VERSION}\n".encode(), b""))

    def test_a_bad_command_line_is_one_line_on_stderr_and_its_exit_code(self):
        for program, arguments, code, stderr in REFUSED:
            with self.subTest(program=program, arguments=arguments):
                done = run(program, arguments)
                self.assertEqual(done.stderr.decode(), stderr)
                self.assertEqual(done.returncode, code)
                self.assertEqual(done.stdout, b"")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

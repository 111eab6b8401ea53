#!/usr/bin/env python3
"""scripts/check-layers on small checkouts of its own: what each kind of wrong include makes it
say, and that a tree as the README has it passes."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-layers"

README = """# A layered program

| Folder | What | May use |
|---|---|---|
| `src/text/` | numbers as text | Qt Core |
| `src/state/` | the state | text |
| `src/link/` | the line | state, Qt Serial Port |
| `src/view/` | the views | state (its controls), Qt Widgets |
| `src/tool/` | a program, `main()` | link and all below, never text |
"""

QT = {"QtCore": ["QString", "QObject"], "QtGui": ["QImage"], "QtWidgets": ["QWidget"],
      "QtSerialPort": ["QSerialPort"]}


class CheckLayers(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.dir.name)
        (self.root / "README.md").write_text(README, encoding="utf-8")
        for module, headers in QT.items():
            (self.root / "qt" / module).mkdir(parents=True)
            for header in headers:
                (self.root / "qt" / module / header).write_text("", encoding="utf-8")
        self.files = {
            "text/numbers.hpp": "#include <QString>\n#include <vector>\n#include <sys/stat.h>\n",
            "state/controls.hpp": '#include "text/numbers.hpp"\n#include <QObject>\n',
            "link/port.cpp": '#include "link/port.hpp"\n#include <state/controls.hpp>\n'
                             "#include <QSerialPort>\n",
            "link/port.hpp": "",
            "view/views.cpp": '#include "state/controls.hpp"\n#include <QWidget>\n'
                              "#include <QtGui/QImage>\n",
            "tool/main.cpp": '#include "link/port.hpp"\n#include "state/controls.hpp"\n'
                             "int main() { return 0; }\n",
        }

    def tearDown(self):
        self.dir.cleanup()

    def run_check(self, changes=None, readme=None):
        files = dict(self.files)
        files.update(changes or {})
        for name, text in files.items():
            path = self.root / "src" / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        if readme is not None:
            (self.root / "README.md").write_text(readme, encoding="utf-8")
        done = subprocess.run([sys.executable, str(SCRIPT), "--root", str(self.root),
                               "--qt-headers", str(self.root / "qt")],
                              capture_output=True, text=True, timeout=60)
        return done.returncode, done.stderr

    def test_a_tree_as_the_readme_has_it_passes(self):
        code, err = self.run_check()
        self.assertEqual(code, 0, err)

    def test_each_wrong_include_fails_and_says_where(self):
        cases = [
            ("upward, quoted", {"state/up.cpp": '#include "link/port.hpp"\n'},
             "src/state/up.cpp: includes link/port.hpp"),
            ("upward, in angle brackets", {"text/up.cpp": "#include <state/controls.hpp>\n"},
             "src/text/up.cpp: includes state/controls.hpp"),
            ("downward past what the row names", {"link/skip.cpp": '#include "text/numbers.hpp"\n'},
             "src/link/ may not use src/text/"),
            ("sideways", {"view/side.cpp": '#include "link/port.hpp"\n'},
             "src/view/ may not use src/link/"),
            ("what 'never' takes out of 'all below'",
             {"tool/text.cpp": "#include <text/numbers.hpp>\n"}, "src/tool/ may not use src/text/"),
            ("a Qt module the row does not give", {"state/gui.cpp": "#include <QWidget>\n"},
             "includes <QWidget> of qtwidgets"),
            ("a Qt module by its folder", {"link/gui.cpp": "#include <QtGui/QImage>\n"},
             "includes <QtGui/QImage> of qtgui"),
            ("a folder that holds main()", {"link/tool.cpp": '#include "tool/x.hpp"\n'},
             "which holds main()"),
        ]
        for name, changes, said in cases:
            with self.subTest(name):
                for path in (self.root / "src").rglob("*"):
                    if path.is_file():
                        path.unlink()
                code, err = self.run_check(changes)
                self.assertEqual(code, 1, name)
                self.assertIn(said, err)

    def test_a_folder_without_a_row_or_a_row_naming_nothing_fails(self):
        code, err = self.run_check({"extra/x.cpp": ""})
        self.assertEqual(code, 1)
        self.assertIn("README.md does not name src/extra/", err)
        code, err = self.run_check(readme=README.replace("state, Qt Serial Port",
                                                         "state, serial"))
        self.assertEqual(code, 1)
        self.assertIn("may use 'serial'", err)

    def test_folders_inside_a_folder_are_layers_of_their_own(self):
        readme = README + (
            "| `src/past/data/` | a recording read | state, Qt Core |\n"
            "| `src/past/draw/` | its drawing | past/data and all below, Qt Widgets |\n")
        nested = {"past/data/read.hpp": '#include "state/controls.hpp"\n',
                  "past/draw/paint.cpp": '#include "past/data/read.hpp"\n#include <QWidget>\n',
                  "past/draw/assets/page.html": "<p>not a source</p>\n"}
        code, err = self.run_check(nested, readme=readme)
        self.assertEqual(code, 0, err)
        cases = [
            ("upward between them", {"past/data/up.cpp": '#include "past/draw/x.hpp"\n'},
             "src/past/data/ may not use src/past/draw/"),
            ("widgets in the data", {"past/data/gui.cpp": "#include <QWidget>\n"},
             "includes <QWidget> of qtwidgets"),
            ("a folder without a row", {"past/view/x.cpp": ""},
             "README.md does not name src/past/view/"),
        ]
        for name, changes, said in cases:
            with self.subTest(name):
                code, err = self.run_check({**nested, **changes}, readme=readme)
                self.assertEqual(code, 1, name)
                self.assertIn(said, err)
                for path in changes:
                    (self.root / "src" / path).unlink()


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""Keeps the README's list of the files that call the operating system beside Qt true: every
file of src/ that includes a POSIX or Linux header must be named in the README's "Where it runs"
table (as `src/folder/name`, without the extension), and every file named there must still
include one.

Usage: check_system_calls.py SOURCE_DIR"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1]).resolve()
system_header = re.compile(
    r'^\s*#\s*include\s*<(unistd\.h|fcntl\.h|termios\.h|poll\.h|pty\.h|dirent\.h|pwd\.h|grp\.h|'
    r'dlfcn\.h|pthread\.h|sys/[^>]+|netinet/[^>]+|arpa/[^>]+)>', re.M)

calling = {}
for path in sorted((root / "src").rglob("*")):
    if path.suffix in (".cpp", ".hpp", ".h"):
        headers = system_header.findall(path.read_text(encoding="utf-8", errors="replace"))
        if headers:
            name = str(path.relative_to(root).with_suffix(""))
            calling.setdefault(name, set()).update(headers)

readme = (root / "README.md").read_text(encoding="utf-8")
section = re.search(r"^## Where it runs\n(.*?)^## ", readme, re.M | re.S)
if not section:
    sys.exit("README.md has no section \"Where it runs\"")
named = set(re.findall(r"`(src/[\w/]+)`", section.group(1)))

problems = [f"{name} includes {', '.join(sorted(calling[name]))}, and the README's \"Where it "
            "runs\" does not name it" for name in sorted(set(calling) - named)]
problems += [f"the README's \"Where it runs\" names {name}, which includes no system header"
             for name in sorted(named - set(calling))]
for problem in problems:
    print(problem)
print(f"system calls: {len(calling)} files, all named" if not problems else
      f"system calls: {len(problems)} problems")
sys.exit(1 if problems else 0)

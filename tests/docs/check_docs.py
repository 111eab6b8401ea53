#!/usr/bin/env python3
"""Runs the shell commands of the README and docs/*.md that are marked as safe to run, and fails
when one of them no longer does what the page says.

A page marks such a block with the info string `sh test`:

    ```sh test
    ./quvo-record --port 1 --interval 0.5 --duration 2 --format json
    ```

The first fenced block after it, when its info string is `text` and no heading or other block
comes between, is the output the commands must print (stdout and stderr together, as a terminal
shows them). In it, `...` (or `…`) stands for any text within a line, and a line of its own that
is `...` for any number of lines, none included. Without such a block the commands must only
succeed. Words after `sh test` change how the block runs:

    stop=S     each command runs until stopped: Ctrl+C (SIGINT) comes after S seconds, and it
               must end within 5 seconds of it
    exit=N     each command must end with exit code N (without it the block runs as one
               script that must succeed)
    timeout=S  longest run of a command before the block fails (default 60)

A table of options is checked against the program's own list when an HTML comment (which the
page does not show) names the command that prints the list, right before the table:

    <!-- options: ./quvo-record --help -->
    | Option | Meaning |
    |---|---|
    | `--port N` | ... |

Every option named in the table's first column must be in what that command prints.

Each page runs on its own, as a user following it would: a fresh home folder with the programs
installed into ~/quvo-meter (`cmake --install`), whose settings file maps port 1 to a simulated
meter (meter-sim: 5 V, 100 mA, 25 degrees, behind /tmp/meter-port; a block that starts a
meter-sim of its own runs without it), and the blocks run one after the other in ~/quvo-meter
with bash -e -o pipefail. The whole check runs in a mount namespace of its own with a private
/tmp and /var/lock, and in a network namespace with only a loopback, so commands that use
/tmp/meter-port or a port such as 8080 touch nothing of the machine's.

Usage: check_docs.py --build BUILD_DIR --root SOURCE_DIR [PAGE.md...]
(by default the README and every page of docs/)
Exit 0 when every block does what its page says, 1 when one does not, 77 when no private /tmp
can be had here (the test is then skipped).
"""
import argparse
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
PRIVATE_MARK = "QUVO_DOCS_CHECK_PRIVATE"
METER_LINK = "/tmp/meter-port"
SETTINGS = (
    "[QUVO]\r\nPort=1\r\nBaud=2400\r\nParity=Even\r\nSeconds=1\r\nGraph=1\r\nNote=QUVO_T\r\n"
    f"[Ports]\r\nCOM1={METER_LINK}\r\n"
)
FENCE = re.compile(r"^(\s*)(`{3,}|~{3,})\s*(.*?)\s*$")
HEADING = re.compile(r"^\s{0,3}#{1,6}\s")
OPTIONS_COMMENT = re.compile(r"^\s*<!--\s*options:\s*(.+?)\s*-->\s*$")
OPTION = re.compile(r"(?<![\w-])--[A-Za-z0-9][A-Za-z0-9-]*")
ELLIPSIS = re.compile(r"\.\.\.|…")


class Block:
    def __init__(self, page, line, text, words):
        self.page = page
        self.line = line
        self.text = text
        self.stop = None
        self.exit_code = None
        self.timeout = 60.0
        self.expected = None
        self.expected_line = None
        for word in words:
            name, _, value = word.partition("=")
            try:
                if name == "stop":
                    self.stop = float(value)
                elif name == "exit":
                    self.exit_code = int(value)
                elif name == "timeout":
                    self.timeout = float(value)
                else:
                    raise ValueError
            except ValueError:
                raise SystemExit(f"{page}:{line}: unknown word {word!r} after `sh test`")

    def where(self):
        return f"{self.page}:{self.line}"


def fenced_blocks(path):
    """(line, info string, text, headings or blocks seen since the previous block) per fence."""
    lines = path.read_text(encoding="utf-8").splitlines()
    found = []
    i = 0
    between = False
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            between = between or bool(HEADING.match(lines[i]))
            i += 1
            continue
        indent, fence, info = len(m.group(1)), m.group(2), m.group(3)
        start = i + 1
        body = []
        i += 1
        while i < len(lines):
            close = FENCE.match(lines[i])
            if close and close.group(2)[0] == fence[0] and len(close.group(2)) >= len(fence) \
                    and not close.group(3):
                break
            # A block inside a list item is indented with it; its lines lose that indentation.
            line = lines[i]
            body.append(line[indent:] if not line[:indent].strip() else line.lstrip())
            i += 1
        found.append((start, info, "\n".join(body) + "\n", between))
        between = False
        i += 1
    return found


def marked_blocks(path, shown):
    blocks = []
    fences = fenced_blocks(path)
    for n, (line, info, text, _) in enumerate(fences):
        words = info.split()
        if words[:2] != ["sh", "test"]:
            continue
        block = Block(shown, line, text, words[2:])
        if n + 1 < len(fences):
            next_line, next_info, next_text, interrupted = fences[n + 1]
            if next_info == "text" and not interrupted:
                block.expected = next_text
                block.expected_line = next_line
        blocks.append(block)
    return blocks


class OptionTable:
    """A table of options and the command that lists the program's options."""

    def __init__(self, page, line, command, options):
        self.page = page
        self.line = line
        self.command = command
        self.options = options

    def where(self):
        return f"{self.page}:{self.line}"


def option_tables(path, shown):
    lines = path.read_text(encoding="utf-8").splitlines()
    tables = []
    for i, line in enumerate(lines):
        m = OPTIONS_COMMENT.match(line)
        if not m:
            continue
        j = i + 1
        while j < len(lines) and not lines[j].strip():
            j += 1
        options = []
        rows = 0
        while j < len(lines) and lines[j].lstrip().startswith("|"):
            cells = lines[j].strip().strip("|").split("|")
            rows += 1
            if rows > 2:  # below the header and its rule
                options += [o for o in OPTION.findall(cells[0]) if o not in options]
            j += 1
        if not options:
            raise SystemExit(f"{shown}:{i + 1}: no table of options below the comment")
        tables.append(OptionTable(shown, i + 1, m.group(1), options))
    return tables


def pattern(expected):
    """The expected text as a regular expression over whole lines."""
    parts = []
    for line in expected.rstrip("\n").split("\n"):
        line = line.rstrip()
        if ELLIPSIS.fullmatch(line.strip()):
            parts.append(r"(?:[^\n]*\n)*?")
        else:
            pieces = ELLIPSIS.split(line)
            parts.append("[^\n]*?".join(re.escape(p) for p in pieces) + r"\n")
    return re.compile("".join(parts))


def normalised(output):
    text = output.replace("\r\n", "\n").replace("\r", "\n")
    lines = [line.rstrip() for line in text.split("\n")]
    while lines and not lines[-1]:
        lines.pop()
    return "".join(line + "\n" for line in lines)


class Page:
    """One page's world: a home folder, the installed programs and a simulated meter."""

    def __init__(self, build, scratch):
        self.home = pathlib.Path(tempfile.mkdtemp(prefix="home-", dir=scratch))
        self.folder = self.home / "quvo-meter"
        done = subprocess.run(["cmake", "--install", str(build), "--prefix", str(self.folder)],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            raise SystemExit("cmake --install failed:\n" + done.stdout)
        (self.folder / "quvo-meter.ini").write_bytes(SETTINGS.encode())
        self.env = dict(os.environ)
        self.env.update(HOME=str(self.home), LC_ALL="C.UTF-8", QT_QPA_PLATFORM="offscreen",
                        TMPDIR="/tmp")
        runtime = self.home / ".runtime"
        runtime.mkdir(mode=0o700)
        self.env["XDG_RUNTIME_DIR"] = str(runtime)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        self.meter = None
        self.line = None
        self.start_meter()

    def start_meter(self):
        """The simulated meter behind METER_LINK; started again when a block's own simulator
        took the link over (and removed it when it ended)."""
        if self.meter is not None:
            if self.meter.poll() is None and os.path.islink(METER_LINK) \
                    and os.readlink(METER_LINK) == self.line:
                return
            self.stop_meter()
        self.meter = subprocess.Popen([str(self.folder / "meter-sim"), "--link", METER_LINK],
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                      env=self.env, text=True)
        self.line = self.meter.stdout.readline().strip()  # the device, once the link is made
        if not self.line or os.readlink(METER_LINK) != self.line:
            raise SystemExit("the simulated meter made no line")

    def stop_meter(self):
        if self.meter is None:
            return
        self.meter.stdout.close()
        self.meter.terminate()
        try:
            self.meter.wait(5)
        except subprocess.TimeoutExpired:
            self.meter.kill()
            self.meter.wait()
        self.meter = None

    def run(self, block):
        """Runs the block; returns a list of what went wrong (empty when nothing did). With stop=,
        each command runs on its own until its Ctrl+C, as a user would run them one by one."""
        if "meter-sim" in block.text:
            self.stop_meter()
        else:
            self.start_meter()
        one_by_one = block.stop is not None or block.exit_code is not None
        commands = separate_commands(block.text) if one_by_one else [block.text]
        problems = []
        output = ""
        for command in commands:
            printed, went_wrong = self.run_command(command, block)
            output += printed
            problems += went_wrong
            if went_wrong:
                break
        if block.expected is not None and not problems:
            if not pattern(block.expected).fullmatch(normalised(output)):
                problems.append(f"the output is not what {block.page}:{block.expected_line} "
                                "shows")
        self.output = output
        if problems:
            problems.append("it printed:\n" + indented(output))
            if block.expected is not None:
                problems.append("the page shows:\n" + indented(block.expected))
        return problems

    def check_options(self, table):
        done = subprocess.run(["bash", "-c", table.command], cwd=self.folder, env=self.env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=30)
        listed = set(OPTION.findall(done.stdout.decode("utf-8", errors="replace")))
        problems = []
        if done.returncode != 0:
            problems.append(f"{table.command} ended with exit code {done.returncode}")
        missing = [o for o in table.options if o not in listed]
        if missing:
            problems.append(f"{table.command} does not list " + ", ".join(missing))
        return problems

    def run_command(self, text, block):
        # The output goes to a file, not a pipe: a command the block leaves in the background
        # keeps a pipe open, and the block has ended all the same.
        with tempfile.TemporaryFile() as printed:
            process = subprocess.Popen(["bash", "-e", "-o", "pipefail", "-c", text],
                                       cwd=self.folder, env=self.env, stdin=subprocess.DEVNULL,
                                       stdout=printed, stderr=subprocess.STDOUT,
                                       start_new_session=True)
            problems = []
            limit = block.stop if block.stop is not None else block.timeout
            try:
                process.wait(limit)
                if block.stop is not None:
                    problems.append(f"ended by itself before Ctrl+C came after {block.stop:g} s")
            except subprocess.TimeoutExpired:
                if block.stop is None:
                    problems.append(f"still running after {block.timeout:g} s")
                else:
                    os.killpg(process.pid, signal.SIGINT)
                    try:
                        process.wait(5)
                    except subprocess.TimeoutExpired:
                        problems.append("did not end within 5 s of Ctrl+C")
            try:
                os.killpg(process.pid, signal.SIGKILL)  # what the block left in the background
            except ProcessLookupError:
                pass
            process.wait()
            printed.seek(0)
            output = printed.read().decode("utf-8", errors="replace")
        expected_code = block.exit_code or 0
        if not problems and process.returncode != expected_code:
            problems.append(f"exit code {process.returncode}, the page says {expected_code}")
        return output, problems


def separate_commands(text):
    """The block's commands, one per line (a line ending in a backslash goes on), without
    comments and blank lines."""
    commands = []
    pending = ""
    for line in text.split("\n"):
        pending += line
        if pending.endswith("\\"):
            pending = pending[:-1]
            continue
        if pending.strip() and not pending.strip().startswith("#"):
            commands.append(pending)
        pending = ""
    return commands


def first_command(text):
    commands = separate_commands(text)
    return commands[0] if commands else text.strip()


def indented(text):
    text = normalised(text) or "(nothing)\n"
    return "".join("    | " + line + "\n" for line in text.rstrip("\n").split("\n"))


def in_private_tmp(argv, keep=()):
    """Runs this script again in a mount namespace of its own with a tmpfs on /tmp and on
    /var/lock. Folders of `keep` that lie in /tmp (a build or source tree there) stay visible."""
    if os.environ.get(PRIVATE_MARK) == "1":
        # The serial port's lock files (LCK..<device>) go to /var/lock: private too, so that a
        # /tmp/meter-port of the machine's and this one do not lock each other out. And a network
        # of its own, loopback only: a documented port (8080) is free here.
        locks = os.path.realpath("/var/lock")
        has_locks = os.path.isdir(locks)
        tmp = os.path.realpath("/tmp")
        kept = [os.path.realpath(k) for k in keep]
        kept = [k for k in kept if os.path.commonpath([k, tmp]) == tmp and k != tmp]
        steps = []
        if has_locks:
            steps.append(["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", locks])
        # A folder in /tmp is bound aside in the private /var/lock before the tmpfs covers /tmp,
        # then bound back at its own path.
        aside = [os.path.join(locks, ".docs-check-kept", str(i)) for i in range(len(kept))]
        if kept and not has_locks:
            print("docs check skipped: the build or source tree is in /tmp and there is no "
                  "/var/lock to keep it visible through")
            sys.exit(SKIPPED)
        for folder, place in zip(kept, aside):
            steps += [["mkdir", "-p", place], ["mount", "--bind", folder, place]]
        steps.append(["mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", "/tmp"])
        for folder, place in zip(kept, aside):
            steps += [["mkdir", "-p", folder], ["mount", "--bind", place, folder]]
        steps.append(["ip", "link", "set", "lo", "up"])
        for step in steps:
            program = shutil.which(step[0]) or shutil.which(step[0], path="/usr/sbin:/sbin")
            done = subprocess.run([program or step[0]] + step[1:], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, text=True) if program else None
            if done is None or done.returncode != 0:
                why = done.stderr.strip() if done else f"{step[0]} is not installed"
                print(f"docs check skipped: {' '.join(step)} failed ({why})")
                sys.exit(SKIPPED)
        return
    unshare = shutil.which("unshare")
    if unshare is None:
        print("docs check skipped: unshare (util-linux) is not installed")
        sys.exit(SKIPPED)
    env = dict(os.environ, **{PRIVATE_MARK: "1"})
    command = [unshare, "--mount", "--net", "--propagation", "private"]
    if os.geteuid() != 0:
        command.append("--map-root-user")
    try:
        done = subprocess.run(command + [sys.executable, os.path.abspath(__file__)] + argv,
                              env=env)
    except OSError as error:
        print(f"docs check skipped: {error}")
        sys.exit(SKIPPED)
    sys.exit(done.returncode)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True, type=pathlib.Path)
    parser.add_argument("--root", required=True, type=pathlib.Path, help="the source tree")
    parser.add_argument("--show", action="store_true", help="print every block's output")
    parser.add_argument("pages", nargs="*", type=pathlib.Path)
    args = parser.parse_args()
    in_private_tmp(sys.argv[1:], keep=[args.build.resolve(), args.root.resolve()] +
                   [page.resolve().parent for page in args.pages])

    root = args.root.resolve()
    paths = args.pages or [root / "README.md"] + sorted((root / "docs").glob("*.md"))
    pages = []
    for path in paths:
        path = path.resolve()
        shown = str(path.relative_to(root)) if path.is_relative_to(root) else str(path)
        blocks = marked_blocks(path, shown)
        tables = option_tables(path, shown)
        if blocks or tables:
            pages.append((shown, blocks, tables))
    if not pages:
        print("no `sh test` block or table of options in the pages given")
        return 1

    failed = 0
    count = 0
    with tempfile.TemporaryDirectory(prefix="docs-check-") as scratch:
        for shown, blocks, tables in pages:
            page = Page(args.build.resolve(), scratch)
            try:
                checks = [(t, page.check_options, f"options of {t.command}") for t in tables]
                checks += [(b, page.run, first_command(b.text)) for b in blocks]
                checks.sort(key=lambda check: check[0].line)
                for block, check, first in checks:
                    count += 1
                    problems = check(block)
                    if problems:
                        failed += 1
                        print(f"FAIL {block.where()}: {first}")
                        for problem in problems:
                            print("  " + problem.rstrip("\n").replace("\n", "\n  "))
                    else:
                        print(f"ok   {block.where()}: {first}")
                        if args.show and isinstance(block, Block):
                            print(indented(page.output), end="")
            finally:
                page.stop_meter()
    print(f"docs: {count - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

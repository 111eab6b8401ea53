#!/usr/bin/env python3
"""The lab's Grafana dashboard (packaging/quvo-lab-dashboard.json) against a real recorder.

The file must parse as a dashboard, every query in it must be PromQL that promtool accepts, and
every quvo_ metric it names must be in the /metrics of a recorder that runs a test run and
publishes to a broker (the fullest set it serves).

    dashboard_test.py BUILD_DIR DASHBOARD_JSON
"""

import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

METRIC = re.compile(r"\bquvo_[a-z_]+\b")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def queries(dashboard):
    """(where, PromQL) of every panel's target and of every query variable."""
    out = []
    for panel in dashboard.get("panels", []):
        for target in panel.get("targets", []):
            out.append((f"panel {panel.get('title')!r}", target["expr"]))
    for variable in dashboard.get("templating", {}).get("list", []):
        if variable.get("type") == "query":
            query = variable["query"]
            text = query["query"] if isinstance(query, dict) else query
            # Grafana's label_values(METRIC, LABEL) names its metric as a selector.
            match = re.fullmatch(r"label_values\((.+),\s*\w+\)", text)
            out.append((f"variable {variable['name']!r}", match.group(1) if match else text))
    return out


def served_metrics(build, folder):
    port, broker = free_port(), free_port()
    sim = subprocess.Popen([os.path.join(build, "meter-sim"), "--link", f"{folder}/port"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    recorder = None
    try:
        for _ in range(100):
            if os.path.exists(f"{folder}/port"):
                break
            time.sleep(0.05)
        # A run (--name) and a broker asked for (none listens there: its metrics are served all
        # the same).
        recorder = subprocess.Popen(
            [os.path.join(build, "quvo-record"), "--port", f"{folder}/port", "--no-file",
             "--interval", "0.2", "--name", "dashboard", "--mqtt",
             f"mqtt://127.0.0.1:{broker}/dash", "--http", f"127.0.0.1:{port}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        text = ""
        for _ in range(100):
            try:
                text = urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics",
                                              timeout=2).read().decode()
                if "\nquvo_last_record_timestamp_seconds " in text:
                    break
            except OSError:
                pass
            time.sleep(0.1)
        return {line.split()[0].split("{")[0] for line in text.splitlines()
                if line and not line.startswith("#")}
    finally:
        for process in (recorder, sim):
            if process is not None:
                process.terminate()
                process.wait(5)


def main():
    build, path = sys.argv[1], sys.argv[2]
    failures = []
    with open(path, encoding="utf-8") as f:
        dashboard = json.load(f)
    found = queries(dashboard)
    if not dashboard.get("title") or not dashboard.get("panels") or not found:
        failures.append("not a dashboard with panels and queries")
    ids = [p.get("id") for p in dashboard.get("panels", [])]
    if len(ids) != len(set(ids)):
        failures.append(f"panel ids repeat: {ids}")

    # PromQL as Prometheus parses it: each query as a recording rule, the variable expanded.
    folder = tempfile.mkdtemp(prefix="quvo-dashboard-")
    try:
        rules = {"groups": [{"name": "dashboard", "rules": [
            {"record": f"dashboard:query{k}", "expr": expr.replace("$bench", ".+")}
            for k, (_, expr) in enumerate(found)]}]}
        with open(os.path.join(folder, "rules.json"), "w") as f:
            json.dump(rules, f)  # JSON is YAML
        promtool = shutil.which("promtool")
        if promtool is None:
            failures.append("promtool is missing: install the Debian package prometheus")
        else:
            check = subprocess.run([promtool, "check", "rules", os.path.join(folder, "rules.json")],
                                   capture_output=True, text=True)
            if check.returncode != 0:
                failures.append("promtool refuses a query: " + check.stdout + check.stderr)

        served = served_metrics(build, folder)
        if "quvo_voltage_volts" not in served:
            failures.append(f"the recorder's /metrics did not come: {sorted(served)}")
        for where, expr in found:
            for name in METRIC.findall(expr):
                if name not in served:
                    failures.append(f"{where} names {name}, which /metrics does not serve")
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    for failure in failures:
        print("FAIL: " + failure)
    print(f"dashboard: {len(found)} queries, {'all hold' if not failures else 'failed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

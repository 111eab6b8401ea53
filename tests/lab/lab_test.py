#!/usr/bin/env python3
"""The lab on separate hosts: N benches, one broker, one Prometheus.

Each host is a network namespace of its own, joined to the others by a bridge in a switch
namespace (veth pairs), so nothing of this touches the machine's own network. A bench host runs
meter-sim and quvo-record with --mqtt to the broker host and --http on its own address; the broker
host runs mosquitto (persistent) and a subscriber that keeps its session; the monitor host runs
Prometheus, which finds the benches through a file of targets (file_sd_configs).

Checked: every record of every bench arrives at the subscriber in order, the same records as the
bench's day's file; each bench's retained status is "online"; a bench killed with SIGKILL is
"offline" within 5 s by its last will while the others go on; a broker away for 10 s loses
nothing; Prometheus has every bench up and a quvo_voltage_volts series for each. It prints the
fan-in figures (messages a second at the broker, each recorder's CPU).

    lab_test.py BUILD_DIR [--benches N]        (N also from QUVO_LAB_BENCHES; 20 by default)

Exit 0 when all holds, 1 when something does not, 77 (skipped) when network namespaces cannot be
had here (not root, no iproute2, or a kernel or container that refuses them).
"""

import argparse
import ctypes
import glob
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

SKIPPED = 77
PR_SET_PDEATHSIG = 1
BROKER_IP = "10.77.0.1"
MONITOR_IP = "10.77.0.2"
HTTP_PORT = 8080
INTERVAL = 0.2  # seconds between records: five a second a bench
OUTAGE_S = 10  # the broker's time away

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, flush=True)


def check(ok, text):
    if not ok:
        fail(text)
    return ok


def bench_ip(i):
    return f"10.77.{1 + i // 200}.{1 + i % 200}"


def die_with_parent():
    # A test killed by its runner (a timeout is SIGKILL) takes its hosts' programs with it.
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    os.setsid()


def wait_for(done, seconds, step=0.1):
    end = time.monotonic() + seconds
    while True:
        if done():
            return True
        if time.monotonic() > end:
            return False
        time.sleep(step)


class Lab:
    """The namespaces and every process in them; close() removes them whatever happened."""

    def __init__(self, tag, folder):
        self.tag = tag
        self.folder = folder
        self.namespaces = []
        self.processes = []

    def ip(self, *args, check_ok=True):
        run = subprocess.run(["ip", *args], capture_output=True, text=True)
        if check_ok and run.returncode != 0:
            raise RuntimeError(f"ip {' '.join(args)}: {run.stderr.strip()}")
        return run

    def add_namespace(self, name):
        ns = f"{self.tag}-{name}"
        self.ip("netns", "add", ns)
        self.namespaces.append(ns)
        self.ip("-n", ns, "link", "set", "lo", "up")
        return ns

    def make_switch(self):
        self.switch = self.add_namespace("sw")
        self.ip("-n", self.switch, "link", "add", "name", "br0", "type", "bridge")
        self.ip("-n", self.switch, "link", "set", "br0", "up")
        self.ports = 0

    def add_host(self, name, address):
        ns = self.add_namespace(name)
        port = f"p{self.ports}"
        self.ports += 1
        self.ip("-n", self.switch, "link", "add", "name", port, "type", "veth", "peer", "name", "eth0",
                "netns", ns)
        self.ip("-n", self.switch, "link", "set", port, "master", "br0", "up")
        self.ip("-n", ns, "addr", "add", f"{address}/16", "dev", "eth0")
        self.ip("-n", ns, "link", "set", "eth0", "up")
        return ns

    def start(self, ns, argv, log=None, stdout=None, **kwargs):
        out = stdout if stdout is not None else (open(log, "ab") if log else subprocess.DEVNULL)
        err = open(log, "ab") if log else subprocess.DEVNULL
        process = subprocess.Popen(["ip", "netns", "exec", ns, *argv], stdout=out, stderr=err,
                                   stdin=subprocess.DEVNULL, preexec_fn=die_with_parent,
                                   **kwargs)
        self.processes.append(process)
        return process

    def run(self, ns, argv, timeout=10):
        try:
            return subprocess.run(["ip", "netns", "exec", ns, *argv], capture_output=True,
                                  text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return subprocess.CompletedProcess(argv, -1, "", "timed out")

    def close(self):
        for process in self.processes:
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        for process in self.processes:
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pass
        for ns in reversed(self.namespaces):
            self.ip("netns", "del", ns, check_ok=False)


def remove_stale(prefix):
    # Namespaces of an earlier run whose test process is gone (killed before it cleaned up).
    for path in glob.glob(f"/run/netns/{prefix}*"):
        match = re.match(rf"{prefix}(\d+)-", os.path.basename(path))
        if match and not os.path.exists(f"/proc/{match.group(1)}"):
            subprocess.run(["ip", "netns", "del", os.path.basename(path)], capture_output=True)


def namespaces_usable():
    if os.geteuid() != 0:
        return "network namespaces need root (ip netns add)"
    if shutil.which("ip") is None:
        return "ip (iproute2) is not installed"
    probe = f"qlprobe{os.getpid()}"
    run = subprocess.run(["ip", "netns", "add", probe], capture_output=True, text=True)
    if run.returncode != 0:
        return f"ip netns add failed: {run.stderr.strip()}"
    run = subprocess.run(["ip", "-n", probe, "link", "add", "name", "br0", "type", "bridge"],
                         capture_output=True, text=True)
    subprocess.run(["ip", "netns", "del", probe], capture_output=True)
    if run.returncode != 0:
        return f"no bridge in a namespace: {run.stderr.strip()}"
    return None


class Subscriber:
    """mosquitto_sub at QoS 1 with a session kept across its own and the broker's restarts,
    started again whenever it ends; collects (topic, payload) in arrival order."""

    def __init__(self, lab, ns, topic, client_id):
        self.lab, self.ns, self.topic, self.client_id = lab, ns, topic, client_id
        self.lines = []
        self.lock = threading.Lock()
        self.stopping = False
        self.thread = threading.Thread(target=self.loop, daemon=True)
        self.thread.start()

    def loop(self):
        while not self.stopping:
            self.process = self.lab.start(
                self.ns, ["mosquitto_sub", "-h", "127.0.0.1", "-t", self.topic, "-q", "1", "-c",
                          "-i", self.client_id, "-v"], stdout=subprocess.PIPE)
            for raw in self.process.stdout:
                topic, _, payload = raw.decode().rstrip("\n").partition(" ")
                with self.lock:
                    self.lines.append((topic, payload))
            self.process.wait()
            time.sleep(0.2)

    def count(self):
        with self.lock:
            return len(self.lines)

    def by_topic(self):
        with self.lock:
            out = {}
            for topic, payload in self.lines:
                out.setdefault(topic, []).append(payload)
            return out

    def stop(self):
        self.stopping = True
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)


def retained(lab, ns, topic, count):
    run = lab.run(ns, ["mosquitto_sub", "-h", "127.0.0.1", "-t", topic, "-v", "-C", str(count),
                       "-W", "2"])
    out = {}
    for line in run.stdout.splitlines():
        name, _, payload = line.partition(" ")
        out[name] = payload
    return out


def prometheus_query(lab, ns, query):
    url = f"http://127.0.0.1:9090/api/v1/query?query={urllib.parse.quote(query)}"
    run = lab.run(ns, [sys.executable, "-c",
                       "import sys, urllib.request\n"
                       "print(urllib.request.urlopen(sys.argv[1], timeout=3).read().decode())",
                       url])
    try:
        return json.loads(run.stdout)["data"]["result"]
    except (ValueError, KeyError):
        return None


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except OSError:
        return None


# The day's file: GBK, a header, newest record first; its time has whole seconds.
# A part that is zero is left out ("10时10分" is 10:10:00).
CSV_TIME = re.compile(r"(\d+)年(\d+)月(\d+)日(?:(\d+)时)?(?:(\d+)分)?(?:(\d+)秒)?$")
JSON_TIME = re.compile(r"(\d+)-(\d+)-(\d+)T(\d+):(\d+):(\d+)")


def day_records(folder):
    """The bench's day's files' records, oldest first: (time fields, volts, mA, mWh, mAh)."""
    records = []
    for path in sorted(glob.glob(os.path.join(folder, "QUVO*.csv")), key=os.path.getmtime):
        with open(path, "rb") as f:
            rows = f.read().decode("gbk").splitlines()[1:]
        for row in reversed(rows):
            fields = row.split(",")
            match = CSV_TIME.match(fields[0])
            if not match:
                continue
            records.append((tuple(int(g or 0) for g in match.groups()), float(fields[1]),
                            float(fields[3]), float(fields[9]), float(fields[11])))
    return records


def mqtt_record(payload):
    record = json.loads(payload)
    match = JSON_TIME.match(record["time"])
    return (tuple(int(g) for g in match.groups()), record["voltage_V"], record["current_mA"],
            record["energy_mWh"], record["charge_mAh"])


def arrived(payloads):
    """The records in arrival order, each once: QoS 1 is at least once, so a message in flight
    when the broker went may come again. The day's file has whole seconds only, so records
    within a second are told apart by their place."""
    seen, out = set(), []
    for payload in payloads:
        stamp = json.loads(payload)["time"]  # with milliseconds: one record's own
        if stamp not in seen:
            seen.add(stamp)
            out.append(mqtt_record(payload))
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--benches", type=int,
                        default=int(os.environ.get("QUVO_LAB_BENCHES", "20")))
    args = parser.parse_args()
    n = args.benches
    recorder = os.path.join(args.build, "quvo-record")
    sim = os.path.join(args.build, "meter-sim")
    for tool in ("mosquitto", "mosquitto_sub", "prometheus"):
        if shutil.which(tool) is None and not os.path.exists(f"/usr/sbin/{tool}"):
            print(f"{tool} is missing: install mosquitto, mosquitto-clients and prometheus "
                  "(scripts/test does)")
            return 1
    why = namespaces_usable()
    if why:
        print(f"lab test skipped: {why}")
        return SKIPPED

    remove_stale("qlab")
    folder = tempfile.mkdtemp(prefix="quvo-lab-")
    lab = Lab(f"qlab{os.getpid()}", folder)
    started = time.monotonic()
    try:
        run_lab(lab, n, recorder, sim, folder)
    finally:
        lab.close()
        if not failures:
            shutil.rmtree(folder, ignore_errors=True)
        else:
            print(f"logs kept in {folder}")
    print(f"lab: {n} benches, {time.monotonic() - started:.0f} s, "
          f"{'all checks held' if not failures else f'{len(failures)} failed'}")
    return 1 if failures else 0


def run_lab(lab, n, recorder, sim, folder):
    lab.make_switch()
    broker_ns = lab.add_host("broker", BROKER_IP)
    monitor_ns = lab.add_host("mon", MONITOR_IP)
    benches = [lab.add_host(f"b{i + 1:02d}", bench_ip(i)) for i in range(n)]

    # The broker: persistent, as root (it would drop to its own user and then could not write its
    # folder, losing the queue across a restart), and no bound on a session's queue beyond what a
    # lab's outage needs (mosquitto's default of 1000 drops fan-in after a restart).
    broker_dir = os.path.join(folder, "broker")
    os.makedirs(broker_dir)
    conf = os.path.join(broker_dir, "mosquitto.conf")
    with open(conf, "w") as f:
        f.write(f"listener 1883 0.0.0.0\nallow_anonymous true\npersistence true\n"
                f"persistence_location {broker_dir}/\nuser root\nmax_queued_messages 100000\n"
                "sys_interval 1\n")

    def start_broker():
        process = lab.start(broker_ns, ["mosquitto", "-c", conf],
                            log=os.path.join(broker_dir, "mosquitto.log"))
        up = wait_for(lambda: lab.run(broker_ns, ["mosquitto_sub", "-h", "127.0.0.1", "-t",
                                                  "$SYS/broker/version", "-C", "1", "-W", "1"])
                      .returncode == 0, 10)
        check(up, "the broker did not start")
        return process

    broker = start_broker()
    records = Subscriber(lab, broker_ns, "lab/+/record", "lab-records")
    time.sleep(0.5)  # subscribed before the first record

    # Prometheus on the monitor host, the benches from a file of targets.
    prom_dir = os.path.join(folder, "prometheus")
    os.makedirs(prom_dir)
    targets = [{"targets": [f"{bench_ip(i)}:{HTTP_PORT}"],
                "labels": {"bench": f"bench{i + 1:02d}"}} for i in range(n)]
    with open(os.path.join(prom_dir, "benches.json"), "w") as f:
        json.dump(targets, f, indent=1)
    with open(os.path.join(prom_dir, "prometheus.yml"), "w") as f:
        f.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                "scrape_configs:\n  - job_name: quvo\n    file_sd_configs:\n"
                f"      - files: ['{prom_dir}/benches.json']\n")
    lab.start(monitor_ns, ["prometheus", f"--config.file={prom_dir}/prometheus.yml",
                           f"--storage.tsdb.path={prom_dir}/data",
                           "--web.listen-address=127.0.0.1:9090"],
              log=os.path.join(prom_dir, "prometheus.log"))

    # The benches: a simulated meter and a recorder each.
    bench_dirs, recorders = [], []
    for i, ns in enumerate(benches):
        name = f"bench{i + 1:02d}"
        bench_dir = os.path.join(folder, name)
        os.makedirs(bench_dir)
        bench_dirs.append(bench_dir)
        lab.start(ns, [sim, "--link", f"{bench_dir}/port", "--rate", "10"],
                  log=os.path.join(bench_dir, "meter-sim.log"))
    for i, ns in enumerate(benches):
        name = f"bench{i + 1:02d}"
        wait_for(lambda: os.path.exists(f"{bench_dirs[i]}/port"), 5, 0.02)
        recorders.append(lab.start(
            ns, [recorder, "--port", f"{bench_dirs[i]}/port", "--folder", bench_dirs[i],
                 "--interval", str(INTERVAL), "--mqtt", f"mqtt://{BROKER_IP}/lab/{name}",
                 "--http", f"{bench_ip(i)}:{HTTP_PORT}"],
            log=os.path.join(bench_dirs[i], "recorder.log"), stdout=subprocess.DEVNULL))

    def log_of(i):
        with open(os.path.join(bench_dirs[i], "recorder.log"), "rb") as f:
            return f.read().decode(errors="replace")

    names = [f"lab/bench{i + 1:02d}" for i in range(n)]
    statuses = {}

    def all_online():
        statuses.update(retained(lab, broker_ns, "lab/+/status", n))
        return all(statuses.get(f"{p}/status") == "online" for p in names)

    check(wait_for(all_online, 20, 0.5),
          "not every bench is online: " + ", ".join(
              f"{p}={statuses.get(p + '/status')}" for p in names
              if statuses.get(p + "/status") != "online"))

    # Prometheus scrapes every bench.
    last = {}

    def scraped():
        up = prometheus_query(lab, monitor_ns, "up == 1") or []
        volts = prometheus_query(lab, monitor_ns, "quvo_voltage_volts") or []
        last["up"] = sorted(r["metric"].get("bench", "?") for r in up)
        last["volts"] = sorted(r["metric"].get("bench", "?") for r in volts)
        count = prometheus_query(lab, monitor_ns, "count(up == 1)") or []
        last["count"] = count[0]["value"][1] if count else None
        return last["count"] == str(n) and len(set(last["volts"])) == n
    check(wait_for(scraped, 30, 0.5),
          f"Prometheus: count(up == 1) = {last.get('count')}, quvo_voltage_volts for "
          f"{len(set(last.get('volts', [])))} of {n} benches")

    # The fan-in figures: messages a second at the broker, each recorder's CPU, over 5 s.
    before = records.count()
    cpu_before = [cpu_seconds(p.pid) for p in recorders]
    broker_before = cpu_seconds(broker.pid)
    clock = time.monotonic()
    time.sleep(5)
    span = time.monotonic() - clock
    rate = (records.count() - before) / span
    cpu = [100 * (cpu_seconds(p.pid) - b) / span for p, b in zip(recorders, cpu_before)
           if b is not None]
    broker_cpu = 100 * (cpu_seconds(broker.pid) - broker_before) / span
    print(f"fan-in: {n} benches at {1 / INTERVAL:g} records/s each: {rate:.0f} messages/s "
          f"at the broker's subscriber (expected {n / INTERVAL:.0f}); recorder CPU "
          f"min {min(cpu):.1f} %, median {statistics.median(cpu):.1f} %, max {max(cpu):.1f} % of a "
          f"core; the broker {broker_cpu:.1f} %",
          flush=True)
    # A figure, not a check: a slow machine delivers late, and the count at the end says whether
    # everything came.

    # The broker away for 10 s: its subscriber's session and the recorders' queues keep all.
    logs_before = [log_of(i).count("is back") for i in range(n)]
    broker.terminate()
    broker.wait(10)
    time.sleep(OUTAGE_S)
    broker = start_broker()
    back = wait_for(lambda: all(log_of(i).count("is back") > logs_before[i] for i in range(n)),
                    30, 0.5)
    check(back, "not every recorder says the broker is back: " + ", ".join(
        names[i] for i in range(n) if log_of(i).count("is back") <= logs_before[i]))

    # One bench killed: its will says offline within 5 s, and the others go on.
    victim = n // 2
    recorders[victim].send_signal(signal.SIGKILL)
    recorders[victim].wait(5)
    killed = time.monotonic()
    offline = wait_for(lambda: retained(lab, broker_ns, f"{names[victim]}/status", 1)
                       .get(f"{names[victim]}/status") == "offline", 5, 0.2)
    check(offline, f"{names[victim]} killed: not offline within 5 s "
                   f"({time.monotonic() - killed:.1f} s)")
    counts = {t: len(p) for t, p in records.by_topic().items()}
    time.sleep(2)
    later = records.by_topic()
    still = [p for p in names if p != names[victim]
             and len(later.get(f"{p}/record", [])) <= counts.get(f"{p}/record", 0)]
    check(not still, "benches that stopped with the killed one: " + ", ".join(still))
    others = retained(lab, broker_ns, "lab/+/status", n)
    check(all(others.get(f"{p}/status") == "online" for p in names if p != names[victim]),
          "another bench left online after the kill")

    # The rest end cleanly: each day's file is whole, and the subscriber has all of it.
    for i, process in enumerate(recorders):
        if i != victim:
            process.terminate()
    for i, process in enumerate(recorders):
        try:
            code = process.wait(10)
        except subprocess.TimeoutExpired:
            code = None
        if i != victim:
            check(code == 0, f"{names[i]} ended with {code}: {log_of(i)[-400:]}")
    files = [day_records(d) for d in bench_dirs]

    def complete():
        got = records.by_topic()
        return all(len(arrived(got.get(f"{names[i]}/record", []))) >= len(files[i])
                   for i in range(n) if i != victim)
    wait_for(complete, 20, 0.5)
    records.stop()
    got = records.by_topic()
    total = 0
    for i in range(n):
        came = arrived(got.get(f"{names[i]}/record", []))
        kept = files[i]
        total += len(came)
        if i == victim:
            # Killed: its journal's last records reach the day's file only at its next start,
            # and the messages it had not yet handed over are gone with it: one is a prefix of
            # the other.
            shorter = min(len(came), len(kept))
            check(shorter > 0 and came[:shorter] == kept[:shorter],
                  f"{names[i]} (killed): its records and its day's file differ")
            continue
        if not check(len(kept) > 0, f"{names[i]}: its day's file has no records"):
            continue
        if came != kept:
            first = next((k for k, (a, b) in enumerate(zip(came, kept)) if a != b),
                         min(len(came), len(kept)))
            fail(f"{names[i]}: {len(came)} records arrived, the day's file has {len(kept)}; "
                 f"they differ from record {first}")
    print(f"records: {total} arrived from {n} benches", flush=True)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Side-by-side benchmarks of Brackenfold against the system tools that do the same job.

Every figure runs ours and the reference alternately (A B A B ...), takes the median of each and
their ratio, and the table goes to bench/RESULTS.md. Everything runs on loopback (the Steam
simulator) and in a temporary folder. Run through ./dev bench (./dev bench --quick for a smoke run
at smaller sizes, one run per figure).
"""

import argparse
import datetime
import http.server
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(TOP, "build", "dev")
FS_DRIVER = os.path.join(BUILD, "bench", "bench-fs")
ENGINE_DRIVER = os.path.join(BUILD, "bench", "bench-engine")
SIM = os.path.join(BUILD, "tools", "steam_sim", "steam-sim")
STEAMCMD = os.path.join(BUILD, "steamcmd")
PROGRAM = os.path.join(BUILD, "brackenfold", "brackenfold")
WINDOW_PROBE = os.path.join(BUILD, "bench", "window-probe")
MICRO = ["bench_directory_size", "bench_list_game_entries"]

MIB = 1024 * 1024
APP_ID = "480"
DIRECT_ITEM = "4100000001"
FEW_FILES_ITEM = "4100000002"
MANY_FILES_ITEM = "4100000003"

FULL = {
    "runs": 5,
    "download_bytes": 512 * MIB,
    "copy_bytes": 1024 * MIB,
    "copy_files": 10000,
    "size_files": 50000,
    "progress_files": 20000,
    "progress_bytes": 80 * MIB,
    "progress_rate": 16 * MIB,
    "games": 500,
    "items_per_game": 20,
    "log_lines": 100000,
    "idle_seconds": 10,
    "collection_items": 1000,
    "queue_items": 100,
}
QUICK = {
    "runs": 1,
    "download_bytes": 32 * MIB,
    "copy_bytes": 64 * MIB,
    "copy_files": 1000,
    "size_files": 5000,
    "progress_files": 2000,
    "progress_bytes": 8 * MIB,
    "progress_rate": 8 * MIB,
    "games": 50,
    "items_per_game": 20,
    "log_lines": 10000,
    "idle_seconds": 2,
    "collection_items": 200,
    "queue_items": 20,
}


def say(text):
    print("==> " + text, flush=True)


def run(cmd, env=None, check=True):
    """Runs a command to its end; returns (wall seconds, stdout)."""
    start = time.monotonic()
    done = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    wall = time.monotonic() - start
    if check and done.returncode != 0:
        raise RuntimeError("%s ended with %d: %s" % (" ".join(cmd), done.returncode, done.stderr.strip()))
    return wall, done.stdout


def drop_dirty_pages():
    subprocess.run(["sync"], check=False)


def alternate(runs, ours, reference, before=None):
    """Ours and the reference in turn; each callable returns a figure. Medians of both."""
    mine, theirs = [], []
    for _ in range(runs):
        for take, into in ((ours, mine), (reference, theirs)):
            if take is None:
                continue
            if before:
                before()
            into.append(take())
    return (statistics.median(mine), statistics.median(theirs) if theirs else None, mine, theirs)


class Simulator:
    """The Steam simulator on 127.0.0.1 with the benchmark's catalog."""

    def __init__(self, catalog):
        self.process = subprocess.Popen([SIM, "serve", "--catalog", catalog], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.base = self.process.stdout.readline().strip()
        if not self.base.startswith("http://127.0.0.1"):
            raise RuntimeError("the simulator did not start")

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()


def write_catalog(folder, sizes):
    catalog = {
        "apps": {APP_ID: {"name": "Bench Game"}},
        "items": {
            DIRECT_ITEM: {"app_id": int(APP_ID), "title": "Direct file", "size": sizes["download_bytes"],
                          "filename": "big.bin", "direct": {"name": "big.bin"},
                          "steamcmd": {"outcome": "failure"}},
            FEW_FILES_ITEM: {"app_id": int(APP_ID), "title": "Five files", "size": 5 * 65536,
                             "steamcmd": {"files": 5, "bytes_per_second": 4 * MIB}},
            MANY_FILES_ITEM: {"app_id": int(APP_ID), "title": "Many files", "size": sizes["progress_bytes"],
                              "steamcmd": {"files": sizes["progress_files"],
                                           "bytes_per_second": sizes["progress_rate"]}},
        },
    }
    path = os.path.join(folder, "catalog.json")
    with open(path, "w") as out:
        json.dump(catalog, out)
    return path


def program_env(folder, base, catalog, record):
    data = os.path.join(folder, "localappdata")
    os.makedirs(os.path.join(data, "Brackenfold", "config"), exist_ok=True)
    downloads = os.path.join(folder, "downloads")
    with open(os.path.join(data, "Brackenfold", "config", "output_path.json"), "w") as out:
        json.dump({"path": downloads}, out)
    env = dict(os.environ)
    env.update({
        "LOCALAPPDATA": data, "LC_ALL": "C.UTF-8",
        "BKF_STEAM_API_URL": base, "BKF_STORE_API_URL": base, "BKF_COMMUNITY_URL": base,
        "BKF_STEAMCMD_DIR": STEAMCMD, "BKF_SIM_CATALOG": catalog, "BKF_SIM_RECORD": record,
    })
    for name in ("BKF_STEAM_USERNAME", "STEAM_USERNAME", "BKF_STEAM_PASSWORD", "STEAM_PASSWORD",
                 "BKF_STEAM_GUARD_CODE", "STEAM_GUARD_CODE"):
        env[name] = ""
    return env


def last_record(record):
    with open(record) as lines:
        return json.loads(lines.read().strip().splitlines()[-1])


# ---- the figures -----------------------------------------------------------------------------------


def figure_download(tmp, sim, sizes):
    url = sim.base + "/files/big.bin"
    item = os.path.join(tmp, "direct", "game", "item")
    curl_file = os.path.join(tmp, "direct", "curl.bin")
    os.makedirs(os.path.dirname(item), exist_ok=True)

    def ours():
        wall, out = run([ENGINE_DRIVER, "direct", url, item])
        assert json.loads(out)["bytes"] == sizes["download_bytes"], out
        return sizes["download_bytes"] / MIB / wall

    def theirs():
        wall, _ = run(["curl", "-s", "-o", curl_file, url])
        assert os.path.getsize(curl_file) == sizes["download_bytes"]
        return sizes["download_bytes"] / MIB / wall

    ours(), theirs()  # warm-up
    mine, ref, *_ = alternate(sizes["runs"], ours, theirs, before=drop_dirty_pages)
    shutil.rmtree(os.path.join(tmp, "direct"))
    return {
        "name": "direct download of a %d MiB file" % (sizes["download_bytes"] // MIB),
        "ours": "%.0f MiB/s" % mine, "reference": "%.0f MiB/s" % ref, "ratio": mine / ref,
        "goal": "throughput >= 0.9 of curl", "met": mine / ref >= 0.9,
        "commands": ["bench-engine direct %s ITEM_FOLDER" % url, "curl -s -o FILE %s" % url],
    }


def make_tree(root, files, total_bytes, per_folder=100):
    size = total_bytes // files
    block = os.urandom(min(size, MIB)) if size else b""
    for index in range(files):
        folder = os.path.join(root, "group%d" % (index // (per_folder * 20)), "folder%d" % (index // per_folder))
        if index % per_folder == 0:
            os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "file%d.dat" % index), "wb") as out:
            out.write(str(index).encode())
            left = size - len(str(index))
            while left > 0:
                out.write(block[:left])
                left -= min(left, len(block))


def figure_copy(tmp, sizes):
    source = os.path.join(tmp, "copy-source")
    target = os.path.join(tmp, "copy-target")
    make_tree(source, sizes["copy_files"], sizes["copy_bytes"])
    drop_dirty_pages()

    def clear():
        if os.path.exists(target):
            shutil.rmtree(target)
        drop_dirty_pages()

    ours = lambda: run([FS_DRIVER, "copy", source, target])[0]
    theirs = lambda: run(["cp", "-a", source, target])[0]
    clear(), ours(), clear(), theirs()  # warm-up
    mine, ref, *_ = alternate(sizes["runs"], ours, theirs, before=clear)
    clear()
    shutil.rmtree(source)
    return {
        "name": "copying a %d MiB tree of %d files" % (sizes["copy_bytes"] // MIB, sizes["copy_files"]),
        "ours": "%.0f ms" % (mine * 1000), "reference": "%.0f ms" % (ref * 1000), "ratio": mine / ref,
        "goal": "time <= 1.1 of cp -a", "met": mine / ref <= 1.1,
        "commands": ["bench-fs copy SOURCE TARGET", "cp -a SOURCE TARGET"],
    }


def figure_size(tmp, sizes):
    root = os.path.join(tmp, "size-tree")
    make_tree(root, sizes["size_files"], sizes["size_files"] * 512)
    expected = None
    ours = lambda: run([FS_DRIVER, "size", root])[0]
    theirs = lambda: run(["du", "-sb", root])[0]
    ours(), theirs()
    mine, ref, *_ = alternate(sizes["runs"], ours, theirs)
    shutil.rmtree(root)
    del expected
    return {
        "name": "sizing a %d-file tree" % sizes["size_files"],
        "ours": "%.1f ms" % (mine * 1000), "reference": "%.1f ms" % (ref * 1000), "ratio": mine / ref,
        "goal": "time <= 1.0 of du -sb", "met": mine / ref <= 1.0,
        "commands": ["bench-fs size FOLDER", "du -sb FOLDER"],
    }


def session_run(tmp, sim, catalog, item, index):
    folder = os.path.join(tmp, "session-%s-%d" % (item, index))
    record = os.path.join(folder, "steamcmd-runs.jsonl")
    env = program_env(folder, sim.base, catalog, record)
    _, out = run([ENGINE_DRIVER, "session", sim.base + "/sharedfiles/filedetails/?id=" + item], env=env)
    result = json.loads(out)
    steamcmd = last_record(record)
    shutil.rmtree(folder)
    return result, steamcmd


def self_test_run(tmp, sim, catalog, item, index):
    folder = os.path.join(tmp, "self-test-%s-%d" % (item, index))
    record = os.path.join(folder, "steamcmd-runs.jsonl")
    env = program_env(folder, sim.base, catalog, record)
    child = subprocess.Popen([PROGRAM, "--self-test", sim.base + "/sharedfiles/filedetails/?id=" + item], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    seen = None
    for line in child.stdout:
        if seen is None and line.startswith("state=completed"):
            seen = time.monotonic()
    if child.wait() != 0 or seen is None:
        raise RuntimeError("the self-test of item %s did not complete" % item)
    ended = last_record(record)["ended_at"]
    shutil.rmtree(folder)
    return seen - ended


def figure_progress_and_latency(tmp, sim, catalog, sizes):
    figures = []
    cpu_share, fake_share, seen_many, printed_many = [], [], [], []
    seen_few, printed_few = [], []
    for index in range(sizes["runs"]):
        # A B A B: the waiting caller and the self-test take turns on each item.
        result, steamcmd = session_run(tmp, sim, catalog, MANY_FILES_ITEM, index)
        cpu_share.append(result["cpuSeconds"] / result["wallSeconds"] * 100)
        fake_share.append(steamcmd["cpu_seconds"] / result["wallSeconds"] * 100)
        seen_many.append(result["endSeenAt"] - steamcmd["ended_at"])
        printed_many.append(self_test_run(tmp, sim, catalog, MANY_FILES_ITEM, index))
        result, steamcmd = session_run(tmp, sim, catalog, FEW_FILES_ITEM, index)
        seen_few.append(result["endSeenAt"] - steamcmd["ended_at"])
        printed_few.append(self_test_run(tmp, sim, catalog, FEW_FILES_ITEM, index))
    mine, ref = statistics.median(cpu_share), statistics.median(fake_share)
    figures.append({
        "name": "progress tracking while SteamCMD writes %d files (CPU, %% of one core)" % sizes["progress_files"],
        "ours": "%.2f %%" % mine, "reference": "%.2f %% (fake SteamCMD)" % ref,
        "ratio": mine / ref if ref else None,
        "goal": "ours < 2 % of a core", "met": mine < 2.0,
        "commands": ["bench-engine session URL (getrusage of itself)", "the fake SteamCMD's own CPU time"],
    })
    for files, seen, printed in ((5, seen_few, printed_few), (sizes["progress_files"], seen_many, printed_many)):
        worst = max(statistics.median(seen), statistics.median(printed))
        figures.append({
            "name": "completion latency after SteamCMD exits, %d files (waiting caller / self-test)" % files,
            "ours": "%.1f ms / %.1f ms" % (statistics.median(seen) * 1000, statistics.median(printed) * 1000),
            "reference": "-", "ratio": None, "goal": "median < 50 ms", "met": worst < 0.050,
            "commands": ["bench-engine session URL", "brackenfold --self-test URL"],
        })
    return figures


def figure_library(tmp, sizes):
    root = os.path.join(tmp, "library", "out")
    data = os.path.join(tmp, "library", "data")
    os.makedirs(root)
    run([FS_DRIVER, "make-library", root, data, str(sizes["games"]), str(sizes["items_per_game"])])
    ours = lambda: run([FS_DRIVER, "list", root, data])[0]
    theirs = lambda: run(["find", root, "-maxdepth", "3"])[0]
    ours(), theirs()
    mine, ref, *_ = alternate(sizes["runs"], ours, theirs)
    shutil.rmtree(os.path.join(tmp, "library"))
    return {
        "name": "library listing, %d games of %d items" % (sizes["games"], sizes["items_per_game"]),
        "ours": "%.1f ms" % (mine * 1000), "reference": "%.1f ms" % (ref * 1000), "ratio": mine / ref,
        "goal": "time <= 1.2 of find", "met": mine / ref <= 1.2,
        "commands": ["bench-fs list ROOT DATA", "find ROOT -maxdepth 3"],
    }


def write_log(path, lines):
    stamp = "[2026-12-16 12:00:00] "
    kinds = [
        "AppID %s update changed : Running Update,Downloading," % APP_ID,
        "AppID %s update started : download 1048576/83886080, store 0/0, reuse 0/0, delta 0/0, stage 0/83886080"
        % APP_ID,
        "HTTP (SteamCache,127.0.0.1:27030 / #1, 0 pending) - received 1048576 bytes",
        "Got 4 download sources and 0 caching proxies via ContentServerDirectoryService",
        "AppID %s update changed : Running Update,Downloading,Staging," % APP_ID,
        "Created download interface of type 'SteamCache' (7) to host 127.0.0.1:27030",
        "AppID %s update started : download 2097152/83886080, store 0/0, reuse 0/0, delta 0/0, stage 0/83886080"
        % APP_ID,
        "HTTP (SteamCache,127.0.0.1:27030 / #2, 1 pending) - received 1048576 bytes",
        "Depot download complete : 481 (1 of 1)",
        "AppID %s scheduler finished : removed from schedule (result No Error, state 0xc)" % APP_ID,
    ]
    with open(path, "w") as out:
        for index in range(lines):
            out.write(stamp + kinds[index % len(kinds)] + "\n")


def figure_logs(tmp, sizes):
    log = os.path.join(tmp, "logs", "content_log.txt")
    os.makedirs(os.path.dirname(log))
    write_log(log, sizes["log_lines"])
    ours = lambda: run([FS_DRIVER, "logs", log, APP_ID])[0]
    theirs = lambda: run(["wc", "-l", log])[0]
    ours(), theirs()
    mine, ref, *_ = alternate(sizes["runs"], ours, theirs)
    shutil.rmtree(os.path.dirname(log))
    return {
        "name": "reading %d new log lines" % sizes["log_lines"],
        "ours": "%.1f ms" % (mine * 1000), "reference": "%.1f ms" % (ref * 1000), "ratio": mine / ref,
        "goal": "time <= 20 x wc -l", "met": mine / ref <= 20,
        "commands": ["bench-fs logs CONTENT_LOG %s" % APP_ID, "wc -l CONTENT_LOG"],
    }


class DetailsProbe(http.server.ThreadingHTTPServer):
    """Stands in for the Web API's details call and notes when each request arrived."""

    def __init__(self):
        self.arrivals = []
        self.arrived = threading.Condition()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(handler):
                with self.arrived:
                    self.arrivals.append(time.monotonic())
                    self.arrived.notify_all()
                length = int(handler.headers.get("Content-Length", "0"))
                handler.rfile.read(length)
                body = b"{}"
                handler.send_response(503)
                handler.send_header("Content-Length", str(len(body)))
                handler.end_headers()
                handler.wfile.write(body)

            def log_message(handler, *args):
                pass

        super().__init__(("127.0.0.1", 0), Handler)
        self.base = "http://127.0.0.1:%d" % self.server_address[1]
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def time_to_request(self, cmd, env=None):
        with self.arrived:
            count = len(self.arrivals)
        start = time.monotonic()
        child = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with self.arrived:
            if not self.arrived.wait_for(lambda: len(self.arrivals) > count, 30):
                child.kill()
                raise RuntimeError("no details request from " + cmd[0])
            arrival = self.arrivals[count]
        child.wait()
        return arrival - start


def figure_start(tmp, sim, catalog, sizes):
    probe = DetailsProbe()
    folder = os.path.join(tmp, "start")
    env = program_env(folder, probe.base, catalog, os.path.join(folder, "steamcmd-runs.jsonl"))
    url = sim.base + "/sharedfiles/filedetails/?id=" + FEW_FILES_ITEM
    details = probe.base + "/ISteamRemoteStorage/GetPublishedFileDetails/v1/"
    ours = lambda: probe.time_to_request([PROGRAM, "--self-test", url], env)
    theirs = lambda: probe.time_to_request(
        ["curl", "-s", "-o", "/dev/null", "-d", "itemcount=1", "-d", "publishedfileids[0]=" + FEW_FILES_ITEM,
         details])
    ours(), theirs()  # the first start copies SteamCMD and the language file
    # The program opens and creates files at start (its lock, the output root's write test), which
    # wait while the disk still writes back the gigabytes the figures before left behind; curl
    # writes nothing. Each start therefore begins with the disk written out, for both alike.
    mine, ref, *_ = alternate(sizes["runs"], ours, theirs, before=drop_dirty_pages)
    probe.shutdown()
    shutil.rmtree(folder)
    return {
        "name": "self-test start (process start to the details request)",
        "ours": "%.1f ms" % (mine * 1000), "reference": "%.1f ms" % (ref * 1000), "ratio": mine / ref,
        "goal": "<= 1.3 x curl", "met": mine / ref <= 1.3,
        "commands": ["brackenfold --self-test URL", "curl -s -o /dev/null -d itemcount=1 -d "
                     "'publishedfileids[0]=ID' API/ISteamRemoteStorage/GetPublishedFileDetails/v1/"],
    }


def collection_simulator(tmp, name, collection, first_id, count, size, **top):
    """A simulator whose catalog holds one collection of `count` items of one game (ids from
    `first_id`, each one file of `size` bytes), with the catalog's other top-level keys `top`;
    returns the folder, the catalog's path and the simulator."""
    ids = [str(first_id + i) for i in range(count)]
    catalog = dict(top, apps={APP_ID: {"name": "Bench Game"}}, collections={collection: ids},
                   items={item: {"app_id": int(APP_ID), "title": "Item " + item, "size": size,
                                 "steamcmd": {"files": 1}} for item in ids})
    folder = os.path.join(tmp, name)
    os.makedirs(folder)
    path = os.path.join(folder, "catalog.json")
    with open(path, "w") as out:
        json.dump(catalog, out)
    return folder, path, Simulator(path)


def figure_collection(tmp, sizes):
    """A collection's items until the first download could start: one collection call and the
    details a hundred per call, against the same details asked for one by one."""
    count = sizes["collection_items"]
    folder, path, sim = collection_simulator(tmp, "collection", "7100000000", 7000000000, count, 1024)
    env = dict(os.environ, BKF_STEAM_API_URL=sim.base)

    def stats():
        with urllib.request.urlopen(sim.base + "/_stats") as answer:
            return json.load(answer).get("paths", {})

    def requests_of(mode):
        before = stats()
        run([ENGINE_DRIVER, "collection", "7100000000", mode], env=env)
        after = stats()
        return sum(after.get(p, 0) - before.get(p, 0) for p in after if p.startswith("/ISteamRemoteStorage/"))

    def timed(mode):
        _, out = run([ENGINE_DRIVER, "collection", "7100000000", mode], env=env)
        result = json.loads(out)
        if result["details"] != count:
            raise RuntimeError("the collection gave %d details of %d" % (result["details"], count))
        return result["wallSeconds"]

    ours_requests, theirs_requests = requests_of("batched"), requests_of("single")
    mine, ref, *_ = alternate(sizes["runs"], lambda: timed("batched"), lambda: timed("single"))
    sim.stop()
    shutil.rmtree(folder)
    return {
        "name": "a collection of %d items read until the first download (%d requests, one by one %d)"
                % (count, ours_requests, theirs_requests),
        "ours": "%.1f ms" % (mine * 1000), "reference": "%.1f ms" % (ref * 1000), "ratio": mine / ref,
        "goal": "1 + %d requests" % ((count + 99) // 100),
        "met": ours_requests == 1 + (count + 99) // 100,
        "commands": ["bench-engine collection ID batched", "bench-engine collection ID single"],
    }


def figure_queue(tmp, sizes, through="queue"):
    """Small items of one game, with a SteamCMD that takes 2 s to start, against one bare run of
    the fake SteamCMD given the same items (the least SteamCMD itself needs). `through` is "queue"
    (the engine's queue, as the window runs it) or "self-test" (the program's windowless run of the
    collection)."""
    count = sizes["queue_items"]
    ids = [str(7200000000 + i) for i in range(count)]
    folder, path, sim = collection_simulator(tmp, through, "7300000000", 7200000000, count, 4096,
                                             steamcmd_startup_ms=2000)
    address = sim.base + "/sharedfiles/filedetails/?id=7300000000"
    runs = {"n": 0}

    def completed_by(env):
        if through == "queue":
            wall, out = run([ENGINE_DRIVER, "queue", address], env=env)
            return wall, json.loads(out)["completed"]
        wall, out = run([PROGRAM, "--self-test", address], env=env)
        summary = json.loads(out[out.rindex("\n{\n  \"summary\"") + 1:])["summary"]
        return wall, len(summary["completed"])

    def ours():
        runs["n"] += 1
        work = os.path.join(folder, "ours-%d" % runs["n"])
        record = os.path.join(work, "steamcmd-runs.jsonl")
        env = program_env(work, sim.base, path, record)
        wall, completed = completed_by(env)
        if completed != count:
            raise RuntimeError("%s completed %d items of %d" % (through, completed, count))
        with open(record) as lines:
            runs["steamcmd"] = len(lines.read().strip().splitlines())
        shutil.rmtree(work)
        return wall

    def theirs():
        runs["n"] += 1
        work = os.path.join(folder, "bare-%d" % runs["n"])
        shutil.copytree(STEAMCMD, work, symlinks=True)
        command = [os.path.join(work, "steamcmd.sh"), "+login", "anonymous"]
        for item in ids:
            command += ["+workshop_download_item", APP_ID, item]
        wall, _ = run(command + ["+quit"], env=dict(os.environ, BKF_SIM_CATALOG=path, BKF_SIM_RECORD=""))
        shutil.rmtree(work)
        return wall

    mine, ref, *_ = alternate(sizes["runs"], ours, theirs)
    sim.stop()
    shutil.rmtree(folder)
    if through == "queue":
        name, command = "through the queue", "bench-engine queue COLLECTION_URL"
    else:
        name, command = "of a collection through --self-test", "brackenfold --self-test COLLECTION_URL"
    return {
        "name": "%d small items of one game %s, SteamCMD starting in 2 s (%d SteamCMD runs)"
                % (count, name, runs["steamcmd"]),
        "ours": "%.2f s" % mine, "reference": "%.2f s (one bare run)" % ref, "ratio": mine / ref,
        "goal": "<= 1.2 x the bare run", "met": mine / ref <= 1.2,
        "commands": [command, "steamcmd.sh +login anonymous (+workshop_download_item APP ID) x %d +quit" % count],
    }


def figure_window(tmp, sizes):
    if not os.path.exists(WINDOW_PROBE):
        return []
    folder = os.path.join(tmp, "window")
    env = dict(os.environ)
    env.update({"QT_QPA_PLATFORM": "offscreen", "LOCALAPPDATA": os.path.join(folder, "localappdata"),
                "BKF_STEAMCMD_DIR": STEAMCMD, "LC_ALL": "C.UTF-8"})
    samples = []
    for _ in range(sizes["runs"]):
        _, out = run([WINDOW_PROBE, str(sizes["idle_seconds"])], env=env)
        samples.append(json.loads(out.strip().splitlines()[-1]))
    shutil.rmtree(folder, ignore_errors=True)
    paint = statistics.median(s["firstPaintMs"] for s in samples)
    rss = statistics.median(s["residentMiB"] for s in samples)
    idle = statistics.median(s["idleCpuPercent"] for s in samples)
    command = ["window-probe %d (QT_QPA_PLATFORM=offscreen)" % sizes["idle_seconds"]]
    return [
        {"name": "window: start to first painted frame", "ours": "%.0f ms" % paint, "reference": "-",
         "ratio": None, "goal": "< 500 ms", "met": paint < 500, "commands": command},
        {"name": "window: resident memory after start", "ours": "%.0f MiB" % rss, "reference": "-",
         "ratio": None, "goal": "< 120 MiB", "met": rss < 120, "commands": command},
        {"name": "window: CPU while idle for %d s" % sizes["idle_seconds"], "ours": "%.2f %%" % idle,
         "reference": "-", "ratio": None, "goal": "< 0.5 % of a core", "met": idle < 0.5, "commands": command},
    ]


def micro_benchmarks(quick):
    rows = []
    for name in MICRO:
        program = os.path.join(BUILD, "bench", name)
        if not os.path.exists(program):
            continue
        args = [program, "--benchmark_format=json"]
        if not quick:
            args += ["--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"]
        else:
            args += ["--benchmark_min_time=0.01"]
        _, out = run(args)
        for bench in json.loads(out)["benchmarks"]:
            if quick or bench.get("aggregate_name") == "median":
                rows.append((bench["run_name"], bench["real_time"], bench["time_unit"]))
    return rows


# ---- the report ------------------------------------------------------------------------------------


def machine(tmp):
    fs_type = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "--target", tmp], stdout=subprocess.PIPE,
                             text=True).stdout.strip() or "an unknown file system"
    model = ""
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return {"cores": os.cpu_count(), "model": model, "kernel": platform.release(), "fs": fs_type,
            "load": "%.2f %.2f %.2f" % os.getloadavg()}


def report(path, figures, micro, host, quick, started, load_after):
    lines = [
        "# Benchmark results",
        "",
        "Written by `%s` on %s UTC%s." % ("./dev bench --quick" if quick else "./dev bench",
                                          started.strftime("%Y-%m-%d %H:%M"),
                                          " (smoke run: smaller sizes, one run each)" if quick else ""),
        "",
        "Machine: %d cores (%s), Linux %s, temporary folder on %s. Load average %s before and %s after the "
        "run (%s); each figure is the median of %s, ours and the reference taken alternately (A B A B)."
        % (host["cores"], host["model"], host["kernel"], host["fs"], host["load"], load_after,
           "other work shared the machine, so the figures are noisy"
           if float(host["load"].split()[0]) >= 2.0 else "the machine was otherwise idle",
           "one run" if quick else "five runs"),
        "",
        "| Figure | Ours | Reference | Ratio | Goal | Met |",
        "|---|---|---|---|---|---|",
    ]
    for figure in figures:
        ratio = "-" if figure["ratio"] is None else "%.2f" % figure["ratio"]
        lines.append("| %s | %s | %s | %s | %s | %s |" % (figure["name"], figure["ours"], figure["reference"], ratio,
                                                         figure["goal"], "yes" if figure["met"] else "**no**"))
    lines += ["", "Commands (ours, then the reference; every command is timed as a whole process from start to "
              "exit unless the figure says otherwise):", ""]
    for figure in figures:
        lines.append("- %s: %s" % (figure["name"], "; ".join("`%s`" % c for c in figure["commands"])))
    if micro:
        lines += ["", "Google Benchmark micro-benchmarks (median real time):", "", "| Benchmark | Time |", "|---|---|"]
        for name, value, unit in micro:
            lines.append("| %s | %.2f %s |" % (name, value, unit))
    notes_path = os.path.join(os.path.dirname(path), "NOTES.md")
    if os.path.exists(notes_path):
        with open(notes_path) as notes:
            lines += ["", notes.read().strip()]
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="each figure once, at a smaller size")
    parser.add_argument("--only", action="append", default=[],
                        help="run only these figures (download, copy, size, progress, library, logs, start, "
                             "window, collection, queue, self-test-collection, micro)")
    parser.add_argument("--output", default=os.path.join(TOP, "bench", "RESULTS.md"))
    args = parser.parse_args()
    sizes = QUICK if args.quick else FULL
    wanted = lambda name: not args.only or name in args.only
    started = datetime.datetime.utcnow()
    tmp = tempfile.mkdtemp(prefix="bkf-bench-")
    host = machine(tmp)
    figures, micro = [], []
    sim = None
    try:
        catalog = write_catalog(tmp, sizes)
        sim = Simulator(catalog)
        steps = [
            ("download", lambda: [figure_download(tmp, sim, sizes)]),
            ("copy", lambda: [figure_copy(tmp, sizes)]),
            ("size", lambda: [figure_size(tmp, sizes)]),
            ("progress", lambda: figure_progress_and_latency(tmp, sim, catalog, sizes)),
            ("library", lambda: [figure_library(tmp, sizes)]),
            ("logs", lambda: [figure_logs(tmp, sizes)]),
            ("start", lambda: [figure_start(tmp, sim, catalog, sizes)]),
            ("window", lambda: figure_window(tmp, sizes)),
            ("collection", lambda: [figure_collection(tmp, sizes)]),
            ("queue", lambda: [figure_queue(tmp, sizes)]),
            ("self-test-collection", lambda: [figure_queue(tmp, sizes, "self-test")]),
        ]
        for name, step in steps:
            if wanted(name):
                say(name)
                for figure in step():
                    print("    %s: ours %s, reference %s, goal %s: %s"
                          % (figure["name"], figure["ours"], figure["reference"], figure["goal"],
                             "met" if figure["met"] else "NOT met"), flush=True)
                    figures.append(figure)
        if wanted("micro"):
            say("Google Benchmark micro-benchmarks")
            micro = micro_benchmarks(args.quick)
    finally:
        if sim:
            sim.stop()
        shutil.rmtree(tmp, ignore_errors=True)
    report(args.output, figures, micro, host, args.quick, started, "%.2f %.2f %.2f" % os.getloadavg())
    say("wrote " + os.path.relpath(args.output, TOP))
    return 0


if __name__ == "__main__":
    sys.exit(main())

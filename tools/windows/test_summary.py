#!/usr/bin/env python3
"""Counts of GoogleTest XML results: passed, skipped (each with the reason the test gave) and failed
(each with the first lines of what it reported).

A test program's failed tests are run once more (run_tests.sh does it; their results go to
again/NAME.xml beside NAME.xml). A test that fails and then passes is counted as passed and listed
with what it reported the first time; one that fails twice is a failure.

usage: test_summary.py RESULTS.xml...           the summary (exit status 1 when a test failed twice)
       test_summary.py --filter RESULTS.xml     the --gtest_filter of the file's failed tests, or nothing
"""
import re
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

# How much of a failed test's report is printed here (its whole report is in its program's log).
FAILURE_LINES = 30


def skip_reason(output: str) -> str:
    # GoogleTest prints "FILE:LINE: Skipped" and then the message given to GTEST_SKIP().
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if line.rstrip().endswith(": Skipped") or line.strip() == "Skipped":
            reason = " ".join(l.strip() for l in lines[i + 1:i + 3] if l.strip() and not l.startswith("["))
            return reason or "no reason given"
    return "no reason given"


def outcomes(results: Path) -> dict[str, tuple[str, str]]:
    """Each test's outcome ("passed", "skipped" or "failed") and its message (a skip's reason, a
    failure's report), by the test's full name."""
    found = {}
    for case in ET.parse(results).getroot().iter("testcase"):
        if case.get("status") == "notrun":
            continue  # a disabled test
        name = f"{case.get('classname', '?')}.{case.get('name', '?')}"
        skip = case.find("skipped")
        problems = case.findall("failure") + case.findall("error")
        if problems:
            found[name] = ("failed", "\n".join(p.get("message") or p.text or "" for p in problems))
        elif skip is not None or case.get("result") == "skipped":
            message = (skip.get("message") if skip is not None else "") or ""
            found[name] = ("skipped", skip_reason(message) if "Skipped" in message else message)
        else:
            found[name] = ("passed", "")
    return found


def print_report(message: str) -> None:
    lines = message.splitlines()
    for line in lines[:FAILURE_LINES]:
        print(f"        {line}")
    if len(lines) > FAILURE_LINES:
        print(f"        ... ({len(lines) - FAILURE_LINES} more lines in the test program's log)")


def summary(files: list[Path]) -> int:
    passed, skipped, failed, passed_again = [], [], [], []
    for results in files:
        again_file = results.parent / "again" / results.name
        again = outcomes(again_file) if again_file.exists() else {}
        for name, (outcome, message) in outcomes(results).items():
            if outcome == "passed":
                passed.append(name)
            elif outcome == "skipped":
                skipped.append((name, message))
            elif again.get(name, ("failed", ""))[0] == "passed":
                passed_again.append((name, message))
            else:
                failed.append((name, message))
    total = len(passed) + len(passed_again) + len(skipped) + len(failed)
    print(f"==> {total} tests: {len(passed) + len(passed_again)} passed, {len(skipped)} skipped, "
          f"{len(failed)} failed")
    by_reason: dict[str, list[str]] = {}
    for name, reason in skipped:
        by_reason.setdefault(re.sub(r"\s+", " ", reason), []).append(name)
    for reason, names in sorted(by_reason.items()):
        print(f"    skipped ({len(names)}): {reason}")
        for name in names:
            print(f"        {name}")
    for name, message in passed_again:
        print(f"    PASSED ONLY WHEN RUN AGAIN: {name}; the first time it reported:")
        print_report(message)
    for name, message in failed:
        print(f"    FAILED: {name}")
        print_report(message)
    return 1 if failed else 0


def main() -> int:
    if len(sys.argv) == 3 and sys.argv[1] == "--filter":
        failed = [name for name, (outcome, _) in outcomes(Path(sys.argv[2])).items() if outcome == "failed"]
        print(":".join(failed))
        return 0
    if len(sys.argv) < 2 or sys.argv[1].startswith("-"):
        print(__doc__, file=sys.stderr)
        return 2
    return summary([Path(arg) for arg in sys.argv[1:]])


if __name__ == "__main__":
    sys.exit(main())

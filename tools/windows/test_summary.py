#!/usr/bin/env python3
"""Counts of a ctest JUnit file: passed, skipped (each with the reason the test gave) and failed.

usage: test_summary.py TESTS.xml   (exit status 1 when a test failed)
"""
import re
import sys
import xml.etree.ElementTree as ET


def skip_reason(output: str) -> str:
    # GoogleTest prints "FILE:LINE: Skipped" and then the message given to GTEST_SKIP().
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if line.rstrip().endswith(": Skipped") or line.strip() == "Skipped":
            reason = " ".join(l.strip() for l in lines[i + 1:i + 3] if l.strip() and not l.startswith("["))
            return reason or "no reason given"
    return "no reason given"


def main() -> int:
    root = ET.parse(sys.argv[1]).getroot()
    passed, skipped, failed = [], [], []
    for case in root.iter("testcase"):
        name = case.get("name", "?")
        output = "".join(node.text or "" for node in case.iter("system-out"))
        status = case.get("status", "")
        if case.find("failure") is not None or case.find("error") is not None or status == "fail":
            failed.append(name)
        elif case.find("skipped") is not None or status in ("notrun", "disabled") or "[  SKIPPED ]" in output:
            skipped.append((name, skip_reason(output)))
        else:
            passed.append(name)
    total = len(passed) + len(skipped) + len(failed)
    print(f"==> {total} tests: {len(passed)} passed, {len(skipped)} skipped, {len(failed)} failed")
    by_reason: dict[str, list[str]] = {}
    for name, reason in skipped:
        by_reason.setdefault(re.sub(r"\s+", " ", reason), []).append(name)
    for reason, names in sorted(by_reason.items()):
        print(f"    skipped ({len(names)}): {reason}")
        for name in names:
            print(f"        {name}")
    for name in failed:
        print(f"    FAILED: {name}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Counts of GoogleTest XML results: passed, skipped (each with the reason the test gave) and failed.

usage: test_summary.py RESULTS.xml...   (exit status 1 when a test failed)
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
    passed, skipped, failed = [], [], []
    for results in sys.argv[1:]:
        for case in ET.parse(results).getroot().iter("testcase"):
            name = f"{case.get('classname', '?')}.{case.get('name', '?')}"
            if case.get("status") == "notrun":
                continue  # a disabled test
            skip = case.find("skipped")
            if case.find("failure") is not None or case.find("error") is not None:
                failed.append(name)
            elif skip is not None or case.get("result") == "skipped":
                message = (skip.get("message") if skip is not None else "") or ""
                skipped.append((name, skip_reason(message) if "Skipped" in message else message))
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

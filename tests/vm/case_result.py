#!/usr/bin/env python3
"""Tells ctest how one executable fared inside the test guest (tests/vm/run_guest.sh).

    case_result.py <work dir> <executable name>

Prints every case with its result and the failure messages; exits 0 when all passed (or were
skipped), 1 when any failed or the executable did not finish, 77 when the guest could not run
here (the reason is printed).
"""
import os
import sys
import xml.etree.ElementTree as ET


def main():
    work, name = sys.argv[1], sys.argv[2]
    out = os.path.join(work, "out")
    skipped = os.path.join(out, "skipped")
    if os.path.exists(skipped):
        with open(skipped, encoding="utf-8") as f:
            print("SKIP: " + f.read().strip())
        return 77
    log = os.path.join(out, name + ".log")
    report = os.path.join(out, name + ".xml")
    rc_file = os.path.join(out, name + ".rc")
    if not os.path.exists(rc_file):
        print(f"{name} did not finish in the guest")
        incomplete = os.path.join(out, "incomplete")
        if os.path.exists(log):
            with open(log, encoding="utf-8", errors="replace") as f:
                print("---- its output so far ----")
                print(f.read()[-20000:])
        if os.path.exists(incomplete):
            with open(incomplete, encoding="utf-8", errors="replace") as f:
                print(f.read())
        return 1
    with open(rc_file, encoding="utf-8") as f:
        rc = f.read().strip()
    failed = 0
    passed = 0
    skipped_cases = 0
    if os.path.exists(report):
        for case in ET.parse(report).getroot().iter("testcase"):
            title = f"{case.get('classname')}.{case.get('name')}"
            failures = case.findall("failure")
            if failures:
                failed += 1
                print(f"FAILED  {title}")
                for failure in failures:
                    print("    " + (failure.get("message") or "").replace("\n", "\n    "))
            elif case.get("result") == "skipped" or case.find("skipped") is not None:
                skipped_cases += 1
                print(f"skipped {title}")
            else:
                passed += 1
                print(f"ok      {title}")
    print(f"{name}: {passed} passed, {failed} failed, {skipped_cases} skipped, exit code {rc}")
    if rc != "0" or not os.path.exists(report):
        if os.path.exists(log):
            with open(log, encoding="utf-8", errors="replace") as f:
                print("---- its output ----")
                print(f.read()[-20000:])
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

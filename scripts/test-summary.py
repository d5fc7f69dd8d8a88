"""Prints one summary line for a test suite that ran into a log file, one line for each skipped
case with the reason it gives, and the full output of its failing cases only; exits 1 when the
suite failed (by its runner's exit status), else 0.

    test-summary.py ctest|pytest LABEL JUNIT_XML CONSOLE_LOG EXIT_STATUS
"""
import pathlib
import re
import sys
import xml.etree.ElementTree as ElementTree

# ctest marks skipped and disabled cases "notrun"; any other "notrun" (a missing program) failed.
CTEST_SKIP_MESSAGES = {"SKIP_REGULAR_EXPRESSION_MATCHED", "Disabled"}
# The tail of the console log shown when the runner failed without a failing case to show.
TAIL_LINES = 60


def read_cases(xml_path):
    try:
        return list(ElementTree.parse(xml_path).getroot().iter("testcase"))
    except (OSError, ElementTree.ParseError):
        return None


def ctest_outcome(case):
    status = case.get("status")
    if status == "run":
        return "passed"
    skipped = case.find("skipped")
    if status == "notrun" and skipped is not None and skipped.get("message") in CTEST_SKIP_MESSAGES:
        return "skipped"
    return "failed"


def pytest_outcome(case):
    if case.find("failure") is not None or case.find("error") is not None:
        return "failed"
    return "skipped" if case.find("skipped") is not None else "passed"


def ctest_skip_reason(case):
    skipped = case.find("skipped")
    if skipped is not None and skipped.get("message") == "Disabled":
        return "disabled"
    # GoogleTest prints "FILE:LINE: Skipped", then the message given to GTEST_SKIP, then a blank
    # line or its "[  SKIPPED ]" line.
    lines = (case.findtext("system-out") or "").splitlines()
    for number, line in enumerate(lines):
        if line.endswith(": Skipped"):
            reason = []
            for following in lines[number + 1:]:
                if not following.strip() or following.startswith("[  SKIPPED ]"):
                    break
                reason.append(following.strip())
            return " ".join(reason) or "no reason given"
    return "no reason given"


def pytest_skip_reason(case):
    skipped = case.find("skipped")
    reason = skipped.get("message", "") if skipped is not None else ""
    # pytest writes "Skipped: REASON" for pytest.skip(), the bare reason for skipif marks.
    return reason.removeprefix("Skipped: ") or "no reason given"


def pytest_name(case):
    return f"{case.get('classname')}::{case.get('name')}"


def ctest_failures(cases, console):
    # ctest names the kind of failure (Failed, Timeout, SEGFAULT, Not Run) only in its console.
    reasons = dict(re.findall(r"^\s*\d+ - (.+?) \(([^()]+)\)$", console, re.MULTILINE))
    for case in cases:
        if ctest_outcome(case) != "failed":
            continue
        name = case.get("name")
        print(f"---- {name} ({reasons.get(name, 'Failed')})")
        output = (case.findtext("system-out") or "").rstrip("\n")
        if output:
            print(output)
    return True


def pytest_failures(cases, console):
    # pytest's own report of its failures: everything from its first FAILURES or ERRORS header.
    match = re.search(r"^=+ (FAILURES|ERRORS) =+$", console, re.MULTILINE)
    if match is None:
        return False
    report = console[match.start():].rstrip("\n").splitlines()
    print("\n".join(line for line in report if "generated xml file" not in line))
    return True


RUNNERS = {
    "ctest": (ctest_outcome, lambda case: case.get("name"), ctest_skip_reason, ctest_failures),
    "pytest": (pytest_outcome, pytest_name, pytest_skip_reason, pytest_failures),
}


def main(runner, label, xml_path, log_path, status):
    outcome_of, name_of, skip_reason_of, show_failures = RUNNERS[runner]
    status = int(status)
    log = pathlib.Path(log_path)
    console = log.read_text(errors="replace") if log.exists() else ""
    cases = read_cases(xml_path)
    counts = {"passed": 0, "skipped": 0, "failed": 0}
    for case in cases or []:
        counts[outcome_of(case)] += 1
    verdict = "ok" if status == 0 else f"FAILED (exit status {status})"
    if cases is None:
        print(f"{label}: no results, {xml_path} was not written: {verdict}")
    else:
        print(f"{label}: {counts['passed']} passed, {counts['skipped']} skipped, {counts['failed']} failed: {verdict}")
        for case in cases:
            if outcome_of(case) == "skipped":
                print(f"  skipped {name_of(case)}: {skip_reason_of(case)}")
    shown = False
    if counts["failed"]:
        shown = show_failures(cases, console)
    if status != 0 and not shown:
        # Nothing to show case by case (no tests found, a crash of the runner itself, ...).
        lines = console.rstrip("\n").splitlines()
        print("\n".join(lines[-TAIL_LINES:]))
    if status != 0:
        print(f"---- full log: {log_path}")
    return 0 if status == 0 else 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))

#!/usr/bin/python3
"""The output of `ctest -V` (any -j) made short: one line per test as it ends
(ctest's own "N/M Test #K: name ... Passed" line), the output of a test that
did not pass in full right after its line, the reason of a skipped test
right after its line, and ctest's summary at the end. The progress lines
ctest prints as each test starts, and the output of passing tests, are left
out. Reads standard input, writes standard output.

`ctest-report.py --self-test` checks the filter on a made-up run."""

import io
import re
import sys

# A line of a test's own output: "K: text" (ctest -V puts the test's number
# before each line it prints of it).
OUTPUT = re.compile(r"^(\d+): ?(.*)$")
# A test's result, as ctest prints it when the test ends.
RESULT = re.compile(r"^\s*\d+/\d+ Test +#(\d+): ")
PASSED = re.compile(r"\sPassed\s+[\d.]+ sec$")
SKIPPED = re.compile(r"\*\*\*Skipped\s+[\d.]+ sec$")
# ctest's chatter about itself, before the first test and as each starts.
CHATTER = re.compile(
    r"^(test \d+$|\s+Start +\d+: |UpdateCTestConfiguration |Internal ctest changing into directory|"
    r"Constructing a list of tests|Done constructing a list of tests|Updating test list for fixtures|"
    r"Added \d+ tests? to meet fixture requirements|Checking test dependency graph)"
)
# The first line of ctest's summary.
SUMMARY = re.compile(r"^\d+% tests passed, ")
# A line of the summary's list of tests that did not run.
NOT_RUN = re.compile(r"^\t\s*(\d+) - .*\(Skipped\)$")
TIMEOUT_NOTE = re.compile(r"^Test timeout computed to be: ")
# What ctest itself writes among a test's lines; never the test's output.
CTEST_OWN = re.compile(r"^(Test command: |Working Directory: |Environment variables: |Test timeout computed to be: )")
# GoogleTest's skip: "file:line: Skipped", the reason, then "[  SKIPPED ]".
GTEST_SKIPPED = re.compile(r": Skipped$")
GTEST_SKIPPED_END = re.compile(r"^\[  SKIPPED \]")


def skip_reason(lines):
    """Why a skipped test did not run: GoogleTest's message, else the last
    line the test printed (an end-to-end script's "...: not tried (...)")."""
    own = [l for l in lines if not CTEST_OWN.match(l)]
    for i, line in enumerate(own):
        if GTEST_SKIPPED.search(line):
            reason = []
            for more in own[i + 1 :]:
                if GTEST_SKIPPED_END.match(more):
                    break
                reason.append(more)
            text = " ".join(r.strip() for r in reason if r.strip())
            if text:
                return text
    printed = [l for l in own if l.strip()]
    return printed[-1].strip() if printed else "(the test printed no reason)"


def report(lines_in, write):
    output = {}  # test number -> its lines so far
    reasons = {}  # test number -> why it was skipped
    passed_list = False  # in -V's list of the tests that passed
    summary = False  # in the summary, which passes through as it is
    for raw in lines_in:
        line = raw.rstrip("\n")
        if summary:
            # The list of tests that did not run, each with its reason.
            m = NOT_RUN.match(line)
            write(line + ": " + reasons[m.group(1)] if m and m.group(1) in reasons else line)
            continue
        if SUMMARY.match(line):
            summary = True
            write("")
            write(line)
            continue
        if passed_list:
            if line.startswith("\t"):
                continue
            passed_list = False
        if line == "The following tests passed:":
            passed_list = True
            continue
        m = OUTPUT.match(line)
        if m:
            output.setdefault(m.group(1), []).append(m.group(2))
            continue
        m = RESULT.match(line)
        if m:
            lines = output.pop(m.group(1), [])
            write(line)
            if PASSED.search(line):
                continue
            if SKIPPED.search(line):
                reasons[m.group(1)] = skip_reason(lines)
                write("    skipped: " + reasons[m.group(1)])
                continue
            for l in lines:
                if not TIMEOUT_NOTE.match(l):
                    write("    " + l if l else "")
            continue
        if CHATTER.match(line) or not line.strip():
            continue
        write(line)


def self_test():
    run = """UpdateCTestConfiguration  from :/b/DartConfiguration.tcl
Test project /b
Constructing a list of tests
test 2
    Start 2: A.Skips

2: Test command: /b/t "--gtest_filter=A.Skips"
2: Test timeout computed to be: 300
2: [ RUN      ] A.Skips
2: /s/a.cpp:9: Skipped
2: no mounts here
2: [  SKIPPED ] A.Skips (1 ms)
test 3
    Start 3: e2e_x
3: Test command: /s/x.sh
1: [ RUN      ] A.Passes
1: [       OK ] A.Passes
3: x: not tried (needs root)
1/4 Test #2: A.Skips ....***Skipped   0.01 sec
2/4 Test #1: A.Passes ...   Passed    0.01 sec
4: Test timeout computed to be: 300
4: FAIL: never saw: Browse
4: --- screen:
4:
3/4 Test #3: e2e_x ......***Skipped   0.10 sec
4/4 Test #4: e2e_y ......***Failed    1.00 sec

75% tests passed, 1 tests failed out of 4

The following tests did not run:
	  2 - A.Skips (Skipped)
"""
    want = """Test project /b
1/4 Test #2: A.Skips ....***Skipped   0.01 sec
    skipped: no mounts here
2/4 Test #1: A.Passes ...   Passed    0.01 sec
3/4 Test #3: e2e_x ......***Skipped   0.10 sec
    skipped: x: not tried (needs root)
4/4 Test #4: e2e_y ......***Failed    1.00 sec
    FAIL: never saw: Browse
    --- screen:


75% tests passed, 1 tests failed out of 4

The following tests did not run:
	  2 - A.Skips (Skipped): no mounts here
"""
    got = []
    report(run.splitlines(True), got.append)
    got = "\n".join(got) + "\n"
    if got != want:
        sys.stderr.write("ctest-report: self-test failed; got:\n" + got)
        return 1
    print("ctest-report: self-test passed")
    return 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    # Whatever bytes a test printed pass through as they are.
    lines_in = io.TextIOWrapper(sys.stdin.buffer, encoding="utf-8", errors="surrogateescape")
    out = io.TextIOWrapper(sys.stdout.buffer, encoding="utf-8", errors="surrogateescape", line_buffering=True)
    report(lines_in, lambda text: out.write(text + "\n"))

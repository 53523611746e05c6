"""The process's one failure report, as the parent of a program whose threads fail together
sees it: fail_together, natively or under Wine."""

import os
import re
import select
import subprocess
import time

from client import REPLY_DEADLINE
from conftest import FAIL_FAST_END, START_DEADLINE, exit_status, read_line, start_watched

REPORT = re.compile(rb"failure at [^\n]*/tests/tools/fail_together\.cpp:\d+:\d+:\n"
                    rb"failed together\n")
# How long standard error stays full once the threads have been let go. Not a synchronisation:
# a correct end passes whatever it is. It keeps every thread inside FailFast long enough for a
# broken one to show every time.
HOLD = 1.0


def fill(pipe):
    """Writes to `pipe` until it takes no more; the number of bytes written."""
    os.set_blocking(pipe, False)
    written = 0
    for size in (4096, 1):
        try:
            while True:
                written += os.write(pipe, b"." * size)
        except BlockingIOError:
            pass
    os.set_blocking(pipe, True)
    return written


def drain(pipe, process):
    """Everything written to `pipe` until `process` has ended."""
    chunks = []
    deadline = time.monotonic() + REPLY_DEADLINE
    while True:
        if select.select([pipe], [], [], 0.1)[0]:
            chunk = os.read(pipe, 65536)
            if not chunk:
                break
            chunks.append(chunk)
        elif process.poll() is not None:
            break
        elif time.monotonic() > deadline:
            raise AssertionError(f"{process.args} did not end")
    return b"".join(chunks)


def test_threads_failing_together_write_one_whole_report(start_program):
    # Fault: a report from every thread that fails, or none when the threads that did not write
    # end the process before the one that does has written. Standard error is full until HOLD
    # has passed, so the first report's write is stuck meanwhile and every thread has failed:
    # threads that do not wait end the process with nothing written, and without the one-report
    # gate every thread is stuck in a write of its own, each of which comes out.
    read_end, write_end = os.pipe()
    try:
        filled = fill(write_end)
        process = start_watched(start_program, "fail_together", stdout=subprocess.PIPE,
                                stderr=write_end)
        os.close(write_end)
        write_end = None
        assert read_line(process, START_DEADLINE) == "ready"
        time.sleep(HOLD)
        errors = drain(read_end, process)
    finally:
        os.close(read_end)
        if write_end is not None:
            os.close(write_end)
    assert exit_status(process) == FAIL_FAST_END
    assert errors[:filled] == b"." * filled
    assert REPORT.fullmatch(errors[filled:]), errors[filled:]

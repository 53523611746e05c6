"""The service host under Wine's real service control manager: the entry started from a
console, the one status report, interrogate, stop, and a port another program holds."""

import json
import os
import re
import subprocess
import time

import pytest

if os.environ.get("HELPER_PLATFORM") != "windows":
    pytest.skip("the service host runs only on Windows", allow_module_level=True)

from client import port_answers, request_h1, wait_until
from conftest import WINE, hold_port, windows_path
from service_support import (HELPER_EXE, SERVICE_NAME, process_alive, register_service, scm,
                             service_pid)
from start_support import CHILD

STOP, INTERROGATE = 1, 4
RUNNING_STATUS = {"type": "16", "state": "4", "controls_accepted": "1", "win32_exit_code": "0",
                  "service_exit_code": "0", "check_point": "0", "wait_hint": "0"}


@pytest.fixture(scope="module", autouse=True)
def registered(wine_session):
    """The built helper.exe, registered with the service manager of this suite's Wine session
    (which ends every process of the session when the suite ends)."""
    register_service()


@pytest.fixture
def service():
    """Starts the service; ends its process afterwards if a test left it running."""
    started = scm("start", SERVICE_NAME, "extra", "start parameters")
    assert started.get("ok") == "1", started
    pid = service_pid()
    yield pid
    if process_alive(pid):
        scm("kill", pid)


def status_of_service():
    status = scm("query", SERVICE_NAME)
    assert status.get("ok") == "1", status
    return {key: status[key] for key in RUNNING_STATUS}


def test_from_a_console_writes_one_error_line_with_1063_and_exits_1():
    """Guards against a console mode, a look at the arguments, a silent or wordy failure."""
    # The dispatcher waits about 10 s under Wine before it gives up: run both forms at once.
    runs = [subprocess.Popen([WINE, str(HELPER_EXE), *arguments], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            for arguments in ([], ["install", "--console", "x"])]
    try:
        while any(run.poll() is None for run in runs):
            assert not port_answers(), "a console start must not serve the control API"
            time.sleep(0.2)
        outputs = [run.communicate(timeout=60) for run in runs]
    finally:
        for run in runs:
            if run.poll() is None:
                run.kill()
    expected_text = scm("error-text", 1063)["text"]
    for run, (stdout, stderr) in zip(runs, outputs):
        line = stderr.decode("utf-8")
        assert run.returncode == 1, line
        assert stdout == b""
        assert line.startswith("Error: ") and line.endswith("\n") and line.count("\n") == 1, line
        assert re.search(r"\b1063\b", line) and expected_text in line, (line, expected_text)
    assert not port_answers()


def test_started_by_the_service_manager_reports_running_once_and_serves(service):
    """Guards against a status other than running/stop-only, a pending state with check point or
    wait hint, start parameters that change anything, and a runtime without its workers."""
    assert status_of_service() == RUNNING_STATUS
    wait_until(port_answers, "the control API to answer", 30)
    reply = request_h1("GET", "/ping")
    assert reply.status == 200 and re.fullmatch(b"[0-9a-f]{64}", reply.body), reply
    threads = int(scm("threads", service)["threads"])
    workers = int(scm("workers")["workers"])
    assert threads >= workers + 2, "main and service threads plus one worker per processor"


def test_interrogate_answers_and_leaves_the_status_as_it_was(service):
    """Guards against an interrogate that is refused, reports a status or ends the service."""
    wait_until(port_answers, "the control API to answer", 30)
    answer = scm("control", SERVICE_NAME, INTERROGATE)
    assert answer.get("ok") == "1", answer
    assert status_of_service() == RUNNING_STATUS
    assert process_alive(service) and port_answers()


def test_stop_ends_the_process_with_0_and_leaves_the_child_running(service):
    """Guards against a stop that fails, waits, or takes the child down with the service."""
    wait_until(port_answers, "the control API to answer", 30)
    body = json.dumps({"path": windows_path(CHILD), "arg": "sleep"})
    reply = request_h1("POST", "/start", body.encode(), [("Content-Type", "application/json")])
    assert (reply.status, reply.body) == (200, b""), \
        "the built permitted_child.exe must be the permitted program"
    child = wait_until(lambda: scm("find", CHILD.name).get("pid"),
                       "the child process to appear", 10)
    try:
        scm("control", SERVICE_NAME, STOP)  # the process ends before it can answer
        ended = scm("wait-exit", service, 10000)
        assert (ended.get("ended"), ended.get("exit_code")) == ("1", "0"), ended
        assert process_alive(child), "a stop must leave the child running"
        assert not port_answers()
    finally:
        scm("kill", child)


@pytest.fixture
def service_held():
    holder = hold_port()
    try:
        started = scm("start", SERVICE_NAME)
        assert started.get("ok") == "1", started
        pid = service_pid()
        yield pid, holder
        if process_alive(pid):
            scm("kill", pid)
    finally:
        holder.close()


def test_port_held_by_another_program_ends_the_process_after_the_running_report(service_held):
    """Guards against binding before the report, and against a service that lives on unbound."""
    pid, _ = service_held
    assert status_of_service() == RUNNING_STATUS
    ended = scm("wait-exit", pid, 10000)
    assert ended.get("ended") == "1", ended
    assert ended.get("exit_code") != "0", "a bind failure is a fail-fast end"


"""Helpers for the service host's suite: the service-manager tool and the control API's port.

The suite's Wine programs, services.exe among them, run in the private prefix copy that
conftest's `wine_session` makes and names in os.environ["WINEPREFIX"]: its service registry is
this suite's own, and its service manager starts the service in this suite's network namespace."""

import http.client
import os
import socket
import subprocess
import time
from pathlib import Path

SERVICE_NAME = "8KDZarvoHelperService"
HOST, PORT = "127.0.0.1", 47890
BUILD_DIR = Path(os.environ.get("HELPER_BUILD_DIR", "."))
WINE = os.environ.get("HELPER_WINE", "/usr/lib/wine/wine64")

HELPER_EXE = BUILD_DIR / "helper.exe"
SCM_TOOL_EXE = BUILD_DIR / "tests" / "scm_tool_win.exe"
PERMITTED_CHILD_EXE = BUILD_DIR / "tests" / "permitted_child.exe"


def windows_path(path):
    """The form a Wine program sees a host path in: drive Z: is the host's root."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def scm(*args, timeout=60):
    """Runs the service-manager tool; its "key=value" lines as a dict (the last of a repeated
    key wins) with its exit code under "exit"."""
    done = subprocess.run([WINE, str(SCM_TOOL_EXE), *map(str, args)], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=timeout)
    result = {"exit": done.returncode}
    for line in done.stdout.splitlines():
        key, sep, value = line.strip().partition("=")
        if sep:
            result[key] = value
    return result


def register_service():
    """Registers the built helper.exe afresh under the service's name."""
    scm("delete", SERVICE_NAME)
    created = scm("create", SERVICE_NAME, windows_path(HELPER_EXE))
    assert created.get("ok") == "1", created


def service_pid():
    status = scm("query", SERVICE_NAME)
    assert status.get("ok") == "1", status
    return int(status["pid"])


def process_alive(pid):
    return scm("alive", pid).get("alive") == "1"


def wait_until(condition, deadline_seconds, what):
    deadline = time.monotonic() + deadline_seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {deadline_seconds} s waiting for {what}")
        time.sleep(0.05)


def port_answers():
    try:
        with socket.create_connection((HOST, PORT), timeout=1):
            return True
    except OSError:
        return False


def request(method, path, body=None, headers=None):
    """One HTTP/1.1 request on a fresh connection; (status, body)."""
    connection = http.client.HTTPConnection(HOST, PORT, timeout=10)
    try:
        connection.request(method, path, body=body, headers=headers or {})
        reply = connection.getresponse()
        return reply.status, reply.read().decode("utf-8")
    finally:
        connection.close()


def hold_port():
    """A listening socket on the service's address, as another program would hold it. Retries
    while connections of an earlier run linger on the port."""
    holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)

    def bound():
        try:
            holder.bind((HOST, PORT))
            return True
        except OSError:
            return False

    try:
        wait_until(bound, 10, f"{HOST}:{PORT} to be free")
        holder.listen()
    except BaseException:
        holder.close()
        raise
    return holder

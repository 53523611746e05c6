"""Helpers for the service host's suite: the service-manager tool.

The suite's Wine programs, services.exe among them, run in the private prefix copy that
conftest's `wine_session` makes and names in os.environ["WINEPREFIX"]: its service registry is
this suite's own, and its service manager starts the service in this suite's network namespace."""

import subprocess

from conftest import BUILD_DIR, program_command, windows_path

SERVICE_NAME = "8KDZarvoHelperService"

HELPER_EXE = BUILD_DIR / "helper.exe"


def scm(*args, timeout=60):
    """Runs the service-manager tool; its "key=value" lines as a dict (the last of a repeated
    key wins) with its exit code under "exit"."""
    done = subprocess.run(program_command("scm_tool_win", *args), stdin=subprocess.DEVNULL,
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

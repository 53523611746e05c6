"""The service body's status reports, as status_reports_win records them: it runs the real
service main with the service manager's two calls replaced by recorders, and the control API
on this suite's own 127.0.0.1:47890."""

import os
import subprocess

import pytest

if os.environ.get("HELPER_PLATFORM") != "windows":
    pytest.skip("the service host runs only on Windows", allow_module_level=True)

from conftest import START_DEADLINE, program_command

RUNNING_STOP_ONLY_BEFORE_BIND = {
    "handle_is_the_registered": "1", "type": "16", "state": "4", "controls_accepted": "1",
    "win32_exit_code": "0", "service_exit_code": "0", "check_point": "0", "wait_hint": "0",
    "port": "free"}


def recorded_start():
    """Runs status_reports_win to its end: (its other keys, its reports in order)."""
    done = subprocess.run(program_command("status_reports_win"), stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=2 * START_DEADLINE, check=False)
    summary, reports = {"exit": done.returncode}, []
    for line in done.stdout.splitlines():
        key, _, value = line.partition("=")
        if key == "report":
            reports.append({})
        elif reports and key in RUNNING_STOP_ONLY_BEFORE_BIND:
            reports[-1][key] = value
        else:
            summary[key] = value
    return summary, reports


def test_one_running_report_made_before_the_control_port_is_bound():
    """Guards against a start-pending report before the running one, a second report after it,
    any field but own process, running, stop accepted and zeros, a report on another handle,
    and a report made only once the port was bound."""
    summary, reports = recorded_start()
    assert (summary.get("answered"), summary["exit"]) == ("1", 0), summary
    assert summary["port_when_answered"] == "bound", "the probe cannot see the listener"
    assert summary["registered"] == summary["service_name"], summary
    assert summary["handler_is_the_services"] == "1", summary
    assert summary["reports"] == "1" and reports == [RUNNING_STOP_ONLY_BEFORE_BIND], reports

#include "service/windows/control_handler.h"

#include "service/hub/winsock_started.h"

#include <gtest/gtest.h>
#include <winsock2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace helper {
namespace {

// PBT_POWERSETTINGCHANGE, and a power setting no layer knows.
constexpr DWORD PowerSettingChange = 0x8013;
constexpr GUID UnknownSetting = {0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};

struct ControlRange {
  DWORD first;
  DWORD last;
  DWORD answer;
  const char* what;
};

// Every code but stop, by range; the answer depends on the code alone.
const ControlRange Controls[] = {
    {0, 0, ERROR_CALL_NOT_IMPLEMENTED, "no control has code 0"},
    {SERVICE_CONTROL_PAUSE, SERVICE_CONTROL_CONTINUE, ERROR_CALL_NOT_IMPLEMENTED, "pause, continue"},
    {SERVICE_CONTROL_INTERROGATE, SERVICE_CONTROL_INTERROGATE, NO_ERROR, "interrogate"},
    {SERVICE_CONTROL_SHUTDOWN, SERVICE_CONTROL_SHUTDOWN, ERROR_CALL_NOT_IMPLEMENTED,
     "shutdown is no stop"},
    {SERVICE_CONTROL_PARAMCHANGE, SERVICE_CONTROL_PARAMCHANGE, ERROR_CALL_NOT_IMPLEMENTED,
     "parameter change"},
    {SERVICE_CONTROL_NETBINDADD, SERVICE_CONTROL_NETBINDDISABLE, ERROR_CALL_NOT_IMPLEMENTED,
     "network binding changes"},
    {SERVICE_CONTROL_DEVICEEVENT, SERVICE_CONTROL_DEVICEEVENT, ERROR_CALL_NOT_IMPLEMENTED,
     "device event"},
    {SERVICE_CONTROL_HARDWAREPROFILECHANGE, SERVICE_CONTROL_HARDWAREPROFILECHANGE,
     ERROR_CALL_NOT_IMPLEMENTED, "hardware profile change"},
    {SERVICE_CONTROL_POWEREVENT, SERVICE_CONTROL_POWEREVENT, ERROR_CALL_NOT_IMPLEMENTED,
     "power event"},
    {SERVICE_CONTROL_SESSIONCHANGE, SERVICE_CONTROL_SESSIONCHANGE, ERROR_CALL_NOT_IMPLEMENTED,
     "session change"},
    {SERVICE_CONTROL_PRESHUTDOWN, SERVICE_CONTROL_PRESHUTDOWN, ERROR_CALL_NOT_IMPLEMENTED,
     "preshutdown is no stop"},
    {SERVICE_CONTROL_TIMECHANGE, SERVICE_CONTROL_TIMECHANGE, ERROR_CALL_NOT_IMPLEMENTED,
     "time change"},
    {17, 31, ERROR_CALL_NOT_IMPLEMENTED, "unassigned codes below the trigger event"},
    {SERVICE_CONTROL_TRIGGEREVENT, SERVICE_CONTROL_TRIGGEREVENT, ERROR_CALL_NOT_IMPLEMENTED,
     "trigger event"},
    {33, 127, ERROR_CALL_NOT_IMPLEMENTED, "unassigned codes below the user-defined ones"},
    {128, 255, ERROR_CALL_NOT_IMPLEMENTED, "user-defined controls"},
    {256, 4096, ERROR_CALL_NOT_IMPLEMENTED, "codes above the user-defined ones"},
    {0xFFFFFFF0, 0xFFFFFFFF, ERROR_CALL_NOT_IMPLEMENTED, "the largest codes"},
};

struct Event {
  DWORD type;
  LPVOID data;
  const char* what;
};

std::vector<Event> Events() {
  static POWERBROADCAST_SETTING unknown_setting{UnknownSetting, 0, {0}};
  static WTSSESSION_NOTIFICATION session{sizeof(WTSSESSION_NOTIFICATION), 1};
  return {
      {0, nullptr, "no event"},
      {PBT_APMSUSPEND, nullptr, "suspend"},
      {PBT_APMRESUMEAUTOMATIC, nullptr, "resume"},
      {PowerSettingChange, &unknown_setting, "unknown power setting"},
      {PowerSettingChange, nullptr, "power setting change without its setting"},
      {WTS_SESSION_LOCK, &session, "session lock"},
      {WTS_SESSION_LOGON, nullptr, "session logon without data"},
      {0xFFFFFFFF, nullptr, "unknown event type"},
  };
}

const LPVOID Contexts[] = {nullptr, reinterpret_cast<LPVOID>(std::uintptr_t{1}),
                            reinterpret_cast<LPVOID>(~std::uintptr_t{0})};

// Guards against an answer that depends on anything but the control code: a table entry that
// is missing or wrong, shutdown taken as a stop, or event type, data or context being read.
TEST(ServiceControlHandler, AnswersEveryControlButStopFromItsCodeAlone) {
  for (const ControlRange& range : Controls) {
    for (DWORD code = range.first;; ++code) {
      for (const Event& event : Events()) {
        for (LPVOID context : Contexts) {
          ASSERT_EQ(ServiceControlHandler(code, event.type, event.data, context), range.answer)
              << range.what << ": code " << code << ", " << event.what;
        }
      }
      if (code == range.last) break;
    }
  }
}

// Guards against a stop that reports a status, returns, or waits for anything: it must end the
// process with exit code 0 at once.
TEST(ServiceControlHandlerDeathTest, StopEndsTheProcessWithExitCodeZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ServiceControlHandler(SERVICE_CONTROL_STOP, 0, nullptr, nullptr),
              testing::ExitedWithCode(0), "");
}

// Guards against a stop that trips over the sockets library it releases, or over the C
// runtime's exit handlers, which must not run: other threads may be mid-request.
TEST(ServiceControlHandlerDeathTest, StopWithSocketsStartedEndsTheProcessWithExitCodeZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        WSADATA data{};
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) std::_Exit(3);
        NoteWinsockStarted();
        std::atexit([] { std::_Exit(4); });
        ServiceControlHandler(SERVICE_CONTROL_STOP, 0, nullptr, reinterpret_cast<LPVOID>(1));
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace helper

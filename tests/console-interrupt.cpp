// Test helper for the Windows build: Ctrl-C in the console of a running
// program, as a user presses it.
//
//   console-interrupt.exe DELAY_MS OUTPUT STATUS PROGRAM [ARG]...
//
// Starts PROGRAM with its standard output going to the file OUTPUT, waits
// DELAY_MS, sends Ctrl-C to the console and writes the program's exit status
// to the file STATUS once it has ended (or "running" if it has not within 20
// seconds; it is then killed). Needs a real console: under wine, a terminal (run it under
// `script`).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: console-interrupt DELAY_MS OUTPUT STATUS PROGRAM [ARG]...\n");
    return 2;
  }
  std::string command;
  for (int i = 4; i < argc; i++) {
    command += (i > 4 ? " \"" : "\"") + std::string(argv[i]) + "\"";
  }
  std::FILE* report = std::fopen(argv[3], "w");
  if (report == nullptr) {
    std::fprintf(stderr, "console-interrupt: cannot create %s\n", argv[3]);
    return 2;
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileA(argv[2], GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "console-interrupt: cannot create %s\n", argv[2]);
    return 2;
  }
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = out;
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                      &child)) {
    std::fprintf(stderr, "console-interrupt: cannot start %s (error %lu)\n", argv[4], GetLastError());
    return 2;
  }
  CloseHandle(out);
  // This process ignores the Ctrl-C it sends to everyone on the console;
  // the child was started before, so it does not inherit that.
  SetConsoleCtrlHandler(nullptr, TRUE);
  Sleep(static_cast<DWORD>(std::atoi(argv[1])));
  if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
    std::fprintf(stderr, "console-interrupt: no console to send Ctrl-C to (error %lu)\n",
                 GetLastError());
    TerminateProcess(child.hProcess, 2);
    return 2;
  }
  if (WaitForSingleObject(child.hProcess, 20000) != WAIT_OBJECT_0) {
    TerminateProcess(child.hProcess, 2);
    std::fprintf(report, "running\n");
    std::fclose(report);
    return 1;
  }
  DWORD status = 0;
  GetExitCodeProcess(child.hProcess, &status);
  std::fprintf(report, "%lu\n", status);
  return std::fclose(report) == 0 ? 0 : 2;
}

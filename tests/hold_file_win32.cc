// Holds a file open as another program may hold a report that is about to
// be replaced: `hold_file <path> <share>`, where the share is "rwd" (with
// FILE_SHARE_DELETE) or "rw". Writes "held" once it holds the file and
// lets go when its standard input ends.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: hold_file <path> rwd|rw\n", stderr);
    return 2;
  }
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (std::strcmp(argv[2], "rwd") == 0) share |= FILE_SHARE_DELETE;
  const HANDLE file = CreateFileA(argv[1], GENERIC_READ, share, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_file: %s: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  std::puts("held");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  CloseHandle(file);
  return 0;
}

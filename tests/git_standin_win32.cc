// A stand-in for git.exe under wine, where git itself cannot run: it
// replays what the real git wrote when the Linux program ran the same
// commands (recorded by tests/git_recorder.py). A command is found by the
// FNV-1a hash of its arguments, "-C <directory>" left out, joined by
// 0x1F: <hash>.out, <hash>.err and <hash>.code in the folder that
// TALLIM_GIT_RECORDING names. `cat-file --batch` answers each object id
// read from standard input with the file blobs/<id>.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Narrow(const wchar_t* wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  return text;
}

bool ReadWhole(const std::string& path, std::string* text) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, got);
  std::fclose(file);
  return true;
}

void WriteAll(DWORD which, const std::string& text) {
  const HANDLE handle = GetStdHandle(which);
  std::size_t at = 0;
  while (at < text.size()) {
    DWORD wrote = 0;
    if (!WriteFile(handle, text.data() + at, static_cast<DWORD>(text.size() - at), &wrote,
                   nullptr) ||
        wrote == 0) {
      return;
    }
    at += wrote;
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const char* folder = std::getenv("TALLIM_GIT_RECORDING");
  if (folder == nullptr) {
    WriteAll(STD_ERROR_HANDLE, "fatal: no recording\n");
    return 128;
  }
  std::string key;
  bool batch = false;
  bool first = true;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = Narrow(argv[i]);
    if (argument == "-C" && i + 1 < argc) {
      ++i;
      continue;
    }
    if (argument == "--batch") batch = true;
    if (!first) key += '\x1f';
    key += argument;
    first = false;
  }
  const std::string base = std::string(folder) + "/";
  if (batch) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::string line;
    for (;;) {
      char c = 0;
      DWORD got = 0;
      if (!ReadFile(input, &c, 1, &got, nullptr) || got == 0) return 0;
      if (c != '\n') {
        line += c;
        continue;
      }
      std::string answer;
      if (!ReadWhole(base + "blobs/" + line, &answer)) answer = line + " missing\n";
      WriteAll(STD_OUTPUT_HANDLE, answer);
      line.clear();
    }
  }
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : key) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  char name[32];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  std::string out;
  std::string err;
  std::string code;
  if (!ReadWhole(base + name + ".code", &code)) {
    WriteAll(STD_ERROR_HANDLE, "fatal: not recorded: " + key + "\n");
    return 128;
  }
  ReadWhole(base + name + ".out", &out);
  ReadWhole(base + name + ".err", &err);
  WriteAll(STD_OUTPUT_HANDLE, out);
  WriteAll(STD_ERROR_HANDLE, err);
  return std::atoi(code.c_str());
}

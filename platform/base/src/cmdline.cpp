/*
 * Keeps the process's command line as separate arguments and as one quoted text, and converts
 * between the two forms. The arguments come from SetProcessArguments or, failing that, from /proc
 * on the first GetCommandLineW. Quote and SplitCommandLine are two halves of one set of rules, so
 * a change to either needs the matching change in the other. Scrubbing empties an argument in
 * main's memory, in the list and in the text, under the one mutex that guards them.
 */
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "winbase/codepage.h"
#include "winbase/process.h"

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// One argument in the form SplitCommandLine reads back unchanged.
std::wstring Quote(const std::wstring& arg, bool first) {
  // Backslashes alone need no quoting, since SplitCommandLine takes them literally unless a quote
  // follows.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  // The first word knows no escapes: only quotes around it.
  if (first) return L"\"" + arg + L"\"";
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote the backslashes are doubled and one more escapes the quote: a\"b is written
    // with three backslashes before the quote, which read back as one backslash and a literal
    // quote.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  // These backslashes stand before the closing quote, so they are doubled to keep it from being
  // read as escaped.
  out.append(2 * backslashes, L'\\');
  out.push_back(L'"');
  return out;
}

struct CommandLine {
  std::mutex mutex;
  // Filled by SetProcessArguments alone, index for index with args; it stays empty when the
  // arguments come from /proc.
  std::vector<char*> argv;  // main's own strings, for scrubbing
  std::vector<std::wstring> args;
  // Fixed once built: GetCommandLineW hands out a pointer into it.
  std::vector<wchar_t> text;
  bool built = false;
};

CommandLine& TheCommandLine() {
  static CommandLine* c = new CommandLine;
  return *c;
}

std::wstring Join(const std::vector<std::wstring>& args) {
  std::wstring line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) line.push_back(L' ');
    line += Quote(args[i], i == 0);
  }
  return line;
}

// Builds the text with room for every argument to be emptied later ("" each).
void BuildLocked(CommandLine& c) {
  std::wstring line = Join(c.args);
  // An emptied argument is written as two quotes, so each can add at most two characters; the last
  // 1 is for the terminator.
  c.text.assign(line.size() + 2 * c.args.size() + 1, L'\0');
  std::copy(line.begin(), line.end(), c.text.begin());
  c.built = true;
}

void EnsureBuiltLocked(CommandLine& c) {
  if (c.built) return;
  // Not told by main: take what the system recorded.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    // The last argument may lack its terminator; it then runs to the end of the data.
    if (end == std::string::npos) end = raw.size();
    c.args.push_back(winbase::Utf8ToWide(raw.substr(start, end - start)));
    start = end + 1;
  }
  BuildLocked(c);
}

}  // namespace

LPWSTR GetCommandLineW() {
  CommandLine& c = TheCommandLine();
  std::lock_guard<std::mutex> lk(c.mutex);
  EnsureBuiltLocked(c);
  return c.text.data();
}

LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count) {
  if (!count) return nullptr;
  std::vector<std::wstring> args = winbase::SplitCommandLine(commandLine ? commandLine : L"");
  // A single block holds the null-terminated pointer array and then the strings, so one LocalFree
  // releases it all. For "a" and "bc", with 8-byte pointers and 4-byte characters, that is 24 + 20
  // = 44 bytes.
  size_t bytes = (args.size() + 1) * sizeof(LPWSTR);
  for (const auto& a : args) bytes += (a.size() + 1) * sizeof(wchar_t);
  auto* block = static_cast<LPWSTR*>(std::malloc(bytes));
  if (!block) return nullptr;
  auto* chars = reinterpret_cast<wchar_t*>(block + args.size() + 1);
  for (size_t i = 0; i < args.size(); ++i) {
    block[i] = chars;
    std::memcpy(chars, args[i].c_str(), (args[i].size() + 1) * sizeof(wchar_t));
    chars += args[i].size() + 1;
  }
  block[args.size()] = nullptr;
  *count = static_cast<int>(args.size());
  return block;
}

void* LocalFree(void* block) {
  std::free(block);
  return nullptr;
}

namespace winbase {

std::vector<std::wstring> SplitCommandLine(const std::wstring& line) {
  // An empty line gives the program's own path as its one argument.
  if (line.empty()) return {Utf8ToWide(ProgramPath())};
  std::vector<std::wstring> args;
  size_t i = 0, n = line.size();
  // The program's name: up to the closing quote, or the first blank.
  std::wstring first;
  if (line[0] == L'"') {
    size_t close = line.find(L'"', 1);
    first = line.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
    // For "a b" c the closing quote is at 4, so the name is a b and reading goes on at 5. Without
    // a closing quote the name takes the whole rest.
    i = close == std::wstring::npos ? n : close + 1;
  } else {
    while (i < n && !IsBlank(line[i])) first.push_back(line[i++]);
  }
  args.push_back(first);
  while (true) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i >= n) break;
    std::wstring arg;
    size_t backslashes = 0;
    bool quoted = false;
    for (; i < n; ++i) {
      wchar_t c = line[i];
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      if (c == L'"') {
        // Backslashes before a quote count in pairs: four give two and the quote opens or closes,
        // five give two and a literal quote.
        arg.append(backslashes / 2, L'\\');
        bool escaped = backslashes % 2 == 1;
        backslashes = 0;
        if (escaped) {
          arg.push_back(L'"');
        } else if (quoted && i + 1 < n && line[i + 1] == L'"') {
          arg.push_back(L'"');
          // A doubled quote inside quotes is one literal quote, and the quoted part goes on.
          ++i;
        } else {
          quoted = !quoted;
        }
        continue;
      }
      arg.append(backslashes, L'\\');
      backslashes = 0;
      if (IsBlank(c) && !quoted) break;
      arg.push_back(c);
    }
    // Backslashes at the end of the line have no quote after them and are kept as they are.
    arg.append(backslashes, L'\\');
    args.push_back(arg);
  }
  return args;
}

void SetProcessArguments(int argc, char** argv) {
  CommandLine& c = TheCommandLine();
  std::lock_guard<std::mutex> lk(c.mutex);
  c.argv.assign(argv, argv + (argc > 0 ? argc : 0));
  c.args.clear();
  for (char* a : c.argv) c.args.push_back(Utf8ToWide(a ? a : ""));
  BuildLocked(c);
}

bool ScrubProcessArgument(int index) {
  CommandLine& c = TheCommandLine();
  std::lock_guard<std::mutex> lk(c.mutex);
  if (index < 0 || static_cast<size_t>(index) >= c.argv.size() || !c.argv[index]) return false;
  // The kernel shows the process's own argument memory: overwrite it there.
  explicit_bzero(c.argv[index], std::strlen(c.argv[index]));
  explicit_bzero(c.args[index].data(), c.args[index].size() * sizeof(wchar_t));
  c.args[index].clear();
  std::wstring line = Join(c.args);
  explicit_bzero(c.text.data(), c.text.size() * sizeof(wchar_t));
  // The text was just zeroed and is never resized here, so pointers from GetCommandLineW stay
  // valid and a shorter line is still terminated.
  std::copy(line.begin(), line.end(), c.text.begin());
  return true;
}

}  // namespace winbase

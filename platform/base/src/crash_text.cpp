// The async-signal-safe text helpers of the crash hooks: formatting, UTF-16LE
// report files and the exception message table. Nothing here allocates,
// locks or touches stdio.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "builtin_modules.h"
#include "utf8.h"
#include "winbase/crash.h"
#include "winbase/error.h"
#include "winbase/module.h"

namespace {

using winbase_detail::DecodeOne;
using winbase_detail::EncodeOne;

// Stays null until RegisterMessageModule runs. FormatMessageW refuses a null source before
// comparing, so an unset handle never matches.
std::atomic<HMODULE> g_messageModule{nullptr};

// A bounded output buffer that silently drops what does not fit. The size must be at least 1,
// which SafeFormatV checks first, because the caller still writes the terminator at out[len].
struct Sink {
  char* out;
  size_t size;
  size_t len = 0;
  void Put(char c) {
    // One byte is kept back for the terminator: with size 4, three characters are stored and len
    // stays at 3.
    if (len + 1 < size) out[len++] = c;
  }
  void Put(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) Put(s[i]);
  }
};

// Writes the digits without a terminator and returns their count. Remainders come out lowest
// first, so 26 in base 16 collects "a1" and is reversed to "1a". The do loop makes zero give "0"
// rather than nothing.
size_t Digits(uint64_t v, unsigned base, bool upper, char* out) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char rev[24];
  size_t n = 0;
  do {
    rev[n++] = set[v % base];
    v /= base;
  } while (v);
  for (size_t i = 0; i < n; ++i) out[i] = rev[n - 1 - i];
  return n;
}

// Fills text out to width, never cutting it. prefixLen is the length of the sign or "0x" at its
// start: "-5" with width 5 gives "-0005" with zeros and "   -5" with blanks. Left alignment
// ignores fill, since zeros at the end would change the number.
void Pad(Sink& sink, size_t len, size_t width, bool left, char fill, const char* text,
         size_t prefixLen) {
  size_t pad = width > len ? width - len : 0;
  if (left) {
    sink.Put(text, len);
    while (pad--) sink.Put(' ');
    return;
  }
  // Zeros go after a sign or "0x", blanks before it.
  if (fill == '0') sink.Put(text, prefixLen);
  while (pad--) sink.Put(fill);
  if (fill == '0')
    sink.Put(text + prefixLen, len - prefixLen);
  else
    sink.Put(text, len);
}

// Continues after short writes and interrupted calls. On false, part of the data may already be in
// the file.
bool WriteAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Collects UTF-16LE units and writes them in chunks.
struct Utf16Writer {
  explicit Utf16Writer(int f) : fd(f) {}
  int fd;
  // Holds 256 units on the stack. There is no destructor to write the rest, so the user must
  // finish with Flush.
  unsigned char buf[512];
  size_t n = 0;
  bool ok = true;
  void Unit(uint16_t u) {
    // A surrogate pair may be split between two chunks; the bytes still follow one another in the
    // file.
    if (n + 2 > sizeof(buf)) Flush();
    buf[n++] = static_cast<unsigned char>(u & 0xFF);
    buf[n++] = static_cast<unsigned char>(u >> 8);
  }
  void CodePoint(uint32_t cp) {
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      // Worked through for U+1F600: less 0x10000 it is 0xF600, whose upper bits 0x3D give 0xD83D
      // and whose lower ten bits 0x200 give 0xDE00.
      Unit(static_cast<uint16_t>(0xD800 | (cp >> 10)));
      Unit(static_cast<uint16_t>(0xDC00 | (cp & 0x3FF)));
    } else {
      // Lone surrogates and values above 0x10FFFF become the replacement character, so the output
      // remains valid UTF-16.
      Unit(cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000) ? 0xFFFD : static_cast<uint16_t>(cp));
    }
  }
  bool Flush() {
    // WriteAll stands first so that later chunks are still tried after a failure, while ok remains
    // false once any chunk has failed.
    if (n) ok = WriteAll(fd, buf, n) && ok;
    n = 0;
    return ok;
  }
};

struct Message {
  DWORD code;
  const wchar_t* text;
};

// Our own wording of what each exception code means.
constexpr Message kMessages[] = {
    {EXCEPTION_DATATYPE_MISALIGNMENT,
     L"A datatype misalignment was detected in a load or store instruction."},
    {EXCEPTION_BREAKPOINT, L"A breakpoint has been reached."},
    {EXCEPTION_SINGLE_STEP, L"A single step or trace operation has just been completed."},
    {EXCEPTION_ACCESS_VIOLATION, L"The instruction referenced memory that could not be accessed."},
    {EXCEPTION_IN_PAGE_ERROR, L"The memory behind the referenced page could not be read."},
    {EXCEPTION_ILLEGAL_INSTRUCTION, L"An attempt was made to execute an illegal instruction."},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED,
     L"A floating-point operation was given an operand outside its range."},
    {EXCEPTION_FLT_DENORMAL_OPERAND, L"A floating-point operand was denormal."},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, L"A floating-point value was divided by zero."},
    {EXCEPTION_FLT_INEXACT_RESULT, L"A floating-point result could not be represented exactly."},
    {EXCEPTION_FLT_INVALID_OPERATION, L"An invalid floating-point operation was attempted."},
    {EXCEPTION_FLT_OVERFLOW, L"A floating-point result was too large to represent."},
    {EXCEPTION_FLT_UNDERFLOW, L"A floating-point result was too small to represent."},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, L"An integer was divided by zero."},
    {EXCEPTION_INT_OVERFLOW, L"An integer operation overflowed."},
    {EXCEPTION_PRIV_INSTRUCTION, L"An instruction reserved to the system was executed."},
    {EXCEPTION_STACK_OVERFLOW, L"The thread used up its stack."},
    {EXCEPTION_PROGRAM_ABORT, L"The program ended itself by calling abort."},
};

}  // namespace

namespace winbase_detail {
// Has to run before a crash, not during one: registering takes the module registry's lock and may
// allocate. The module has no exports and serves only as a source for FormatMessageW.
void RegisterMessageModule() {
  g_messageModule.store(winbase::RegisterBuiltinModule(L"NTDLL.DLL", {}));
}
}  // namespace winbase_detail

// Looks up kMessages only, with the registered module as the source. The language and the
// arguments are ignored, and the caller must supply the buffer.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD /*languageId*/,
                     LPWSTR buffer, DWORD size, va_list* /*arguments*/) {
  if (!(flags & FORMAT_MESSAGE_FROM_HMODULE) || (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) ||
      !buffer || source == nullptr || source != g_messageModule.load()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  for (const auto& m : kMessages) {
    if (m.code != messageId) continue;
    size_t len = std::wcslen(m.text);
    // size counts wide characters including the terminator, so a text of 10 needs 11. A buffer too
    // small is left untouched.
    if (len + 1 > size) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(buffer, m.text, (len + 1) * sizeof(wchar_t));
    return static_cast<DWORD>(len);
  }
  SetLastError(ERROR_MR_MID_NOT_FOUND);
  return 0;
}

namespace winbase {

size_t SafeFormat(char* out, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  size_t n = SafeFormatV(out, size, format, args);
  va_end(args);
  return n;
}

// Returns the number of bytes stored, not the length the full text would have had, so a cut result
// cannot be told from the return value. Precision is not parsed: "%.3s" comes out as text and
// takes no argument, which would shift the arguments of later conversions.
size_t SafeFormatV(char* out, size_t size, const char* format, va_list args) {
  if (!out || size == 0) return 0;
  Sink sink{out, size};
  for (const char* f = format; f && *f; ++f) {
    if (*f != '%') {
      sink.Put(*f);
      continue;
    }
    ++f;
    bool left = false;
    char fill = ' ';
    // Flags are read before the width, so in "%08x" the 0 selects the fill and the 8 is the width.
    for (;; ++f) {
      if (*f == '-')
        left = true;
      else if (*f == '0')
        fill = '0';
      else
        break;
    }
    size_t width = 0;
    while (*f >= '0' && *f <= '9') width = width * 10 + size_t(*f++ - '0');
    int length = 0;  // 0 int, 1 long, 2 long long / size_t / intmax_t, -1 short, -2 char
    for (;; ++f) {
      if (*f == 'l')
        length = length == 1 ? 2 : 1;
      else if (*f == 'z' || *f == 'j')
        length = 2;
      else if (*f == 'h')
        length = length == -1 ? -2 : -1;
      else
        break;
    }
    // Large enough for a sign with 20 digits or "0x" with 16; the wide string case also uses it to
    // encode one character at a time.
    char num[40];
    switch (*f) {
      case 'd':
      case 'i': {
        int64_t v = length >= 2   ? va_arg(args, long long)
                    : length == 1 ? va_arg(args, long)
                                  : va_arg(args, int);
        // Variadic calls promote short and char to int, so the value is fetched as an int and
        // narrowed here: 200 under "%hhd" prints -56.
        if (length == -1) v = static_cast<short>(v);
        if (length == -2) v = static_cast<signed char>(v);
        size_t n = 0;
        // Negating as unsigned also works for the smallest int64_t, whose magnitude of 2^63 has no
        // signed form.
        uint64_t mag = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
        if (v < 0) num[n++] = '-';
        n += Digits(mag, 10, false, num + n);
        Pad(sink, n, width, left, fill, num, v < 0 ? 1 : 0);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        uint64_t v = length >= 2   ? va_arg(args, unsigned long long)
                     : length == 1 ? va_arg(args, unsigned long)
                                   : va_arg(args, unsigned int);
        if (length == -1) v = static_cast<unsigned short>(v);
        if (length == -2) v = static_cast<unsigned char>(v);
        size_t n = Digits(v, *f == 'u' ? 10 : 16, *f == 'X', num);
        Pad(sink, n, width, left, fill, num, 0);
        break;
      }
      case 'p': {
        num[0] = '0';
        num[1] = 'x';
        size_t n = 2 + Digits(reinterpret_cast<uintptr_t>(va_arg(args, void*)), 16, false, num + 2);
        Pad(sink, n, width, left, fill, num, 2);
        break;
      }
      case 'c':
        num[0] = static_cast<char>(va_arg(args, int));
        Pad(sink, 1, width, left, ' ', num, 0);
        break;
      case 's':
        if (length >= 1) {
          const wchar_t* w = va_arg(args, const wchar_t*);
          if (!w) w = L"(null)";
          size_t bytes = 0;
          // A first pass counts the UTF-8 bytes, because blanks for right alignment must go out
          // before the text and there is no heap to hold a converted copy. The width therefore
          // counts bytes, not characters.
          for (const wchar_t* p = w; *p; ++p) bytes += EncodeOne(char32_t(*p), num);
          if (!left)
            for (size_t i = bytes; i < width; ++i) sink.Put(' ');
          for (const wchar_t* p = w; *p; ++p) sink.Put(num, EncodeOne(char32_t(*p), num));
          if (left)
            for (size_t i = bytes; i < width; ++i) sink.Put(' ');
        } else {
          const char* s = va_arg(args, const char*);
          if (!s) s = "(null)";
          Pad(sink, std::strlen(s), width, left, ' ', s, 0);
        }
        break;
      case '%':
        sink.Put('%');
        break;
      default:  // an unknown conversion is copied as it stands
        sink.Put('%');
        if (*f) sink.Put(*f);
        // Steps back from the terminator so that the loop's own increment lands on it again
        // instead of passing the end; "100%" prints unchanged.
        if (!*f) --f;
    }
  }
  out[sink.len] = '\0';
  return sink.len;
}

int OpenCrashReport(const char* nativePath) {
  if (!nativePath || !*nativePath) return -1;
  // Appending keeps earlier reports in the file, and O_SYNC makes each write wait for storage,
  // since the process may be about to die. A symbolic link as the last component is refused.
  return ::open(nativePath, O_WRONLY | O_CREAT | O_APPEND | O_SYNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int OpenCrashReport(const wchar_t* path) {
  if (!path) return -1;
  char native[PATH_MAX];
  size_t n = 0;
  for (const wchar_t* p = path; *p; ++p) {
    char bytes[4];
    size_t k = *p == L'\\' ? (bytes[0] = '/', 1) : EncodeOne(char32_t(*p), bytes);
    // Leaves room for the terminator. A path too long is refused, as a shortened one would name
    // another file.
    if (n + k >= sizeof(native)) return -1;
    std::memcpy(native + n, bytes, k);
    n += k;
  }
  native[n] = '\0';
  return OpenCrashReport(native);
}

bool AppendUtf16Le(int fd, const char* utf8) {
  if (fd < 0 || !utf8) return false;
  Utf16Writer w(fd);
  auto* s = reinterpret_cast<const unsigned char*>(utf8);
  size_t n = std::strlen(utf8);
  // DecodeOne moves i forward itself, so the loop has no step of its own.
  for (size_t i = 0; i < n;) w.CodePoint(uint32_t(DecodeOne(s, n, i)));
  return w.Flush();
}

bool AppendUtf16Le(int fd, const wchar_t* text) {
  if (fd < 0 || !text) return false;
  Utf16Writer w(fd);
  // Each wchar_t is taken as a whole code point, so surrogate units in the text are replaced, not
  // joined.
  for (const wchar_t* p = text; *p; ++p) w.CodePoint(uint32_t(*p));
  return w.Flush();
}

void CloseCrashReport(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace winbase

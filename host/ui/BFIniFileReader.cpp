#include "BFIniFileReader.h"

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <cwctype>
#include <memory>

#include "UiHost.h"
#include "winbase/profile.h"

namespace {
// A value this long is not a setting any more; reading stops growing here
// rather than doubling until memory runs out.
constexpr int kMaxValueChars = 1 << 20;
}  // namespace

CBFIniFileReader::CBFIniFileReader(CString path) : m_strPath(std::move(path)), m_nBufferSize(260) {}

CBFIniFileReader::~CBFIniFileReader() = default;

CString CBFIniFileReader::ReadString(const CString& section, const CString& key,
                                     CString defaultValue) {
  int n = m_nBufferSize;
  auto buffer = std::make_unique<wchar_t[]>(size_t(n) + 1);
  DWORD r = GetPrivateProfileStringW(section, key, defaultValue, buffer.get(), DWORD(n), m_strPath);
  // A value that filled the buffer may have been cut: read again with more room.
  while (r + 1 >= DWORD(n) && n < kMaxValueChars) {
    n = std::min(n * 2, kMaxValueChars);
    buffer = std::make_unique<wchar_t[]>(size_t(n) + 1);
    r = GetPrivateProfileStringW(section, key, defaultValue, buffer.get(), DWORD(n), m_strPath);
  }
  return CString(buffer.get());
}

int CBFIniFileReader::ReadInt(const CString& section, const CString& key, int defaultValue,
                              int minValue, int maxValue) {
  const CString text = ReadString(section, key, L"");
  if (text.IsEmpty()) return defaultValue;
  const wchar_t* p = text.GetString();
  while (std::iswspace(*p)) ++p;
  wchar_t* end = nullptr;
  errno = 0;
  const long long v = std::wcstoll(p, &end, 10);
  const wchar_t* rest = end;
  while (rest && std::iswspace(*rest)) ++rest;
  if (end != p && errno == 0 && *rest == 0 && v >= minValue && v <= maxValue) return int(v);
  // The value itself may be anything; its length is enough to tell.
  UiLog(UiLogLevel::Warning, "CBFIniFileReader",
        "ReadInt refused: file = %s, section = %s, key = %s, not a number in %d..%d (%d chars)",
        m_strPath.ToUtf8().c_str(), section.ToUtf8().c_str(), key.ToUtf8().c_str(), minValue,
        maxValue, text.GetLength());
  return defaultValue;
}

BOOL CBFIniFileReader::WriteString(const CString& section, const CString& key,
                                   const CString& value) {
  BOOL ok = WritePrivateProfileStringW(section, key, value, m_strPath);
  if (!ok) {
    // The value itself stays out of the log: settings may hold private data.
    UiLog(UiLogLevel::Warning, "CBFIniFileReader",
          "WriteString failed: file = %s, section = %s, key = %s", m_strPath.ToUtf8().c_str(),
          section.ToUtf8().c_str(), key.ToUtf8().c_str());
  }
  return ok;
}

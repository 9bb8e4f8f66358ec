#include "BFIniFileReader.h"

#include <algorithm>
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

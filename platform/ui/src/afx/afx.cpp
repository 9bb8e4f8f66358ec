// Foundation classes: run-time classes, CString, CFile, CMemFile, and the
// resource registry behind CString::LoadString and dialog templates.
#include "afx.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>

#include "winbase/codepage.h"
#include "winbase/paths.h"
#include "winui/resources.h"

// Backs the foundation classes with the standard library. The registry holds dialog templates,
// menu templates and strings by id behind one mutex, and CString::LoadString reads its text from
// there, so strings must be registered before they are loaded. CString works on a std::wstring and
// clamps or ignores out-of-range arguments. CFile wraps a stdio stream, while CMemFile offers file
// calls over memory, the caller's or its own, tracked by capacity, size and position.
const CRuntimeClass CObject::classCObject = {"CObject", nullptr};
const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

// ---- resource registry ----

namespace winui {
namespace {
struct Registry {
  std::mutex m;
  std::map<UINT, std::unique_ptr<DialogTemplate>> dialogs;
  std::map<UINT, std::unique_ptr<MenuTemplate>> menus;
  std::map<UINT, std::wstring> strings;
};
// Created on first use and never deleted, so code running in static destructors can still reach
// it.
Registry& Reg() {
  static auto* r = new Registry();
  return *r;
}

// Templates are kept by pointer, so one found stays valid until its id is
// registered again.
template <class T>
void Keep(std::map<UINT, std::unique_ptr<T>>& in, const T& t) {
  std::lock_guard<std::mutex> g(Reg().m);
  in[t.id] = std::make_unique<T>(t);
}
template <class T>
const T* Lookup(const std::map<UINT, std::unique_ptr<T>>& in, UINT id) {
  std::lock_guard<std::mutex> g(Reg().m);
  auto it = in.find(id);
  return it == in.end() ? nullptr : it->second.get();
}
}  // namespace

void RegisterDialogTemplate(const DialogTemplate& t) { Keep(Reg().dialogs, t); }
const DialogTemplate* FindDialogTemplate(UINT id) { return Lookup(Reg().dialogs, id); }
void RegisterMenuTemplate(const MenuTemplate& t) { Keep(Reg().menus, t); }
const MenuTemplate* FindMenuTemplate(UINT id) { return Lookup(Reg().menus, id); }

// Null text is stored as an empty string, so the id is still found later. Registering an id again
// replaces its text.
void RegisterString(UINT id, const wchar_t* text) {
  std::lock_guard<std::mutex> g(Reg().m);
  Reg().strings[id] = text ? text : L"";
}

// Copies the text out under the lock, so the caller holds nothing that a later RegisterString
// could change. On a miss the output is left as it was.
bool LookupString(UINT id, std::wstring* out) {
  std::lock_guard<std::mutex> g(Reg().m);
  auto it = Reg().strings.find(id);
  if (it == Reg().strings.end()) return false;
  *out = it->second;
  return true;
}
}  // namespace winui

// ---- CString ----

CString::CString(const char* utf8) : s_(utf8 ? winbase::Utf8ToWide(utf8) : L"") {}

// Folds case one character at a time by the current C locale. Null compares as an empty string.
int CString::CompareNoCase(const wchar_t* o) const {
  std::wstring a = s_, b = o ? o : L"";
  for (auto& c : a) c = wchar_t(std::towlower(wint_t(c)));
  for (auto& c : b) c = wchar_t(std::towlower(wint_t(c)));
  return a.compare(b);
}

static int Pos(size_t p) { return p == std::wstring::npos ? -1 : int(p); }

// A start equal to the length is allowed: an empty sub is found there, while other text gives -1.
int CString::Find(const wchar_t* sub, int start) const {
  if (!sub || start < 0 || start > GetLength()) return -1;
  return Pos(s_.find(sub, size_t(start)));
}
int CString::Find(wchar_t c, int start) const {
  if (start < 0 || start > GetLength()) return -1;
  return Pos(s_.find(c, size_t(start)));
}
int CString::ReverseFind(wchar_t c) const { return Pos(s_.rfind(c)); }
int CString::FindOneOf(const wchar_t* set) const { return set ? Pos(s_.find_first_of(set)) : -1; }

// A negative count means the rest of the string. For "hello", Mid(3, 10) keeps first at 3, cuts
// count to 2 and returns "lo".
CString CString::Mid(int first, int count) const {
  first = std::clamp(first, 0, GetLength());
  if (count < 0 || count > GetLength() - first) count = GetLength() - first;
  return CString(s_.substr(size_t(first), size_t(count)));
}

CString CString::Right(int count) const {
  count = std::clamp(count, 0, GetLength());
  return Mid(GetLength() - count, count);
}

// With no character of the set present, or a null set, FindOneOf gives -1 and the whole string is
// returned.
CString CString::SpanExcluding(const wchar_t* set) const {
  int i = FindOneOf(set);
  return i < 0 ? *this : Left(i);
}

int CString::Replace(const wchar_t* from, const wchar_t* to) {
  if (!from || !*from) return 0;
  // Copies are taken before the first change, so the arguments may point into this very string.
  std::wstring f = from, t = to ? to : L"";
  int n = 0;
  // The search resumes after the inserted text, so the loop ends even when the new text contains
  // the old: "a" to "aa" turns "aba" into "aabaa" and counts 2.
  for (size_t p = s_.find(f); p != std::wstring::npos; p = s_.find(f, p + t.size())) {
    s_.replace(p, f.size(), t);
    ++n;
  }
  return n;
}

int CString::Replace(wchar_t from, wchar_t to) {
  int n = 0;
  for (auto& c : s_)
    if (c == from) c = to, ++n;
  return n;
}

int CString::Remove(wchar_t c) {
  size_t before = s_.size();
  std::erase(s_, c);
  return int(before - s_.size());
}

int CString::Insert(int index, const wchar_t* s) {
  index = std::clamp(index, 0, GetLength());
  s_.insert(size_t(index), s ? s : L"");
  return GetLength();
}

// An index outside the string or a count below 1 changes nothing; a count past the end is cut
// there by erase.
int CString::Delete(int index, int count) {
  if (index >= 0 && index < GetLength() && count > 0) s_.erase(size_t(index), size_t(count));
  return GetLength();
}

// A null set means white space. With a set, wcschr also matches the terminator, so embedded null
// characters at this end are trimmed too.
CString& CString::TrimLeft(const wchar_t* set) {
  size_t i = 0;
  while (i < s_.size() && (set ? std::wcschr(set, s_[i]) != nullptr : std::iswspace(s_[i]))) ++i;
  s_.erase(0, i);
  return *this;
}

CString& CString::TrimRight(const wchar_t* set) {
  size_t n = s_.size();
  while (n > 0 && (set ? std::wcschr(set, s_[n - 1]) != nullptr : std::iswspace(s_[n - 1]))) --n;
  s_.resize(n);
  return *this;
}

CString& CString::Trim() { return TrimLeft(), TrimRight(); }

CString& CString::MakeLower() {
  for (auto& c : s_) c = wchar_t(std::towlower(wint_t(c)));
  return *this;
}

CString& CString::MakeUpper() {
  for (auto& c : s_) c = wchar_t(std::towupper(wint_t(c)));
  return *this;
}

// Runs of delimiters count as one, and start carries the place between calls. For "a,,b" with ","
// from 0: "a" with start 2, then "b" with start 4, then an empty string with start -1. A caller
// should test start for -1 to see the end.
CString CString::Tokenize(const wchar_t* delims, int& start) const {
  if (start < 0 || start >= GetLength() || !delims) {
    start = -1;
    return CString();
  }
  size_t b = s_.find_first_not_of(delims, size_t(start));
  if (b == std::wstring::npos) {
    start = -1;
    return CString();
  }
  size_t e = s_.find_first_of(delims, b);
  if (e == std::wstring::npos) e = s_.size();
  // Steps over the one delimiter that ended the token. At the end of the string there is none, so
  // start stays at the length and the next call ends the run.
  start = int(e + (e < s_.size() ? 1 : 0));
  return CString(s_.substr(b, e - b));
}

void CString::FormatV(const wchar_t* fmt, va_list args) {
  if (!fmt) return Empty();
  // vswprintf reports only failure when the buffer is short: grow and retry,
  // up to a bound that no message of this program comes near.
  std::vector<wchar_t> buf(256);
  for (;;) {
    va_list copy;
    // vswprintf uses up the list it is given, so each try needs a fresh copy.
    va_copy(copy, args);
    int n = std::vswprintf(buf.data(), buf.size(), fmt, copy);
    va_end(copy);
    if (n >= 0) {
      // The string changes only after formatting is done, so an argument may point to its own old
      // text.
      s_.assign(buf.data(), size_t(n));
      return;
    }
    // The buffer grows fourfold from 256, so the try at 16777216 characters is the last one.
    if (buf.size() >= (1u << 24)) {  // a format error, not a short buffer
      s_.clear();
      return;
    }
    buf.resize(buf.size() * 4);
  }
}

void CString::Format(const wchar_t* fmt, ...) {
  va_list a;
  va_start(a, fmt);
  FormatV(fmt, a);
  va_end(a);
}

void CString::AppendFormat(const wchar_t* fmt, ...) {
  CString more;
  va_list a;
  va_start(a, fmt);
  more.FormatV(fmt, a);
  va_end(a);
  *this += more;
}

// Only ever lengthens the string, padding with null characters. After writing through the pointer,
// call ReleaseBuffer to set the true length; changing the string in other ways may make the
// pointer stale.
wchar_t* CString::GetBuffer(int min) {
  if (min > GetLength()) s_.resize(size_t(min));
  return s_.data();
}

wchar_t* CString::GetBufferSetLength(int len) {
  s_.resize(size_t(std::max(len, 0)));
  return s_.data();
}

// A negative length means up to the first null character. A given length can shorten the string
// but not lengthen it.
void CString::ReleaseBuffer(int len) {
  if (len < 0)
    s_.resize(std::wcslen(s_.c_str()));
  else
    s_.resize(std::min(size_t(len), s_.size()));
}

BOOL CString::LoadString(UINT id) {
  std::wstring t;
  if (!winui::LookupString(id, &t)) return FALSE;
  s_ = t;
  return TRUE;
}

std::string CString::ToUtf8() const { return winbase::WideToUtf8(s_); }

// ---- CFile ----

BOOL CFile::Open(const wchar_t* path, UINT flags) {
  Close();
  if (!path) return FALSE;
  // Without modeCreate the file must already exist. With it, a missing file is made and an
  // existing one is emptied, unless modeNoTruncate picks "a+b", which keeps the contents.
  const char* mode = "rb";
  if (flags & modeCreate)
    mode = (flags & modeNoTruncate) ? "a+b" : ((flags & modeReadWrite) ? "w+b" : "wb");
  else if (flags & (modeWrite | modeReadWrite))
    mode = "r+b";
  f_ = winbase::OpenFile(winbase::WideToUtf8(path), mode);
  if (f_ && (flags & modeCreate) && (flags & modeNoTruncate)) {
    // "a" would force every write to the end; reopen for positioned writes.
    std::fclose(f_);
    f_ = winbase::OpenFile(winbase::WideToUtf8(path), "r+b");
  }
  return f_ != nullptr;
}

void CFile::Close() {
  if (f_) std::fclose(f_);
  f_ = nullptr;
}

UINT CFile::Read(void* buf, UINT count) {
  return f_ && buf ? UINT(std::fread(buf, 1, count, f_)) : 0;
}

void CFile::Write(const void* buf, UINT count) {
  if (f_ && buf) std::fwrite(buf, 1, count, f_);
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
  if (!f_) return 0;
  int whence = from == end ? SEEK_END : (from == current ? SEEK_CUR : SEEK_SET);
  fseeko(f_, off_t(offset), whence);
  return GetPosition();
}

// Measures by moving to the end, then puts the position back so that reading and writing go on
// where they were.
ULONGLONG CFile::GetLength() const {
  if (!f_) return 0;
  off_t here = ftello(f_);
  fseeko(f_, 0, SEEK_END);
  off_t len = ftello(f_);
  fseeko(f_, here, SEEK_SET);
  return len < 0 ? 0 : ULONGLONG(len);
}

ULONGLONG CFile::GetPosition() const {
  off_t p = f_ ? ftello(f_) : 0;
  return p < 0 ? 0 : ULONGLONG(p);
}

void CFile::SetLength(ULONGLONG len) {
  if (!f_) return;
  // Buffered bytes must reach the file before the cut; written afterwards, they could lengthen it
  // again.
  std::fflush(f_);
  if (ftruncate(fileno(f_), off_t(len)) != 0) return;
}

void CFile::Flush() {
  if (f_) std::fflush(f_);
}

// ---- CMemFile ----

CMemFile::CMemFile(BYTE* buf, UINT size, UINT growBytes) { Attach(buf, size, growBytes); }

// The whole buffer counts as contents at once, so size starts equal to capacity. The memory stays
// the caller's. A growBytes of 0 fixes the capacity.
void CMemFile::Attach(BYTE* buf, UINT size, UINT growBytes) {
  Close();
  outside_ = buf;
  cap_ = buf ? size : 0;
  size_ = cap_;
  grow_ = growBytes;
}

// Lets go of the caller's memory without freeing it. The growth step is kept, so a growing file
// can be written again.
void CMemFile::Close() {
  outside_ = nullptr;
  own_.clear();
  own_.shrink_to_fit();
  cap_ = size_ = pos_ = 0;
}

bool CMemFile::Reserve(size_t n) {
  if (n <= cap_) return true;
  // Caller's memory cannot grow; a file over it that may grow moves to its own.
  if (grow_ == 0) return false;
  size_t step = grow_;
  // Rounds up to whole steps: with a step of 1024, n = 1500 gives 2048.
  size_t want = ((n + step - 1) / step) * step;
  if (outside_) {
    // The contents are copied before the resize. From here on, writes no longer show in the
    // caller's buffer.
    own_.assign(outside_, outside_ + size_);
    outside_ = nullptr;
  }
  own_.resize(want);
  cap_ = want;
  return true;
}

UINT CMemFile::Read(void* buf, UINT count) {
  if (!buf || pos_ >= size_) return 0;
  size_t n = std::min<size_t>(count, size_ - pos_);
  std::memcpy(buf, data() + pos_, n);
  pos_ += n;
  return UINT(n);
}

void CMemFile::Write(const void* buf, UINT count) {
  if (!buf || count == 0) return;
  size_t end = pos_ + count;
  // With capacity 10, position 8 and count 5, end falls from 13 to 10 and two bytes are written.
  if (!Reserve(end)) end = cap_;  // fixed memory: what fits
  if (end <= pos_) return;
  // Seek may have gone past the end; the gap is zeroed because it can still hold bytes from before
  // a SetLength that shortened the file.
  if (pos_ > size_) std::memset(data() + size_, 0, pos_ - size_);
  std::memcpy(data() + pos_, buf, end - pos_);
  pos_ = end;
  size_ = std::max(size_, end);
}

// A target before the start leaves the position alone. One past the end is accepted, and storage
// grows only when something is written there.
ULONGLONG CMemFile::Seek(LONGLONG offset, UINT from) {
  LONGLONG base = from == end ? LONGLONG(size_) : (from == current ? LONGLONG(pos_) : 0);
  LONGLONG p = base + offset;
  if (p >= 0) pos_ = size_t(p);
  return pos_;
}

void CMemFile::SetLength(ULONGLONG len) {
  if (len > size_ && !Reserve(size_t(len))) return;
  if (len > size_) std::memset(data() + size_, 0, size_t(len) - size_);
  size_ = size_t(len);
  pos_ = std::min(pos_, size_);
}

// Hands out a malloc copy that the caller must free, and empties the file. At least one byte is
// requested, so an empty file still yields a real pointer.
BYTE* CMemFile::Detach() {
  BYTE* out = static_cast<BYTE*>(std::malloc(std::max<size_t>(size_, 1)));
  if (out && size_) std::memcpy(out, data(), size_);
  Close();
  return out;
}

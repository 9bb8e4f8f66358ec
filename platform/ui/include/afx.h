#pragma once
// The framework's foundation: objects with run-time class names, the wide
// string, files in memory and on disk, and a growable array.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "windef.h"

// ---- objects and run-time classes ----
struct CRuntimeClass {
  const char* m_lpszClassName;
  const CRuntimeClass* m_pBaseClass;
  BOOL IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
      if (c == base) return TRUE;
    return FALSE;
  }
};

class WINUI_API CObject {
 public:
  virtual ~CObject() = default;
  virtual const CRuntimeClass* GetRuntimeClass() const;
  BOOL IsKindOf(const CRuntimeClass* c) const { return GetRuntimeClass()->IsDerivedFrom(c); }
  static const CRuntimeClass classCObject;

 protected:
  CObject() = default;
};

#define RUNTIME_CLASS(cls) (&cls::class##cls)
#define DECLARE_DYNAMIC(cls)             \
 public:                                 \
  static const CRuntimeClass class##cls; \
  const CRuntimeClass* GetRuntimeClass() const override;
#define IMPLEMENT_DYNAMIC(cls, base)                                 \
  const CRuntimeClass cls::class##cls = {#cls, RUNTIME_CLASS(base)}; \
  const CRuntimeClass* cls::GetRuntimeClass() const { return &cls::class##cls; }
#define DECLARE_DYNCREATE DECLARE_DYNAMIC
#define IMPLEMENT_DYNCREATE IMPLEMENT_DYNAMIC

// ---- CString ----
// A wide string (wchar_t). Narrow text given to it is UTF-8, the ANSI code
// page of this platform.
//
// Format and AppendFormat use the C library's wide printf as glibc defines it:
// "%ls" (or "%S") takes a wide string such as a CString, "%s" takes a narrow
// char string, "%c" a narrow char and "%lc" a wide one. Code written for the
// other convention ("%s" with a wide string) must say "%ls".
class WINUI_API CString {
 public:
  CString() = default;
  CString(const wchar_t* s) : s_(s ? s : L"") {}
  CString(const wchar_t* s, int n) : s_(s ? std::wstring(s, size_t(std::max(n, 0))) : L"") {}
  CString(const std::wstring& s) : s_(s) {}
  CString(const char* utf8);
  CString(wchar_t c, int n = 1) : s_(size_t(std::max(n, 0)), c) {}

  int GetLength() const { return int(s_.size()); }
  BOOL IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  const wchar_t* GetString() const { return s_.c_str(); }
  operator const wchar_t*() const { return s_.c_str(); }
  const std::wstring& str() const { return s_; }
  wchar_t GetAt(int i) const { return i >= 0 && i < GetLength() ? s_[size_t(i)] : 0; }
  wchar_t operator[](int i) const { return GetAt(i); }
  void SetAt(int i, wchar_t c) {
    if (i >= 0 && i < GetLength()) s_[size_t(i)] = c;
  }

  CString& operator=(const wchar_t* s) { return s_ = s ? s : L"", *this; }
  CString& operator+=(const CString& o) { return s_ += o.s_, *this; }
  CString& operator+=(const wchar_t* o) { return s_ += o ? o : L"", *this; }
  CString& operator+=(wchar_t c) { return s_ += c, *this; }
  friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
  friend CString operator+(const CString& a, const wchar_t* b) { return a + CString(b); }
  friend CString operator+(const wchar_t* a, const CString& b) { return CString(a) + b; }
  friend CString operator+(const CString& a, wchar_t c) { return CString(a.s_ + c); }
  friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
  friend bool operator==(const CString& a, const wchar_t* b) { return a.s_ == (b ? b : L""); }
  friend bool operator!=(const CString& a, const CString& b) { return a.s_ != b.s_; }
  friend bool operator!=(const CString& a, const wchar_t* b) { return !(a == b); }
  friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }

  int Compare(const wchar_t* o) const { return s_.compare(o ? o : L""); }
  int CompareNoCase(const wchar_t* o) const;
  int Find(const wchar_t* sub, int start = 0) const;
  int Find(wchar_t c, int start = 0) const;
  int ReverseFind(wchar_t c) const;
  int FindOneOf(const wchar_t* set) const;
  CString Mid(int first, int count = -1) const;
  CString Left(int count) const { return Mid(0, count); }
  CString Right(int count) const;
  CString SpanExcluding(const wchar_t* set) const;
  int Replace(const wchar_t* from, const wchar_t* to);
  int Replace(wchar_t from, wchar_t to);
  int Remove(wchar_t c);
  int Insert(int index, const wchar_t* s);
  int Delete(int index, int count = 1);
  CString& Trim();
  CString& TrimLeft(const wchar_t* set = nullptr);
  CString& TrimRight(const wchar_t* set = nullptr);
  CString& Trim(const wchar_t* set) { return TrimLeft(set), TrimRight(set); }
  CString& MakeLower();
  CString& MakeUpper();
  CString Tokenize(const wchar_t* delims, int& start) const;

  void Format(const wchar_t* fmt, ...);
  void AppendFormat(const wchar_t* fmt, ...);
  void FormatV(const wchar_t* fmt, va_list args);

  // Room for at least `min` characters; ReleaseBuffer takes the length up
  // to the first NUL (or `len`).
  wchar_t* GetBuffer(int min = 0);
  wchar_t* GetBufferSetLength(int len);
  void ReleaseBuffer(int len = -1);
  // From the string tables registered with the resource registry.
  BOOL LoadString(UINT id);
  // UTF-8 form of the text.
  std::string ToUtf8() const;

 private:
  std::wstring s_;
};
typedef CString CStringW;

// ---- files ----
class WINUI_API CFile : public CObject {
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareDenyNone = 0x0040,
    shareDenyWrite = 0x0020,
    modeNoTruncate = 0x1000,
    modeCreate = 0x1000 << 1,
    typeBinary = 0x8000,
  };
  enum SeekPosition { begin = 0, current = 1, end = 2 };
  CFile() = default;
  CFile(const wchar_t* path, UINT flags) { Open(path, flags); }
  ~CFile() override { Close(); }
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  // Windows separators accepted, as everywhere on this platform.
  virtual BOOL Open(const wchar_t* path, UINT flags);
  virtual void Close();
  virtual UINT Read(void* buf, UINT count);
  virtual void Write(const void* buf, UINT count);
  virtual ULONGLONG Seek(LONGLONG offset, UINT from);
  virtual ULONGLONG GetLength() const;
  virtual ULONGLONG GetPosition() const;
  virtual void SetLength(ULONGLONG len);
  virtual void Flush();
  void SeekToBegin() { Seek(0, begin); }
  ULONGLONG SeekToEnd() { return Seek(0, end); }
  BOOL IsOpen() const { return f_ != nullptr; }

 private:
  FILE* f_ = nullptr;
};

// A file in memory that grows as it is written. Reads past the end give
// what is there; a seek before the start fails and keeps the position.
class WINUI_API CMemFile : public CFile {
 public:
  explicit CMemFile(UINT growBytes = 1024) : grow_(growBytes) {}
  // Reads (and, when growBytes is not 0, writes) over the caller's memory.
  CMemFile(BYTE* buf, UINT size, UINT growBytes = 0);
  BOOL Open(const wchar_t*, UINT) override { return FALSE; }
  void Close() override;
  UINT Read(void* buf, UINT count) override;
  void Write(const void* buf, UINT count) override;
  ULONGLONG Seek(LONGLONG offset, UINT from) override;
  ULONGLONG GetLength() const override { return size_; }
  ULONGLONG GetPosition() const override { return pos_; }
  void SetLength(ULONGLONG len) override;
  void Flush() override {}
  void Attach(BYTE* buf, UINT size, UINT growBytes = 0);
  // Hands the memory over (the caller frees it with free()) and empties the file.
  BYTE* Detach();

 private:
  bool Reserve(size_t n);
  BYTE* outside_ = nullptr;  // caller's memory
  std::vector<BYTE> own_;
  size_t cap_ = 0;
  size_t size_ = 0;
  size_t pos_ = 0;
  UINT grow_ = 1024;
  BYTE* data() { return outside_ ? outside_ : own_.data(); }
};

// ---- arrays ----
template <class T, class ARG = const T&>
class CArray : public CObject {
 public:
  INT_PTR GetSize() const { return INT_PTR(v_.size()); }
  INT_PTR GetCount() const { return GetSize(); }
  BOOL IsEmpty() const { return v_.empty(); }
  INT_PTR GetUpperBound() const { return GetSize() - 1; }
  void SetSize(INT_PTR n, INT_PTR = -1) { v_.resize(size_t(std::max<INT_PTR>(n, 0))); }
  INT_PTR Add(ARG x) { return v_.push_back(x), GetSize() - 1; }
  T& ElementAt(INT_PTR i) { return v_.at(size_t(i)); }
  const T& GetAt(INT_PTR i) const { return v_.at(size_t(i)); }
  void SetAt(INT_PTR i, ARG x) { v_.at(size_t(i)) = x; }
  T& operator[](INT_PTR i) { return v_.at(size_t(i)); }
  const T& operator[](INT_PTR i) const { return v_.at(size_t(i)); }
  void InsertAt(INT_PTR i, ARG x, INT_PTR n = 1) {
    v_.insert(v_.begin() + std::clamp<INT_PTR>(i, 0, GetSize()), size_t(n), x);
  }
  void RemoveAt(INT_PTR i, INT_PTR n = 1) {
    if (i < 0 || n <= 0 || i >= GetSize()) return;
    v_.erase(v_.begin() + i, v_.begin() + std::min(i + n, GetSize()));
  }
  void RemoveAll() { v_.clear(); }
  T* GetData() { return v_.data(); }

 private:
  std::vector<T> v_;
};

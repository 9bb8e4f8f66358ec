// The clipboard of this process and the movable memory blocks it trades in.
// Blocks and clipboard share one lock: a block changes hands between them.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "controls/controls_internal.h"
#include "winbase/codepage.h"

namespace {

// Far above any text or picture the program copies; a bad size is refused
// rather than tried.
constexpr size_t kMaxBlock = size_t(256) << 20;
// Registered names are numbered upwards from here.
constexpr UINT kFirstOwnFormat = 0xC000;

// The handle callers hold is the address of this object.
struct Block {
  std::vector<uint8_t> bytes;
  int locks = 0;
  // Set by Put; from then on the clipboard frees the block, and GlobalFree refuses to.
  bool onClipboard = false;
};

struct Clipboard {
  std::mutex m;
  // Every block in existence, on the clipboard or not; a handle counts only while it is in here.
  std::set<Block*> live;
  std::map<UINT, Block*> data;
  std::vector<std::wstring> ownFormats;  // index + kFirstOwnFormat
  HWND owner = nullptr;
  // Given to OpenClipboard; EmptyClipboard makes it the owner.
  HWND opener = nullptr;
  bool open = false;
  DWORD sequence = 1;  // moves with every change of the contents
};

Clipboard& Clip() {
  static auto* c = new Clipboard();
  return *c;
}

// All below run under Clip().m.
Block* Find(HANDLE h) {
  // The pointer is only compared until it is found, so a stale or foreign handle gives null
  // without being read.
  auto* b = static_cast<Block*>(h);
  return Clip().live.count(b) ? b : nullptr;
}

Block* NewBlock(const void* p, size_t n) {
  auto* b = new Block();
  b->bytes.reserve(n ? n : 1);  // a lock of an empty block is still a pointer
  b->bytes.resize(n);
  if (n) std::memcpy(b->bytes.data(), p, n);
  Clip().live.insert(b);
  return b;
}

// Does not touch the format map; callers replace or remove that entry themselves.
void FreeBlock(Block* b) {
  Clip().live.erase(b);
  delete b;
}

// Takes ownership of b and frees the block it displaces, unless that is b itself. The sequence
// number is left to the callers.
void Put(UINT format, Block* b) {
  auto& slot = Clip().data[format];
  if (slot && slot != b) FreeBlock(slot);
  b->onClipboard = true;
  slot = b;
}

void Clear() {
  ++Clip().sequence;
  for (auto& [f, b] : Clip().data) FreeBlock(b);
  Clip().data.clear();
}

// The UTF-16 text of a block read up to its first NUL unit and never past its
// end: what the program writes is (length + 1) x 2 bytes of UTF-16.
std::wstring WideOf(const Block* b) {
  // An odd last byte is dropped: 7 bytes give 3 units.
  std::u16string u(b->bytes.size() / sizeof(char16_t), u'\0');
  if (!u.empty()) std::memcpy(u.data(), b->bytes.data(), u.size() * sizeof(char16_t));
  return winbase::Utf16ToWide(u.substr(0, u.find(u'\0')));
}

std::string NarrowOf(const Block* b) {
  std::string s(b->bytes.begin(), b->bytes.end());
  return s.substr(0, s.find('\0'));
}

// The NUL is part of the block, so "ab" takes 6 bytes.
Block* WideBlock(const std::wstring& text) {
  std::u16string u = winbase::WideToUtf16(text);
  u.push_back(u'\0');
  return NewBlock(u.data(), u.size() * sizeof(char16_t));
}

Block* NarrowBlock(const std::string& text) { return NewBlock(text.c_str(), text.size() + 1); }

// The stored block of `format`, or one made from the other text format.
Block* Lookup(UINT format) {
  // A converted block is stored under its format, so the clipboard owns it and a second request
  // gets the same handle. The sequence number stays, as the contents have not changed. Narrow text
  // is treated as UTF-8.
  auto& d = Clip().data;
  if (auto it = d.find(format); it != d.end()) return it->second;
  Block* made = nullptr;
  if (format == CF_TEXT && d.count(CF_UNICODETEXT))
    made = NarrowBlock(winbase::WideToUtf8(WideOf(d[CF_UNICODETEXT])));
  else if (format == CF_UNICODETEXT && d.count(CF_TEXT))
    made = WideBlock(winbase::Utf8ToWide(NarrowOf(d[CF_TEXT])));
  if (made) Put(format, made);
  return made;
}

bool IsText(UINT format) { return format == CF_TEXT || format == CF_UNICODETEXT; }

}  // namespace

// ---- blocks ----

HGLOBAL GlobalAlloc(UINT, size_t bytes) {
  if (bytes > kMaxBlock) return nullptr;
  std::lock_guard<std::mutex> g(Clip().m);
  Block* b = NewBlock(nullptr, 0);
  // The new bytes are zero whatever flags were passed.
  b->bytes.resize(bytes);
  return b;
}

// The pointer outlives the mutex held here; it stays good until the block is freed, as no later
// call resizes the bytes.
void* GlobalLock(HGLOBAL h) {
  std::lock_guard<std::mutex> g(Clip().m);
  Block* b = Find(h);
  if (!b) return nullptr;
  ++b->locks;
  return b->bytes.data();
}

// TRUE means the block is still locked. FALSE comes with the last unlock as well as for a bad
// handle or one that was not locked.
BOOL GlobalUnlock(HGLOBAL h) {
  std::lock_guard<std::mutex> g(Clip().m);
  Block* b = Find(h);
  if (!b || b->locks == 0) return FALSE;
  return --b->locks > 0 ? TRUE : FALSE;
}

size_t GlobalSize(HGLOBAL h) {
  std::lock_guard<std::mutex> g(Clip().m);
  Block* b = Find(h);
  return b ? b->bytes.size() : 0;
}

// Null means success; otherwise the handle comes back and still stands for whatever it did before.
HGLOBAL GlobalFree(HGLOBAL h) {
  std::lock_guard<std::mutex> g(Clip().m);
  Block* b = Find(h);
  if (!b || b->onClipboard) return h;
  FreeBlock(b);
  return nullptr;
}

// ---- clipboard ----

BOOL OpenClipboard(HWND owner) {
  std::lock_guard<std::mutex> g(Clip().m);
  // One opener at a time, and a second open fails even for the same window.
  if (Clip().open) return FALSE;
  Clip().open = true;
  Clip().opener = owner;
  return TRUE;
}

BOOL CloseClipboard() {
  std::lock_guard<std::mutex> g(Clip().m);
  bool was = Clip().open;
  Clip().open = false;
  Clip().opener = nullptr;
  return was ? TRUE : FALSE;
}

BOOL EmptyClipboard() {
  std::lock_guard<std::mutex> g(Clip().m);
  if (!Clip().open) return FALSE;
  Clear();
  Clip().owner = Clip().opener;
  return TRUE;
}

// Either text format answers for both, because Lookup can make the missing one.
BOOL IsClipboardFormatAvailable(UINT format) {
  std::lock_guard<std::mutex> g(Clip().m);
  auto& d = Clip().data;
  if (d.count(format)) return TRUE;
  return IsText(format) && (d.count(CF_TEXT) || d.count(CF_UNICODETEXT)) ? TRUE : FALSE;
}

HWND GetClipboardOwner() {
  std::lock_guard<std::mutex> g(Clip().m);
  return Clip().owner;
}

// On success the clipboard owns the block and the caller must not free it. On failure it stays
// with the caller.
HANDLE SetClipboardData(UINT format, HANDLE data) {
  std::lock_guard<std::mutex> g(Clip().m);
  Block* b = Find(data);
  // Rendering on request (a null block) is not offered.
  if (!Clip().open || !format || !b || b->onClipboard) return nullptr;
  b->locks = 0;
  ++Clip().sequence;
  Put(format, b);
  // A text put in one format replaces what was made from the other.
  if (IsText(format)) {
    // The other text format is dropped so that Lookup makes it afresh from the new text instead of
    // handing out the old one.
    UINT other = format == CF_TEXT ? CF_UNICODETEXT : CF_TEXT;
    if (auto it = Clip().data.find(other); it != Clip().data.end()) {
      FreeBlock(it->second);
      Clip().data.erase(it);
    }
  }
  return b;
}

// The handle still belongs to the clipboard and is good until its contents are replaced.
HANDLE GetClipboardData(UINT format) {
  std::lock_guard<std::mutex> g(Clip().m);
  if (!Clip().open) return nullptr;
  return Lookup(format);
}

DWORD GetClipboardSequenceNumber() {
  std::lock_guard<std::mutex> g(Clip().m);
  return Clip().sequence;
}

// Names are compared in lower case, so "Rows" and "ROWS" get the same number.
UINT RegisterClipboardFormatW(LPCWSTR name) {
  if (!name || !*name) return 0;
  std::wstring key(name);
  for (auto& c : key) c = wchar_t(std::towlower(c));
  std::lock_guard<std::mutex> g(Clip().m);
  auto& own = Clip().ownFormats;
  for (size_t i = 0; i < own.size(); ++i)
    if (own[i] == key) return UINT(kFirstOwnFormat + i);
  // Keeps the numbers at or below 0xFFFF, which leaves room for 16384 names.
  if (own.size() >= 0x10000 - kFirstOwnFormat) return 0;
  own.push_back(key);
  return UINT(kFirstOwnFormat + own.size() - 1);
}

// Copies the bytes and does not need the clipboard to be open.
BOOL SetClipboardBytes(UINT format, const void* data, size_t size) {
  if ((!data && size) || size > kMaxBlock || !format) return FALSE;
  std::lock_guard<std::mutex> g(Clip().m);
  ++Clip().sequence;
  Put(format, NewBlock(data, size));
  return TRUE;
}

// Hands out a copy made under the lock, so later clipboard changes do not affect it.
bool CopyClipboardBytes(UINT format, std::vector<uint8_t>* out) {
  std::lock_guard<std::mutex> g(Clip().m);
  auto it = Clip().data.find(format);
  if (it == Clip().data.end() || !out) return false;
  *out = it->second->bytes;
  return true;
}

// Points into the stored block, so it is good only until that format is replaced or the clipboard
// emptied.
const void* GetClipboardBytes(UINT format, size_t* size) {
  std::lock_guard<std::mutex> g(Clip().m);
  auto it = Clip().data.find(format);
  if (it == Clip().data.end()) return nullptr;
  if (size) *size = it->second->bytes.size();
  return it->second->bytes.data();
}

// ---- dropped files ----

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buf, UINT cch) {
  std::vector<std::wstring> names;
  {
    std::lock_guard<std::mutex> g(Clip().m);
    Block* b = Find(drop);
    if (!b || b->bytes.size() < sizeof(DROPFILES)) return 0;
    DROPFILES head;
    std::memcpy(&head, b->bytes.data(), sizeof head);
    // The offset comes from the block itself, so it must lie past the header and within the bytes
    // before it is used.
    if (head.pFiles < sizeof(DROPFILES) || head.pFiles > b->bytes.size()) return 0;
    // The names follow one another, each ended by a NUL, the list by one more;
    // a block cut short ends the list where it ends.
    const uint8_t* p = b->bytes.data() + head.pFiles;
    size_t left = b->bytes.size() - head.pFiles;
    if (head.fWide) {
      std::u16string all(left / 2, u'\0');
      if (!all.empty()) std::memcpy(all.data(), p, all.size() * 2);
      // An empty name ends the list: for a, NUL, b, NUL, NUL the names start at 0 and 2, and the
      // loop stops at 4.
      for (size_t at = 0; at < all.size() && all[at];) {
        // Without a closing NUL, find gives npos and min turns that into the end of the data.
        size_t end = std::min(all.find(u'\0', at), all.size());
        names.push_back(winbase::Utf16ToWide(all.substr(at, end - at)));
        at = end + 1;
      }
    } else {
      std::string all(reinterpret_cast<const char*>(p), left);
      for (size_t at = 0; at < all.size() && all[at];) {
        size_t end = std::min(all.find('\0', at), all.size());
        names.push_back(winbase::Utf8ToWide(all.substr(at, end - at)));
        at = end + 1;
      }
    }
  }
  // This index asks for the number of files instead of a name.
  if (index == 0xFFFFFFFF) return UINT(names.size());
  if (index >= names.size()) return 0;
  const std::wstring& name = names[index];
  // The length leaves out the NUL, so the caller's buffer needs one more.
  if (!buf) return UINT(name.size());
  if (cch == 0) return 0;
  // A 10-letter name with cch 4 is cut to 3 letters and a NUL, and 3 is returned.
  size_t n = std::min<size_t>(name.size(), cch - 1);
  std::wmemcpy(buf, name.data(), n);
  buf[n] = 0;
  return UINT(n);
}

void DragFinish(HDROP drop) { GlobalFree(drop); }

namespace winui {

void SetClipboardText(const std::wstring& text) {
  // Held over the clearing and both puts, so no reader finds the clipboard empty or with only one
  // of the formats.
  std::lock_guard<std::mutex> g(Clip().m);
  Clear();
  Put(CF_UNICODETEXT, WideBlock(text));
  Put(CF_TEXT, NarrowBlock(winbase::WideToUtf8(text)));
}

// Converts narrow text for the caller without storing the result, unlike Lookup. *out is left
// alone when there is no text.
bool GetClipboardText(std::wstring* out) {
  std::lock_guard<std::mutex> g(Clip().m);
  auto& d = Clip().data;
  if (auto it = d.find(CF_UNICODETEXT); it != d.end()) return *out = WideOf(it->second), true;
  if (auto it = d.find(CF_TEXT); it != d.end())
    return *out = winbase::Utf8ToWide(NarrowOf(it->second)), true;
  return false;
}

}  // namespace winui

/*
 * Carries chat content both ways, keeping the intermediate state in one converter object.
 * Outgoing, InitFromRichContent walks the XML once and builds HTML, plain text and two flags, from
 * which ToDataObject picks the formats to offer. Incoming, InitFromDataObject records the first
 * usable format and its data, and ToRichContent then turns that into XML, so it has to be called
 * second. Data from an object that is not a CDataObject is marked foreign, which lowers the size
 * limits and filters elements and picture paths. Pasted bitmaps become PNG files in a private
 * folder and are removed at exit.
 */
#include "RichFormatConv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <mutex>

#include "RichEditObj.h"
#include "winbase/codepage.h"
#include "winbase/paths.h"
#include "winui/automation.h"

namespace {

// Zero means not registered yet, so a failed registration is tried again on the next call.
UINT g_richFormat = 0;
UINT g_htmlFormat = 0;

bool StartsWithNoCase(const std::wstring& s, size_t at, const wchar_t* p) {
  size_t n = wcslen(p);
  // Keeps s[at + i] below inside the string; a rest shorter than p can't match.
  if (s.size() < at + n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::towlower(s[at + i]) != std::towlower(p[i])) return false;
  return true;
}

size_t FindNoCase(const std::wstring& s, const wchar_t* p, size_t from = 0) {
  for (size_t i = from; i < s.size(); ++i)
    if (StartsWithNoCase(s, i, p)) return i;
  return std::wstring::npos;
}

// The search goes on behind the inserted text, so b may contain a without being replaced again. a
// must not be empty, as an empty string matches at every position.
void ReplaceAll(std::wstring& s, const std::wstring& a, const std::wstring& b) {
  for (size_t at = s.find(a); at != std::wstring::npos; at = s.find(a, at + b.size()))
    s.replace(at, a.size(), b);
}

// The bytes a data object holds in `format`, at most `limit` of them; false
// when it has none or more than that.
bool ReadBlock(IDataObject* data, UINT format, size_t limit, std::vector<uint8_t>* out) {
  FORMATETC f{CLIPFORMAT(format), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM m{};
  // A format id of 0, as a failed registration leaves it, is refused before the data object is
  // asked.
  if (!format || FAILED(data->GetData(&f, &m))) return false;
  bool ok = false;
  if (m.tymed == TYMED_HGLOBAL && m.hGlobal) {
    // This is the size of the block, which can exceed what was stored in it, so the text readers
    // cut at the first NUL themselves.
    size_t n = GlobalSize(m.hGlobal);
    if (n <= limit) {
      if (const auto* p = static_cast<const uint8_t*>(GlobalLock(m.hGlobal))) {
        out->assign(p, p + n);
        GlobalUnlock(m.hGlobal);
        ok = true;
      }
    }
  }
  // Reached on every path after a successful GetData, so the medium is released even when it is
  // too large or of another type.
  ReleaseStgMedium(&m);
  return ok;
}

// Takes the text up to the first NUL, or the whole block when there is none. An odd last byte is
// dropped: 7 bytes give 3 units.
std::wstring WideFromUtf16Block(const std::vector<uint8_t>& b) {
  std::u16string u(b.size() / 2, u'\0');
  std::memcpy(u.data(), b.data(), u.size() * 2);
  u.resize(std::char_traits<char16_t>::length(u.c_str()) <= u.size()
               ? std::u16string(u.c_str()).size()
               : u.size());
  return winbase::Utf16ToWide(u);
}

// Returns a new movable block with a copy of the bytes, owned by the caller, or null when
// allocating or locking fails; nothing stays allocated then.
HGLOBAL BlockOf(const void* p, size_t n) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n);
  void* to = h ? GlobalLock(h) : nullptr;
  if (!to) {
    if (h) GlobalFree(h);
    return nullptr;
  }
  std::memcpy(to, p, n);
  GlobalUnlock(h);
  return h;
}

// Files this run wrote into the picture folder: removed at exit.
std::mutex g_filesMutex;
// Allocated once and never deleted, so the list still exists when the exit handler runs, whatever
// the order in which statics are destroyed. Use it only with g_filesMutex held.
std::vector<std::string>& MadeFiles() {
  static auto* v = new std::vector<std::string>();
  return *v;
}
void RemoveMadeFiles() {
  std::lock_guard<std::mutex> lock(g_filesMutex);
  for (const std::string& f : MadeFiles()) ::unlink(f.c_str());
  MadeFiles().clear();
}

}  // namespace

UINT RichEditFormat() {
  if (!g_richFormat) g_richFormat = RegisterClipboardFormatW(L"So_RichEdit_Format");
  return g_richFormat;
}
UINT HtmlFormat() {
  if (!g_htmlFormat) g_htmlFormat = RegisterClipboardFormatW(L"HTML Format");
  return g_htmlFormat;
}
void RegisterRichEditFormats() {
  RichEditFormat();
  HtmlFormat();
}

// ---- CDataObject ----

HRESULT CDataObject::CreateDataObject(const FORMATETC* formats, const STGMEDIUM* media,
                                      UINT count, IDataObject** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (count && (!formats || !media)) return E_INVALIDARG;
  auto* d = new (std::nothrow) CDataObject();
  if (!d) return E_OUTOFMEMORY;
  d->formats_.assign(formats, formats + count);
  // STGMEDIUM is copied as a plain struct, so the handles now belong to this object and its
  // destructor releases them. After one of the error returns above they still belong to the
  // caller.
  d->media_.assign(media, media + count);
  *out = d;
  // The object starts with refs_ at 1, and that reference goes to the caller.
  return S_OK;
}

CDataObject::~CDataObject() {
  for (STGMEDIUM& m : media_) ReleaseStgMedium(&m);
}

HRESULT CDataObject::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDataObject)) return E_NOINTERFACE;
  *out = static_cast<IDataObject*>(this);
  AddRef();
  return S_OK;
}

ULONG CDataObject::AddRef() { return ++refs_; }
ULONG CDataObject::Release() {
  // The count is kept in a local because the members are gone after the delete.
  ULONG r = --refs_;
  if (!r) delete this;
  return r;
}

// tymed is a bit mask, so one shared bit is enough, while format and aspect must be equal. ptd and
// lindex are not compared. index is written only on a match.
const FORMATETC* CDataObject::Match(const FORMATETC* f, size_t* index) const {
  for (size_t i = 0; i < formats_.size(); ++i)
    if ((formats_[i].tymed & f->tymed) && formats_[i].cfFormat == f->cfFormat &&
        formats_[i].dwAspect == f->dwAspect) {
      *index = i;
      return &formats_[i];
    }
  return nullptr;
}

// Hands out a fresh copy on each call, so the receiver may free its block while this object keeps
// its own.
HRESULT CDataObject::GetData(FORMATETC* f, STGMEDIUM* m) {
  if (!f || !m) return E_INVALIDARG;
  size_t i = 0;
  if (!Match(f, &i) || formats_[i].tymed != TYMED_HGLOBAL) return DV_E_FORMATETC;
  HGLOBAL src = media_[i].hGlobal;
  size_t n = GlobalSize(src);
  const void* p = GlobalLock(src);
  if (!p) return DV_E_FORMATETC;
  HGLOBAL copy = BlockOf(p, n);
  GlobalUnlock(src);
  if (!copy) return E_OUTOFMEMORY;
  m->tymed = TYMED_HGLOBAL;
  m->hGlobal = copy;
  // Null lets ReleaseStgMedium free the block itself, which makes the receiver its owner.
  m->pUnkForRelease = nullptr;
  return S_OK;
}

HRESULT CDataObject::QueryGetData(FORMATETC* f) {
  if (!f) return E_INVALIDARG;
  size_t i = 0;
  return Match(f, &i) ? S_OK : DV_E_FORMATETC;
}

HRESULT CDataObject::EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) {
  // Only the reading direction can be listed, in line with SetData, which takes nothing.
  if (direction != DATADIR_GET) return E_NOTIMPL;
  return SHCreateStdEnumFmtEtc(UINT(formats_.size()), formats_.data(), out);
}

// ---- helpers ----

std::wstring EscapeXml(const std::wstring& text) {
  std::wstring out;
  AppendEscapedXml(&out, text);
  return out;
}

void AppendEscapedXml(std::wstring* out, const std::wstring& text) {
  // Room for the unescaped length; escaped characters make the string grow beyond it.
  out->reserve(out->size() + text.size());
  for (wchar_t c : text) {
    switch (c) {
      case L'&':
        *out += L"&amp;";
        break;
      case L'<':
        *out += L"&lt;";
        break;
      case L'>':
        *out += L"&gt;";
        break;
      case L'\'':
        *out += L"&apos;";
        break;
      case L'"':
        *out += L"&quot;";
        break;
      default:
        *out += c;
        break;
    }
  }
}

// The header holds byte offsets into the finished document, which is why the fragment must be
// UTF-8 already.
std::string MakeCfHtml(const std::string& fragment) {
  size_t L = fragment.size();
  char head[160];
  // The five header lines with eight-digit numbers take 97 bytes, so the HTML starts at 97. Then
  // 14 bytes of opening tags and 20 of the start marker put the fragment at 131, and 36 bytes
  // follow it. A 10-byte fragment gives EndFragment 141 and EndHTML 177. Changing a literal here
  // means changing these constants too.
  std::snprintf(head, sizeof(head),
                "Version:0.9\r\nStartHTML:%08zu\r\nEndHTML:%08zu\r\nStartFragment:%08zu\r\n"
                "EndFragment:%08zu\r\n",
                size_t(97), 167 + L, size_t(131), 131 + L);
  return std::string(head) + "<html><body>\r\n<!--StartFragment-->" + fragment +
         "<!--EndFragment-->\r\n</body>\r\n</html>";
}

// Works in one pass from left to right, so decoded text is not decoded again: &amp;lt; becomes
// &lt; and stays so. Entities missing from the table are copied unchanged.
void DecodeHtmlEntities(std::wstring& text) {
  static const std::pair<const wchar_t*, const wchar_t*> kEntities[] = {
      {L"&quot;", L"\""}, {L"&#34;", L"\""}, {L"&#8221;", L"\""}, {L"&amp;", L"&"},
      {L"&lt;", L"<"},    {L"&#60;", L"<"},  {L"&gt;", L">"},     {L"&#62;", L">"},
      {L"&nbsp;", L" "},  {L"&#160;", L" "}, {L"&apos;", L"'"},   {L"&#8217;", L"'"},
      {L"&#39;", L"'"}};
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    bool done = false;
    if (text[i] == L'&')
      for (auto& [from, to] : kEntities)
        if (text.compare(i, wcslen(from), from) == 0) {
          out += to;
          i += wcslen(from);
          done = true;
          break;
        }
    if (!done) out += text[i++];
  }
  text = out;
}

// Accepts only a quoted value, in either quote character, with blanks allowed around the equals
// sign; the name matches in upper or lower case. SRC = 'a.png' gives a.png. A missing name, an
// unquoted value or a missing closing quote gives an empty string. Entities inside the value stay
// undecoded.
std::wstring HtmlAttribute(const std::wstring& tag, const wchar_t* name) {
  size_t at = FindNoCase(tag, name);
  if (at == std::wstring::npos) return L"";
  size_t i = at + wcslen(name);
  while (i < tag.size() && (tag[i] == L' ' || tag[i] == L'\t')) ++i;
  if (i >= tag.size() || tag[i] != L'=') return L"";
  ++i;
  while (i < tag.size() && (tag[i] == L' ' || tag[i] == L'\t')) ++i;
  if (i >= tag.size() || (tag[i] != L'"' && tag[i] != L'\'')) return L"";
  wchar_t q = tag[i];
  size_t end = tag.find(q, i + 1);
  if (end == std::wstring::npos) return L"";
  return tag.substr(i + 1, end - i - 1);
}

// Cuts the markup into tags, kept raw with their brackets, and the text between them, with
// entities decoded. Adjacent tags yield no empty item between them, and a comment counts as a tag.
bool SplitHtml(const std::wstring& html, std::vector<std::wstring>* items) {
  items->clear();
  auto text = [&](std::wstring t) {
    if (t.empty()) return;
    DecodeHtmlEntities(t);
    items->push_back(t);
  };
  size_t pos = 0;
  for (;;) {
    size_t lt = html.find(L'<', pos);
    if (lt == std::wstring::npos) {
      text(html.substr(pos));
      break;
    }
    text(html.substr(pos, lt - pos));
    size_t gt = html.find(L'>', lt);
    if (gt == std::wstring::npos) {
      // A bracket that never closes is dropped, and what follows it is kept as text.
      text(html.substr(lt + 1));
      break;
    }
    items->push_back(html.substr(lt, gt - lt + 1));
    pos = gt + 1;
  }
  return true;
}

void FileUrlToPath(std::wstring& text) {
  // A plain path (the program's own pictures) stays as it is.
  if (text.find(L'%') == std::wstring::npos && text.compare(0, 8, L"file:///") != 0) return;
  // The prefix has 8 characters. For a drive path all of them go, so C:/a%20b behind it ends as
  // C:\a b; otherwise 7 go, and the last slash stays as the root.
  bool drive = false;
  if (text.compare(0, 8, L"file:///") == 0) {
    // "file:///C:/..." names a drive path; "file:///home/..." keeps its root.
    drive = text.size() > 9 && std::iswalpha(text[8]) && text[9] == L':';
    text.erase(0, drive ? 8 : 7);
  }
  static const std::pair<const wchar_t*, const wchar_t*> kEscapes[] = {
      {L"%20", L" "}, {L"%23", L"#"}, {L"%25", L"%"}, {L"%7B", L"{"},
      {L"%7D", L"}"}, {L"%60", L"`"}, {L"%5E", L"^"}};
  // Each escape is decoded once: %2520 becomes %20. Escapes outside the table are copied as they
  // stand.
  std::wstring out;
  for (size_t i = 0; i < text.size();) {
    bool done = false;
    if (text[i] == L'%')
      for (auto& [from, to] : kEscapes)
        if (text.compare(i, 3, from) == 0) {
          out += to;
          i += 3;
          done = true;
          break;
        }
    if (!done) out += text[i++];
  }
  if (drive) std::replace(out.begin(), out.end(), L'/', L'\\');
  text = out;
}

bool IsAcceptableForeignPicture(const std::wstring& raw) {
  std::wstring path = raw;
  if (path.compare(0, 8, L"file:///") == 0) {
    FileUrlToPath(path);
  } else if (path.find(L"://") != std::wstring::npos || path.find(L':') != std::wstring::npos) {
    return false;  // another scheme
  }
  // With the slashes unified, one test refuses relative and drive paths, which don't begin with a
  // slash, and network shares, which begin with two.
  std::replace(path.begin(), path.end(), L'\\', L'/');
  if (path.empty() || path[0] != L'/' || path.compare(0, 2, L"//") == 0) return false;
  std::string p = winbase::WideToUtf8(path);
  char real[PATH_MAX];
  // realpath follows links and parent steps and fails for a missing file, so the checks below see
  // the place the path really leads to.
  if (!::realpath(p.c_str(), real)) return false;
  std::string r = real;
  // The added slash limits the match to whole names: /dev/x is refused, /devices/x is not.
  for (const char* bad : {"/dev", "/proc", "/sys"})
    if (r == bad || r.compare(0, strlen(bad) + 1, std::string(bad) + "/") == 0) return false;
  struct stat st{};
  // Folders, pipes and devices are refused here; opening a pipe could keep a later reader waiting.
  if (::stat(real, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return st.st_size <= kMaxForeignPicture;
}

std::wstring GetPictureFolder() {
  char tmp[MAX_PATH] = {0};
  GetTempPathA(MAX_PATH, tmp);
  std::string dir = tmp;
  std::replace(dir.begin(), dir.end(), '\\', '/');
  if (!dir.empty() && dir.back() != '/') dir += '/';
  dir += "DiDuvavi";
  // The slash at the end lets callers append a file name directly. The result of mkdir is not
  // checked because the folder may already exist; lstat decides what is there.
  std::wstring folder = winbase::Utf8ToWide(dir) + L"/";
  ::mkdir(dir.c_str(), 0700);
  struct stat st{};
  // A link, something else or a folder of another user is never used.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return L"";
  // A folder made earlier with other rights is set back to this user alone.
  if ((st.st_mode & 0777) != 0700) ::chmod(dir.c_str(), 0700);
  static std::once_flag once;
  // The handler is registered once, however often the folder is asked for.
  std::call_once(once, [] { std::atexit(RemoveMadeFiles); });
  return folder;
}

void TrackPictureFile(const std::wstring& path) {
  std::string p = winbase::WideToUtf8(path);
  // The name is kept with forward slashes, the form unlink needs.
  std::replace(p.begin(), p.end(), '\\', '/');
  std::lock_guard<std::mutex> lock(g_filesMutex);
  MadeFiles().push_back(p);
}

std::wstring NewGuidName() {
  GUID g{};
  if (FAILED(CoCreateGuid(&g))) return L"";
  wchar_t buf[40];
  // Gives 32 lower-case hex digits without braces or dashes; with the closing NUL, 33 of the 40
  // places are used.
  swprintf(buf, 40, L"%08x%04x%04x%02x%02x%02x%02x%02x%02x%02x%02x", g.Data1, g.Data2, g.Data3,
           g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
           g.Data4[7]);
  return buf;
}

// ---- RichFormatConv ----

bool RichFormatConv::for_each(pugi::xml_node& node) {
  // traverse calls this for each node in document order. Text nodes are passed over because the
  // enclosing element reads its own text below. Returning true keeps the walk going.
  if (node.type() != pugi::node_element) return true;
  std::string name = node.name();
  if (name == "img") {
    picturePath_ = winbase::Utf8ToWide(node.attribute("path").value());
    std::string src = winbase::WideToUtf8(EscapeXml(picturePath_));
    html_ += "<img src=\"file:///" + src + "\" />";
    textOnly_ = false;
  } else if (name == "text") {
    std::wstring t = winbase::Utf8ToWide(node.text().get());
    text_ += t;
    std::wstring h = EscapeXml(t);
    // Line breaks are replaced after escaping, or the inserted tags would be escaped too.
    ReplaceAll(h, L"\n", L"<br/>");
    html_ += winbase::WideToUtf8(h);
    pictureOnly_ = false;
  } else if (name != "RichEditContent") {
    // An unknown element makes the content neither pure text nor pure picture, so both flags fall,
    // though it adds nothing to the text or the HTML itself.
    textOnly_ = false;
    pictureOnly_ = false;
  }
  return true;
}

// Leaves the object unchanged when the XML doesn't parse or has another root. The walk appends to
// text_ and html_ and nothing is reset first, so use a fresh object for each document.
bool RichFormatConv::InitFromRichContent(const std::wstring& xml) {
  pugi::xml_document doc;
  std::string utf8 = winbase::WideToUtf8(xml);
  if (!doc.load_buffer(utf8.data(), utf8.size())) return false;
  pugi::xml_node root = doc.child("RichEditContent");
  if (!root) return false;
  root.traverse(*this);
  xml_ = xml;
  // Wrapped only now, as the offsets depend on the length of the whole fragment.
  html_ = MakeCfHtml(html_);
  return true;
}

bool RichFormatConv::ToDataObject(IDataObject** out) {
  std::vector<FORMATETC> fs;
  std::vector<STGMEDIUM> ms;
  // A block that couldn't be allocated just drops its format. Both lists grow together, so entry i
  // of one belongs to entry i of the other.
  auto offer = [&](UINT cf, HGLOBAL h) {
    if (!h) return;
    fs.push_back(FORMATETC{CLIPFORMAT(cf), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
    ms.push_back(STGMEDIUM{TYMED_HGLOBAL, h, nullptr});
  };
  auto wide = [](const std::wstring& w) {
    std::u16string u = winbase::WideToUtf16(w);
    // The NUL is part of the block: the text "ab" takes 6 bytes.
    return BlockOf(u.c_str(), (u.size() + 1) * sizeof(char16_t));
  };
  // Pure text goes out as CF_UNICODETEXT alone. Otherwise the richer formats are added first,
  // since the order of the list is the usual sign of preference.
  if (!textOnly_) {
    if (!xml_.empty()) offer(RichEditFormat(), wide(xml_));
    // A bitmap can't carry text, so it is offered only when the content is pictures alone.
    if (pictureOnly_ && !picturePath_.empty()) {
      std::string p = winbase::WideToUtf8(picturePath_);
      std::replace(p.begin(), p.end(), '\\', '/');
      std::ifstream in(winbase::NativePath(p), std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
      winui::RgbaImage img;
      if (winui::DecodePicture(bytes.data(), bytes.size(), &img)) {
        // Opaque: readers of the block take no alpha from it.
        for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 0xFF;
        std::vector<uint8_t> dib = winui::RgbaToDib(img);
        offer(CF_DIB, BlockOf(dib.data(), dib.size()));
      }
    }
    if (!html_.empty()) offer(HtmlFormat(), BlockOf(html_.c_str(), html_.size() + 1));
  }
  // Offered even when the text is empty, as it is for a lone picture.
  offer(CF_UNICODETEXT, wide(text_));
  return SUCCEEDED(CDataObject::CreateDataObject(fs.data(), ms.data(), UINT(fs.size()), out));
}

// Stores the bitmap as a new PNG file. picturePath_ and hasPicture_ are set only after the file is
// written, so a failure at an earlier step leaves hasPicture_ false.
bool RichFormatConv::ReadDib(const std::vector<uint8_t>& b) {
  // Every read stays inside the block: header, table and rows are checked
  // against its size before any pixel is touched.
  winui::RgbaImage img;
  if (!winui::DibToRgba(b.data(), b.size(), &img)) return false;
  std::vector<uint8_t> png = winui::EncodePng(img);
  if (png.empty()) return false;
  std::wstring folder = GetPictureFolder();
  if (folder.empty()) return false;
  std::wstring path = folder + NewGuidName() + L".png";
  std::string p = winbase::WideToUtf8(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  // O_EXCL makes open fail when the name exists, even as a link, and mode 0600 keeps the file to
  // this user. The stream below then writes into the file made here.
  int fd = ::open(p.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
  if (fd < 0) return false;
  ::close(fd);
  // Listed before writing, so that a half-written file is removed at exit too.
  TrackPictureFile(winbase::Utf8ToWide(p));
  std::ofstream file(p, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  if (!file.flush()) return false;
  picturePath_ = winbase::Utf8ToWide(p);
  hasPicture_ = true;
  return true;
}

bool RichFormatConv::InitFromDataObject(IDataObject* data) {
  if (!data) return false;
  // Decided by class, not by format: another kind of data object is foreign even if it offers the
  // program's own format.
  foreign_ = dynamic_cast<CDataObject*>(data) == nullptr;
  std::vector<uint8_t> b;
  // Foreign XML or HTML may take 1 MiB, the program's own 256 MiB.
  size_t xmlLimit = foreign_ ? kMaxForeignXml : size_t(256) << 20;
  // The tests run from the richest format to the plainest, and the first hit ends the search.
  if (ReadBlock(data, RichEditFormat(), xmlLimit, &b)) {
    xml_ = WideFromUtf16Block(b);
    format_ = RichEditFormat();
    return true;
  }
  if (ReadBlock(data, HtmlFormat(), xmlLimit, &b)) {
    // strnlen stays within the block when no NUL ends it.
    std::string s(reinterpret_cast<const char*>(b.data()), strnlen(reinterpret_cast<const char*>(b.data()), b.size()));
    std::wstring w = winbase::Utf8ToWide(s);
    // Non-breaking spaces that arrive as characters become plain ones, as DecodeHtmlEntities does
    // for the written entity.
    std::replace(w.begin(), w.end(), wchar_t(0xA0), L' ');
    size_t start = w.find(L"<!--StartFragment");
    size_t end = w.find(L"<!--EndFragment-->");
    // HTML without a picture or without both markers is passed over, so that a later format, such
    // as plain text, is used.
    if (FindNoCase(w, L"<img") != std::wstring::npos && start != std::wstring::npos &&
        end != std::wstring::npos && start < end) {
      // 18 is the length of the end marker. Both markers stay in and become items of their own,
      // which ToRichContent drops because it knows no such tags.
      std::wstring frag = w.substr(start, end + 18 - start);
      // Line breaks in HTML source are not breaks on the page; those come from tags.
      frag.erase(std::remove(frag.begin(), frag.end(), L'\r'), frag.end());
      frag.erase(std::remove(frag.begin(), frag.end(), L'\n'), frag.end());
      SplitHtml(frag, &htmlItems_);
      format_ = HtmlFormat();
      return true;
    }
  }
  if (ReadBlock(data, CF_DIB, size_t(256) << 20, &b)) {
    // A picture that couldn't be stored still ends the search; ToRichContent then fails because
    // hasPicture_ is false.
    ReadDib(b);
    format_ = CF_DIB;
    return true;
  }
  // A block smaller than its header is no file list, and the text formats are tried instead.
  if (ReadBlock(data, CF_HDROP, size_t(16) << 20, &b) && b.size() >= sizeof(DROPFILES)) {
    HGLOBAL h = BlockOf(b.data(), b.size());
    auto drop = static_cast<HDROP>(h);
    // This index asks for the number of files instead of a name.
    UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < n; ++i) {
      wchar_t name[261] = {0};
      if (DragQueryFileW(drop, i, name, 261)) files_.push_back(name);
    }
    GlobalFree(h);
    // File lists have no XML form: ToRichContent returns false for them, and the names are read
    // through GetFileList.
    format_ = CF_HDROP;
    return true;
  }
  if (ReadBlock(data, CF_UNICODETEXT, size_t(64) << 20, &b)) {
    // xml_ holds plain text here, not XML, and ToRichContent escapes it as such. text_ stays
    // empty.
    xml_ = WideFromUtf16Block(b);
    format_ = CF_UNICODETEXT;
    return true;
  }
  if (ReadBlock(data, CF_TEXT, size_t(64) << 20, &b)) {
    std::string s(reinterpret_cast<const char*>(b.data()), strnlen(reinterpret_cast<const char*>(b.data()), b.size()));
    xml_ = winbase::Utf8ToWide(s);
    format_ = CF_TEXT;
    return true;
  }
  return false;
}

bool RichFormatConv::ToRichContent(std::wstring* out) {
  if (!out) return false;
  auto img = [&](const std::wstring& path) -> std::wstring {
    // An empty result drops the picture but keeps the content around it.
    if (foreign_ && !IsAcceptableForeignPicture(path)) return L"";
    std::wstring p = path;
    if (p.compare(0, 8, L"file:///") == 0) FileUrlToPath(p);
    return L"<img path=\"" + EscapeXml(p) + L"\" />";
  };
  // format_ is tested for zero as well, because the id is also 0 after a failed registration and
  // the two would compare equal.
  if (format_ && format_ == RichEditFormat()) {
    std::wstring x = xml_;
    ReplaceAll(x, L"<SoRichEditFormat>", L"<RichEditContent>");
    ReplaceAll(x, L"</SoRichEditFormat>", L"</RichEditContent>");
    if (!foreign_) {
      *out = x;
      return true;
    }
    // Another program's content: its text and the local pictures it names,
    // nothing else.
    pugi::xml_document doc;
    std::string utf8 = winbase::WideToUtf8(x);
    if (!doc.load_buffer(utf8.data(), utf8.size(), pugi::parse_default)) return false;
    std::wstring r = L"<RichEditContent>";
    for (pugi::xpath_node n : doc.select_nodes("//text | //img")) {
      pugi::xml_node e = n.node();
      if (std::string(e.name()) == "text")
        r += BuildCDataTextRun(winbase::Utf8ToWide(e.text().get()), 10);
      else
        r += img(winbase::Utf8ToWide(e.attribute("path").value()));
    }
    *out = r + L"</RichEditContent>";
    return true;
  }
  if (format_ && format_ == HtmlFormat()) {
    std::wstring r = L"<RichEditContent>";
    // A line break is added when a div opens after another has closed, so two divs in a row get
    // one break between them and none before or after.
    bool closedDiv = false;
    for (const std::wstring& item : htmlItems_) {
      if (item.empty() || item[0] != L'<') {
        r += BuildCDataTextRun(item, 10);
        continue;
      }
      // The name runs from behind the bracket to the first blank or closing bracket and is
      // compared in lower case, so IMG counts as img.
      size_t e = 1;
      while (e < item.size() && item[e] != L' ' && item[e] != L'>') ++e;
      std::wstring tag = item.substr(1, e - 1);
      std::transform(tag.begin(), tag.end(), tag.begin(), ::towlower);
      if (tag == L"br" || tag == L"li") {
        r += L"<text>\r\n</text>";
      } else if (tag == L"img") {
        r += img(HtmlAttribute(item, L"src"));
      } else if (tag == L"div") {
        if (closedDiv) r += L"<text>\r\n</text>";
        closedDiv = false;
      } else if (tag == L"/div") {
        closedDiv = true;
      }
    }
    *out = r + L"</RichEditContent>";
    return true;
  }
  if (format_ == CF_UNICODETEXT || format_ == CF_TEXT) {
    *out = L"<RichEditContent><text>" + EscapeXml(xml_) + L"</text></RichEditContent>";
    return true;
  }
  if (format_ == CF_DIB) {
    if (!hasPicture_) return false;
    *out = L"<RichEditContent><img path=\"" + EscapeXml(picturePath_) + L"\" /></RichEditContent>";
    return true;
  }
  return false;
}

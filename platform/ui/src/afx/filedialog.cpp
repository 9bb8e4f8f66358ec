// The file dialog: folders and matching files of one folder at a time, a
// filter drop-down and a name field, laid out in pixels with the program's
// UI font.
#include <fnmatch.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <system_error>

#include "afxdlgs.h"
#include "winbase/codepage.h"
#include "winbase/paths.h"

// Lets the user browse folders and choose a file name to open or save. DoModal builds a template
// in memory; OnInitDialog then places the controls, selects a filter, finds a starting folder and
// calls Open, which fills both lists. Names typed or picked pass through Resolve, which makes them
// absolute, and then Accept, which either enters a folder, reports a problem, or writes the path
// to m_ofn and ends the dialog. folder_ is the shared state that relative names and both lists
// depend on, and the getters afterwards read the path from m_ofn.lpstrFile.
IMPLEMENT_DYNAMIC(CFileDialog, CDialog)

namespace {
namespace fs = std::filesystem;

// These share the dialog with IDOK and IDCANCEL, so the values must stay clear of those two and of
// each other.
enum : int {
  kPathLabel = 1100,
  kUp = 1101,
  kFolders = 1102,
  kFiles = 1103,
  kName = 1104,
  kFilter = 1105,
  kPlaceLabel = 1106,
  kFoldersLabel = 1107,
  kFilesLabel = 1108,
  kNameLabel = 1109,
  kFilterLabel = 1110,
};
// The dialog draws its own title strip, which also drags it.
constexpr int kTitleH = 36;
// The height is 456 for the controls plus 36 for the strip, 492 in all; Layout counts its y
// positions from below the strip.
constexpr int kClientW = 640, kClientH = 456 + kTitleH;
constexpr COLORREF kTitleBack = RGB(228, 231, 235);
constexpr COLORREF kTitleLine = RGB(200, 204, 210);

// Paths are UTF-8 on disk and wide in the interface; these two helpers are the crossing points.
fs::path PathOf(const std::wstring& w) { return fs::path(winbase::WideToUtf8(w)); }
std::wstring WideOf(const fs::path& p) { return winbase::Utf8ToWide(p.string()); }

bool IsFolder(const std::wstring& p) {
  // The error_code overload reports failure without throwing, so a path that is missing or can't
  // be examined simply counts as no folder.
  std::error_code ec;
  return fs::is_directory(PathOf(p), ec);
}
bool Exists(const std::wstring& p) {
  std::error_code ec;
  return fs::exists(PathOf(p), ec);
}

std::wstring Trim(const std::wstring& s) {
  size_t a = s.find_first_not_of(L" \t"), b = s.find_last_not_of(L" \t");
  // Blank input gives an empty string; "  a b " has a = 2 and b = 4, so three characters, "a b",
  // remain.
  return a == std::wstring::npos ? L"" : s.substr(a, b - a + 1);
}

// The folders and the files of `folder`, each sorted without regard to
// case; hidden entries (a leading dot) are left out.
void List(const std::wstring& folder, std::vector<std::wstring>* folders,
          std::vector<std::wstring>* files) {
  std::error_code ec;
  // An error ends the walk without a message: a folder that can't be read shows as empty, or with
  // the entries found so far.
  for (fs::directory_iterator it(PathOf(folder), ec), end; !ec && it != end; it.increment(ec)) {
    std::wstring name = WideOf(it->path().filename());
    if (name.empty() || name[0] == L'.') continue;
    std::error_code ec2;
    // The test follows symbolic links, so a link to a folder is listed as a folder. With files
    // null, everything else is dropped.
    if (it->is_directory(ec2))
      folders->push_back(name);
    else if (files)
      files->push_back(name);
  }
  auto byName = [](const std::wstring& a, const std::wstring& b) {
    int c = wcscasecmp(a.c_str(), b.c_str());
    // Names equal but for case fall back to an exact comparison, so their order doesn't depend on
    // the order of the directory.
    return c != 0 ? c < 0 : a < b;
  };
  std::sort(folders->begin(), folders->end(), byName);
  if (files) std::sort(files->begin(), files->end(), byName);
}

bool Matches(const std::wstring& name, const std::vector<std::string>& patterns) {
  // No patterns means no filter, so every name passes.
  if (patterns.empty()) return true;
  std::string n = winbase::WideToUtf8(name);
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) {
    return fnmatch(p.c_str(), n.c_str(), FNM_CASEFOLD) == 0;
  });
}

// Splits at semicolons, trims the pieces and drops empty ones: "*.bmp; *.*" gives "*.bmp" and "*".
std::vector<std::string> PatternsOf(const std::wstring& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(L';', start);
    if (end == std::wstring::npos) end = list.size();
    std::wstring p = Trim(list.substr(start, end - start));
    if (p == L"*.*") p = L"*";  // every file, also those without a dot
    if (!p.empty()) out.push_back(winbase::WideToUtf8(p));
    start = end + 1;
  }
  return out;
}

CString ListText(const CWnd* list, UINT getText, UINT getLen, int index) {
  int n = int(list->SendMessage(getLen, WPARAM(index)));
  // A negative length is the list's error answer, as for an index out of range.
  if (n < 0) return CString();
  // The length excludes the terminating NUL, hence the extra element.
  std::wstring buf(size_t(n) + 1, L'\0');
  list->SendMessage(getText, WPARAM(index), LPARAM(buf.data()));
  return CString(buf.c_str());
}
}  // namespace

CFileDialog::CFileDialog(BOOL openFileDialog, LPCWSTR defExt, LPCWSTR fileName, DWORD flags,
                         LPCWSTR filter, CWnd* parent)
    : CDialog(0, parent), open_(openFileDialog) {
  if (defExt) defExt_ = defExt;
  if (fileName) wcsncpy(file_, fileName, std::size(file_) - 1);
  // "text|patterns|...||": pairs until an empty text.
  std::wstring f = filter ? filter : L"";
  size_t pos = 0;
  // For "Text|*.txt|All|*.*||" the bars at 4 and 10 give the first pair, those at 14 and 18 the
  // second; at 19 a bar stands where a text should start, which ends the loop.
  while (pos < f.size()) {
    size_t bar = f.find(L'|', pos);
    if (bar == std::wstring::npos || bar == pos) break;
    size_t bar2 = f.find(L'|', bar + 1);
    if (bar2 == std::wstring::npos) bar2 = f.size();
    filters_.emplace_back(f.substr(pos, bar - pos), f.substr(bar + 1, bar2 - bar - 1));
    pos = bar2 + 1;
  }
  // Builds the list form OPENFILENAME uses: each string closed by a NUL, and one more NUL after
  // the last.
  for (const auto& [text, patterns] : filters_) {
    filterBlock_ += text + L'\0';
    filterBlock_ += patterns + L'\0';
  }
  filterBlock_ += L'\0';
  m_ofn.lStructSize = sizeof m_ofn;
  // m_ofn points into this object's own members, so filterBlock_, file_ and defExt_ must keep
  // their place and content while it is in use.
  m_ofn.lpstrFilter = filters_.empty() ? nullptr : filterBlock_.c_str();
  m_ofn.nFilterIndex = 1;
  m_ofn.lpstrFile = file_;
  m_ofn.nMaxFile = DWORD(std::size(file_));
  m_ofn.lpstrDefExt = defExt_.empty() ? nullptr : defExt_.c_str();
  m_ofn.Flags = flags;
}

INT_PTR CFileDialog::DoModal() {
  winui::DialogTemplate t;
  // Kept in a member because the template holds just a pointer, and the title strip and message
  // boxes use it again.
  title_ = m_ofn.lpstrTitle ? m_ofn.lpstrTitle : (open_ ? L"打开" : L"另存为");
  t.caption = title_.c_str();
  t.style = WS_POPUP | WS_BORDER;
  // Rounds up, since MapDialogRect rounds down. With a base of 6, 640 pixels become 427 units and
  // map back to 640; 426 units would give 639.
  t.cx = (kClientW * 4 + winui::kDialogBaseX - 1) / winui::kDialogBaseX;
  t.cy = (kClientH * 8 + winui::kDialogBaseY - 1) / winui::kDialogBaseY;
  const DWORD list = WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY;
  // The rectangles are empty because Layout sets them in pixels later; the order of the items is
  // the tab order.
  t.items = {
      {L"STATIC", L"位置：", 0, 0, 0, 0, 0, kPlaceLabel},
      {L"STATIC", L"", 0, 0, 0, 0, 0, kPathLabel},
      {L"BUTTON", L"上一级", WS_TABSTOP, 0, 0, 0, 0, kUp},
      {L"STATIC", L"文件夹", 0, 0, 0, 0, 0, kFoldersLabel},
      {L"STATIC", L"文件", 0, 0, 0, 0, 0, kFilesLabel},
      {L"LISTBOX", L"", list, 0, 0, 0, 0, kFolders},
      {L"LISTBOX", L"", list, 0, 0, 0, 0, kFiles},
      {L"STATIC", L"文件名：", 0, 0, 0, 0, 0, kNameLabel},
      {L"EDIT", L"", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0, 0, 0, kName},
      {L"STATIC", L"文件类型：", 0, 0, 0, 0, 0, kFilterLabel},
      {L"COMBOBOX", L"", WS_TABSTOP | CBS_DROPDOWNLIST, 0, 0, 0, 0, kFilter},
      {L"BUTTON", open_ ? L"打开" : L"保存", WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 0, IDOK},
      {L"BUTTON", L"取消", WS_TABSTOP, 0, 0, 0, 0, IDCANCEL},
  };
  return DoModalIndirect(t);
}

BOOL CFileDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  // The font is made once and kept for later runs of the same object.
  if (!font_.GetSafeHandle())
    font_.CreateFont(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"微软雅黑");
  for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
    ::SendMessageW(c, WM_SETFONT, WPARAM(HFONT(font_)), FALSE);
  Layout();
  for (const auto& f : filters_) Item(kFilter, CB_ADDSTRING, 0, LPARAM(f.first.c_str()));
  // nFilterIndex counts from 1; 0 or a number past the end selects the first filter.
  int index = int(m_ofn.nFilterIndex) - 1;
  if (index < 0 || size_t(index) >= filters_.size()) index = 0;
  // Must come before Open, which fills the file list by the current selection.
  Item(kFilter, CB_SETCURSEL, WPARAM(index), 0);
  ::EnableWindow(::GetDlgItem(m_hWnd, kFilter), !filters_.empty());

  // The initial folder, else the given name's folder, else Documents.
  std::wstring start = m_ofn.lpstrInitialDir ? m_ofn.lpstrInitialDir : L"";
  std::wstring name = file_;
  // A name supplied by the program may use backslashes as separators, unlike one the user types.
  std::replace(name.begin(), name.end(), L'\\', L'/');
  if (size_t slash = name.rfind(L'/'); slash != std::wstring::npos) {
    // A valid initial folder wins over the folder in the name, but the name still loses its folder
    // part.
    if (start.empty() || !IsFolder(start)) start = slash ? name.substr(0, slash) : L"/";
    name = name.substr(slash + 1);
  }
  if (start.empty() || !IsFolder(start)) {
    // Documents, else the home it would be in, else the root.
    fs::path docs = winbase::GetKnownFolder(winbase::KnownFolder::Documents);
    start = WideOf(docs);
    if (!IsFolder(start)) start = WideOf(docs.parent_path());
    if (!IsFolder(start)) start = L"/";
  }
  std::error_code ec;
  fs::path absolute = fs::absolute(PathOf(start), ec);
  Open(ec ? L"/" : WideOf(absolute.lexically_normal()));
  SetDlgItemText(kName, name.c_str());
  ::SetFocus(::GetDlgItem(m_hWnd, kName));
  return FALSE;  // the focus is set
}

void CFileDialog::Layout() {
  struct Place {
    int id, x, y, w, h;
  };
  const Place places[] = {
      {kPlaceLabel, 16, 18, 52, 22},   {kPathLabel, 70, 18, 442, 22},
      {kUp, 528, 14, 96, 28},          {kFoldersLabel, 16, 52, 200, 22},
      {kFilesLabel, 232, 52, 392, 22}, {kFolders, 16, 76, 200, 254},
      {kFiles, 232, 76, 392, 254},     {kNameLabel, 16, 346, 86, 22},
      {kName, 104, 342, 520, 28},      {kFilterLabel, 16, 382, 86, 22},
      {kFilter, 104, 378, 520, 28},    {IDOK, 424, 416, 96, 30},
      {IDCANCEL, 528, 416, 96, 30},
  };
  for (const Place& p : places)
    if (CWnd* c = GetDlgItem(p.id)) c->MoveWindow(p.x, kTitleH + p.y, p.w, p.h, FALSE);
}

// Makes `folder` the current one. Its trailing slash goes, except for the root, so comparing with
// "/" is enough to tell when there is no way up.
void CFileDialog::Open(const std::wstring& folder) {
  folder_ =
      folder.size() > 1 && folder.back() == L'/' ? folder.substr(0, folder.size() - 1) : folder;
  std::vector<std::wstring> folders;
  List(folder_, &folders, nullptr);
  Item(kFolders, LB_RESETCONTENT, 0, 0);
  for (const auto& f : folders) Item(kFolders, LB_ADDSTRING, 0, LPARAM(f.c_str()));
  ::EnableWindow(::GetDlgItem(m_hWnd, kUp), folder_ != L"/");
  // A long path keeps its end, where the folder's own name is.
  CWnd* label = GetDlgItem(kPathLabel);
  std::wstring shown = folder_;
  if (label) {
    CRect r;
    label->GetClientRect(&r);
    CClientDC dc(label);
    // Measures with the font the label draws with; the device context starts out with another.
    CFont* old = dc.SelectObject(&font_);
    // Characters go from the front one at a time until the rest fits: "/home/u" is tried next as
    // "…home/u".
    size_t cut = 0;
    while (cut < folder_.size() && dc.GetTextExtent(shown.c_str()).cx > r.Width())
      shown = L"…" + folder_.substr(++cut);
    dc.SelectObject(old);
    label->SetWindowText(shown.c_str());
  }
  FillFiles();
}

void CFileDialog::FillFiles() {
  std::vector<std::wstring> folders, files;
  List(folder_, &folders, &files);
  int sel = int(Item(kFilter, CB_GETCURSEL, 0, 0));
  std::vector<std::string> patterns;
  if (sel >= 0 && size_t(sel) < filters_.size()) {
    patterns = PatternsOf(filters_[size_t(sel)].second);
    // Written back so that the caller can read which filter was in use when the dialog closed.
    m_ofn.nFilterIndex = DWORD(sel + 1);
  }
  Item(kFiles, LB_RESETCONTENT, 0, 0);
  for (const auto& f : files)
    if (Matches(f, patterns)) Item(kFiles, LB_ADDSTRING, 0, LPARAM(f.c_str()));
}

// What the user types or picks is a native path: a backslash is a character
// of a file name here, never a separator (taken as one, "q\..\x.pdf" would
// name a file beside the folder shown rather than the file of that name).
std::wstring CFileDialog::Resolve(const std::wstring& typed) const {
  fs::path p = PathOf(Trim(typed));
  // Relative input starts at the folder shown: in "/home/u", "../x.txt" becomes "/home/x.txt". The
  // normalising works on the text alone and doesn't need the file to exist.
  if (!p.is_absolute()) p = PathOf(folder_) / p;
  return WideOf(p.lexically_normal());
}

// Returns true only when the dialog has been ended. Expects an absolute path from Resolve, and
// takes it by value because an extension may be added.
bool CFileDialog::Accept(std::wstring path) {
  if (IsFolder(path)) {
    Open(path);
    SetDlgItemText(kName, L"");
    return false;
  }
  size_t slash = path.rfind(L'/');
  // A file directly in the root has its slash at 0, where the substring would be empty, so the
  // parent is given as "/".
  std::wstring parent = slash == 0 ? L"/" : path.substr(0, slash);
  std::wstring name = path.substr(slash + 1);
  if (name.empty() || !IsFolder(parent)) {
    MessageBox((L"路径不存在：" + parent).c_str(), title_.c_str(), MB_OK | MB_ICONWARNING);
    return false;
  }
  if (!defExt_.empty() && name.find(L'.') == std::wstring::npos) {
    std::wstring withExt = path + L"." + defExt_;
    // Saving adds the default extension to any name without a dot; opening does so only if the
    // bare name is missing and the longer one exists. This precedes the checks below so that they
    // test the final path.
    if (!open_ || (!Exists(path) && Exists(withExt))) path = withExt, name += L"." + defExt_;
  }
  if (open_ && (m_ofn.Flags & OFN_FILEMUSTEXIST) && !Exists(path)) {
    MessageBox((L"找不到文件：" + name).c_str(), title_.c_str(), MB_OK | MB_ICONWARNING);
    return false;
  }
  if (!open_ && (m_ofn.Flags & OFN_OVERWRITEPROMPT) && Exists(path) &&
      MessageBox((name + L" 已存在。\n要替换它吗？").c_str(), title_.c_str(),
                 MB_YESNO | MB_ICONWARNING) != IDYES)
    return false;
  // The limit counts the terminating NUL, so the longest path accepted has nMaxFile - 1
  // characters.
  if (path.size() + 1 > m_ofn.nMaxFile || !m_ofn.lpstrFile) {
    MessageBox(L"路径太长。", title_.c_str(), MB_OK | MB_ICONWARNING);
    return false;
  }
  std::copy(path.begin(), path.end(), m_ofn.lpstrFile);
  m_ofn.lpstrFile[path.size()] = L'\0';
  size_t offset = path.rfind(L'/') + 1;
  size_t dot = path.rfind(L'.');
  // For "/d/a.txt" the name starts at 3 and the extension at 5. In "/a.b/c" the last dot lies
  // before the name, so the extension offset is 6, the end of the string. Both are capped to fit a
  // WORD.
  m_ofn.nFileOffset = WORD(std::min<size_t>(offset, 0xFFFF));
  m_ofn.nFileExtension = WORD(
      std::min<size_t>(dot != std::wstring::npos && dot > offset ? dot + 1 : path.size(), 0xFFFF));
  EndDialog(IDOK);
  return true;
}

// Replaces the base version: nothing closes here unless Accept agrees, and entering a folder keeps
// the dialog open.
void CFileDialog::OnOK() {
  CString typed;
  GetDlgItemText(kName, typed);
  if (!Trim(std::wstring(typed)).empty()) {
    Accept(Resolve(std::wstring(typed)));
    return;
  }
  // Nothing typed: Enter on a folder opens it.
  CWnd* folders = GetDlgItem(kFolders);
  int sel = int(folders->SendMessage(LB_GETCURSEL));
  if (::GetFocus() == folders->m_hWnd && sel >= 0)
    Open(Resolve(std::wstring(ListText(folders, LB_GETTEXT, LB_GETTEXTLEN, sel))));
  else
    MessageBeep(0);
}

BOOL CFileDialog::OnCommand(WPARAM wp, LPARAM lp) {
  int id = LOWORD(wp), code = HIWORD(wp);
  if (id == kUp && code == BN_CLICKED) {
    fs::path up = PathOf(folder_).parent_path();
    // The parent of "/" is "/" again, so going up stops at the root.
    Open(up.empty() ? L"/" : WideOf(up));
    return TRUE;
  }
  if (id == kFolders && code == LBN_DBLCLK) {
    CWnd* folders = GetDlgItem(kFolders);
    int sel = int(folders->SendMessage(LB_GETCURSEL));
    if (sel >= 0) Open(Resolve(std::wstring(ListText(folders, LB_GETTEXT, LB_GETTEXTLEN, sel))));
    return TRUE;
  }
  // One click copies the name to the edit field; a double click also accepts it, as if typed and
  // confirmed.
  if (id == kFiles && (code == LBN_SELCHANGE || code == LBN_DBLCLK)) {
    CWnd* files = GetDlgItem(kFiles);
    int sel = int(files->SendMessage(LB_GETCURSEL));
    if (sel < 0) return TRUE;
    CString name = ListText(files, LB_GETTEXT, LB_GETTEXTLEN, sel);
    SetDlgItemText(kName, name);
    if (code == LBN_DBLCLK) Accept(Resolve(std::wstring(name)));
    return TRUE;
  }
  if (id == kFilter && code == CBN_SELCHANGE) {
    FillFiles();
    return TRUE;
  }
  // The OK and Cancel buttons are handled by the base, which calls the OnOK above.
  return CDialog::OnCommand(wp, lp);
}

LRESULT CFileDialog::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCHITTEST: {
      LRESULT hit = CDialog::DefWindowProc(msg, wp, lp);
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      ::ScreenToClient(m_hWnd, &pt);
      // Reporting the strip as a caption makes the system move the window when it is dragged;
      // borders keep their own result.
      return hit == HTCLIENT && pt.y < kTitleH ? HTCAPTION : hit;
    }
    case WM_PAINT: {
      CPaintDC dc(this);
      CRect r;
      GetClientRect(&r);
      CRect strip(0, 0, r.right, kTitleH);
      dc.FillSolidRect(&strip, kTitleBack);
      dc.FillSolidRect(0, kTitleH - 1, r.right, 1, kTitleLine);
      CFont* old = dc.SelectObject(&font_);
      dc.SetBkMode(TRANSPARENT);
      dc.SetTextColor(RGB(32, 32, 32));
      // The same 16 pixel margin as the controls in Layout.
      strip.left += 16;
      dc.DrawText(title_.c_str(), -1, &strip, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      dc.SelectObject(old);
      return 0;
    }
  }
  return CDialog::DefWindowProc(msg, wp, lp);
}

CString CFileDialog::GetPathName() const {
  return CString(m_ofn.lpstrFile ? m_ofn.lpstrFile : L"");
}

CString CFileDialog::GetFileName() const {
  std::wstring p = m_ofn.lpstrFile ? m_ofn.lpstrFile : L"";
  size_t slash = p.rfind(L'/');
  return CString(slash == std::wstring::npos ? p.c_str() : p.c_str() + slash + 1);
}

// Takes what follows the last dot: "a.tar.gz" gives "gz" here and "a.tar" from GetFileTitle.
CString CFileDialog::GetFileExt() const {
  std::wstring name(GetFileName());
  size_t dot = name.rfind(L'.');
  return CString(dot == std::wstring::npos ? L"" : name.c_str() + dot + 1);
}

CString CFileDialog::GetFileTitle() const {
  std::wstring name(GetFileName());
  size_t dot = name.rfind(L'.');
  // Without a dot, npos as the length keeps the whole name.
  return CString(name.substr(0, dot).c_str());
}

CString CFileDialog::GetFolderPath() const {
  std::wstring p = m_ofn.lpstrFile ? m_ofn.lpstrFile : L"";
  size_t slash = p.rfind(L'/');
  // A bare name without a slash answers with the folder shown; a file in the root answers "/".
  return CString(slash == std::wstring::npos ? folder_.c_str()
                                             : p.substr(0, slash ? slash : 1).c_str());
}

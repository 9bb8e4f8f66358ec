// Dialogs: built from registered templates or from the classic binary
// template in memory, run modally in a nested loop or modeless.
#include <algorithm>
#include <cstring>
#include <vector>

#include "afxwin.h"
#include "controls/controls_internal.h"

// Turns a dialog template into a window with child controls and runs it modeless or in a nested
// modal loop. Registered templates, ready-made ones and parsed binary ones all end in CreateFrom,
// which builds the window hidden, adds the items, sends WM_INITDIALOG and shows the result if
// asked. EndDialog records its outcome in result_ and ended_, which the modal code reads even when
// the dialog ended before its loop began. The DDX functions move values between controls and
// members, in the direction m_bSaveAndValidate gives.
IMPLEMENT_DYNAMIC(CDialog, CWnd)

namespace {

constexpr DWORD kDsSetFont = 0x40L;
constexpr DWORD kDsCenter = 0x0800L;

// The classic in-memory template: a header of DWORD style, DWORD ex style,
// WORD item count, four shorts; then menu, class and title (each 0, 0xFFFF
// and an ordinal, or a NUL-terminated UTF-16 string); the font when
// DS_SETFONT; then DWORD-aligned items. Read with a bound on every count,
// since nothing tells its length.
class TemplateReader {
 public:
  explicit TemplateReader(const uint8_t* p) : base_(p), p_(p) {}
  bool ok() const { return ok_; }
  uint16_t Word() {
    // Once a read has failed, each later one yields 0, so callers can read on and test ok() at the
    // end.
    if (!Room(2)) return 0;
    uint16_t v;
    std::memcpy(&v, p_, 2);
    p_ += 2;
    return v;
  }
  // The low word comes first; two separate declarators keep the reads in that order.
  uint32_t Dword() {
    uint32_t lo = Word(), hi = Word();
    return lo | (hi << 16);
  }
  // A string or an ordinal; an ordinal comes back as "#<n>" with *ordinal set.
  std::wstring SzOrOrd(int* ordinal = nullptr) {
    uint16_t first = Word();
    if (first == 0) return L"";
    if (first == 0xFFFF) {
      uint16_t n = Word();
      if (ordinal) *ordinal = n;
      return L"#" + std::to_wstring(n);
    }
    std::wstring s(1, wchar_t(first));
    for (uint16_t c; ok_ && (c = Word()) != 0;) s += wchar_t(c);
    return s;
  }
  void AlignDword() {
    size_t off = size_t(p_ - base_);
    // Alignment counts from the start of the template, not from the memory address: offset 18
    // moves on by 2, offset 20 stays.
    p_ += (4 - off % 4) % 4;
  }
  void Skip(size_t n) {
    if (Room(n)) p_ += n;
  }

 private:
  // 64 KiB is the most a classic template can hold.
  bool Room(size_t n) {
    // ok_ is sticky: it goes false on the first read past the limit and nothing sets it back.
    if (size_t(p_ - base_) + n > 0x10000) ok_ = false;
    return ok_;
  }
  const uint8_t* base_;
  const uint8_t* p_;
  bool ok_ = true;
};

const wchar_t* ClassOfOrdinal(int ord) {
  switch (ord) {
    case 0x80:
      return L"BUTTON";
    case 0x81:
      return L"EDIT";
    case 0x82:
      return L"STATIC";
    case 0x83:
      return L"LISTBOX";
    case 0x84:
      return L"SCROLLBAR";
    case 0x85:
      return L"COMBOBOX";
  }
  return nullptr;
}

// The strings land in one vector: caption at 0, then class and text of item i at 1 + 2i and 2 +
// 2i. The template keeps bare pointers into it, so the vector must outlive the template and stay
// unchanged.
bool ParseTemplate(const void* mem, winui::DialogTemplate* out,
                   std::vector<std::wstring>* strings) {
  TemplateReader r(static_cast<const uint8_t*>(mem));
  out->style = r.Dword();
  out->exStyle = r.Dword();
  uint16_t count = r.Word();
  out->x = int16_t(r.Word());
  out->y = int16_t(r.Word());
  out->cx = int16_t(r.Word());
  out->cy = int16_t(r.Word());
  r.SzOrOrd();  // menu: dialogs of this program have none
  r.SzOrOrd();  // class: always the dialog class here
  strings->reserve(1 + 2 * size_t(count));
  strings->push_back(r.SzOrOrd());
  // The font is read just to move past it; CreateFrom gives the controls the stock GUI font.
  if (out->style & kDsSetFont) {
    r.Word();
    r.SzOrOrd();
  }
  for (int i = 0; i < count && r.ok(); ++i) {
    r.AlignDword();
    winui::DialogItem item{};
    item.style = r.Dword();
    item.exStyle = r.Dword();
    item.x = int16_t(r.Word());
    item.y = int16_t(r.Word());
    item.cx = int16_t(r.Word());
    item.cy = int16_t(r.Word());
    item.id = r.Word();
    int ord = 0;
    std::wstring cls = r.SzOrOrd(&ord);
    // A predefined class comes as an ordinal, and one outside the table becomes a STATIC; a class
    // given by name passes through.
    strings->push_back(ord ? std::wstring(ClassOfOrdinal(ord) ? ClassOfOrdinal(ord) : L"STATIC")
                           : cls);
    strings->push_back(r.SzOrOrd());
    r.Skip(r.Word());  // creation data
    out->items.push_back(item);
  }
  // Pointers are taken after the last push_back, when the strings can no longer move.
  if (!r.ok()) return false;
  out->caption = (*strings)[0].c_str();
  for (size_t i = 0; i < out->items.size(); ++i) {
    out->items[i].cls = (*strings)[1 + 2 * i].c_str();
    out->items[i].text = (*strings)[2 + 2 * i].c_str();
  }
  return true;
}

}  // namespace

void CDialog::MapDialogRect(LPRECT r) {
  if (!r) return;
  // Multiplying before dividing keeps the fraction until the end: 4 horizontal or 8 vertical units
  // make exactly one base unit in pixels.
  r->left = r->left * winui::kDialogBaseX / 4;
  r->right = r->right * winui::kDialogBaseX / 4;
  r->top = r->top * winui::kDialogBaseY / 8;
  r->bottom = r->bottom * winui::kDialogBaseY / 8;
}

BOOL CDialog::CreateFrom(const winui::DialogTemplate& t, CWnd* parent, bool visibleNow) {
  // One object holds one window at a time; a second creation is refused.
  if (m_hWnd) return FALSE;
  ended_ = false;
  // The window stays hidden while its controls are made and initialised; the template's own
  // WS_VISIBLE is honoured at the end.
  DWORD style = t.style & ~WS_VISIBLE;
  if (!(style & WS_CHILD)) style |= WS_POPUP;
  CRect r(t.x, t.y, t.x + t.cx, t.y + t.cy);
  MapDialogRect(&r);
  HWND ph = parent ? parent->m_hWnd : nullptr;
  if (!(style & WS_CHILD)) {
    // A pop-up dialog's position is relative to its owner's client area;
    // the frame is added around the template's client size.
    AdjustWindowRectEx(&r, style, FALSE, t.exStyle);
    POINT o{0, 0};
    if (ph) ::ClientToScreen(ph, &o);
    r.OffsetRect(o.x, o.y);
  }
  if (!CreateEx(t.exStyle, L"#32770", t.caption, style, r, parent, 0)) return FALSE;
  HFONT font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  for (const winui::DialogItem& it : t.items) {
    CRect ir(it.x, it.y, it.x + it.cx, it.y + it.cy);
    MapDialogRect(&ir);
    HWND c =
        CreateWindowExW(it.exStyle, it.cls, it.text ? it.text : L"",
                        it.style | WS_CHILD | (it.hidden ? 0 : WS_VISIBLE), ir.left, ir.top,
                        ir.Width(), ir.Height(), m_hWnd, reinterpret_cast<HMENU>(intptr_t(it.id)),
                        AfxGetInstanceHandle(), nullptr);
    if (c) ::SendMessageW(c, WM_SETFONT, WPARAM(font), FALSE);
  }
  // A pop-up placed at 0, 0 counts as having no position of its own and is centred, as with
  // DS_CENTER.
  if (!(style & WS_CHILD) && ((t.style & kDsCenter) || (t.x == 0 && t.y == 0))) CenterWindow();
  HWND first = ::GetNextDlgTabItem(m_hWnd, nullptr, FALSE);
  // A nonzero answer from OnInitDialog asks for the focus to go to the first tab stop; zero means
  // the handler has set it. A dialog ended during initialisation gets neither focus nor display.
  if (SendMessage(WM_INITDIALOG, WPARAM(first), 0) && first && !ended_) ::SetFocus(first);
  if (!m_hWnd) return FALSE;  // destroyed while initialising
  if ((visibleNow || (t.style & WS_VISIBLE)) && !ended_) ShowWindow(SW_SHOW);
  return TRUE;
}

BOOL CDialog::Create(UINT id, CWnd* parent) {
  const winui::DialogTemplate* t = winui::FindDialogTemplate(id);
  if (!t) return FALSE;
  m_nIDHelp = id;
  return CreateFrom(*t, parent ? parent : parent_, false);
}

BOOL CDialog::CreateIndirect(const winui::DialogTemplate& t, CWnd* parent) {
  return CreateFrom(t, parent ? parent : parent_, false);
}

BOOL CDialog::CreateIndirect(const void* mem, CWnd* parent) {
  if (!mem) return FALSE;
  winui::DialogTemplate t;
  std::vector<std::wstring> strings;
  // The strings vector is local, which is enough because the window is built before this call
  // returns.
  if (!ParseTemplate(mem, &t, &strings)) return FALSE;
  return CreateFrom(t, parent ? parent : parent_, false);
}

INT_PTR CDialog::DoModal() {
  // The template id is the one held in m_nIDHelp; an unknown id gives -1, the same value as a
  // failed creation.
  const winui::DialogTemplate* t = winui::FindDialogTemplate(m_nIDHelp);
  return t ? DoModalIndirect(*t) : -1;
}

INT_PTR CDialog::DoModalIndirect(const winui::DialogTemplate& t) {
  if (m_hWnd) return -1;
  CWnd* owner = parent_ ? parent_ : AfxGetMainWnd();
  HWND oh = owner ? owner->m_hWnd : nullptr;
  if (oh) oh = ::GetAncestor(oh, GA_ROOT);
  // Noted before disabling, so that an owner already disabled, say by an outer modal dialog, is
  // not enabled when this one closes.
  bool reenable = oh && ::IsWindowEnabled(oh);
  // Works on a copy, since the caller's template is const and a modal dialog must be a pop-up, not
  // a child.
  winui::DialogTemplate popup = t;
  popup.style &= ~WS_CHILD;
  if (!CreateFrom(popup, owner, false)) return -1;
  if (reenable) ::EnableWindow(oh, FALSE);
  INT_PTR result;
  // OnInitDialog may already have called EndDialog; the loop is then skipped and the stored result
  // returned.
  if (ended_) {
    result = result_;
  } else {
    if (!::GetPropW(m_hWnd, winui::kPlacedHiddenProp)) ShowWindow(SW_SHOW);
    result = winui::RunModalLoop(m_hWnd);
    // A result given through EndDialog takes precedence over what the loop returned.
    if (ended_) result = result_;
  }
  // The owner is enabled before the dialog is destroyed; a disabled owner could not take the
  // activation, which would pass to some other window.
  if (reenable) ::EnableWindow(oh, TRUE);
  if (m_hWnd) DestroyWindow();
  if (oh && ::IsWindow(oh)) ::SetActiveWindow(oh);
  return result;
}

void CDialog::EndDialog(int result) {
  // Both fields are set before the system call, so the result is there even if no modal loop is
  // running yet.
  result_ = result;
  ended_ = true;
  ::EndDialog(m_hWnd, result);
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // Copies the controls into the members first and closes only if that succeeds; Cancel skips the
  // copy.
  if (UpdateData(TRUE)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::UpdateData(BOOL save) {
  CDataExchange dx(this, save);
  DoDataExchange(&dx);
  return TRUE;
}

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  // Enter, Escape and Tab belong to the dialog, whichever control has focus.
  if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && m_hWnd)
    return ::IsDialogMessageW(m_hWnd, msg);
  return FALSE;
}

BOOL CDialog::OnCommand(WPARAM wp, LPARAM lp) {
  // Handlers reached through the base class come first, so one that takes IDOK or IDCANCEL keeps
  // OnOK or OnCancel from running.
  if (CWnd::OnCommand(wp, lp)) return TRUE;
  if (HIWORD(wp) != BN_CLICKED) return FALSE;
  switch (LOWORD(wp)) {
    case IDOK:
      OnOK();
      return TRUE;
    case IDCANCEL:
      OnCancel();
      return TRUE;
  }
  return FALSE;
}

LRESULT CDialog::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      return OnInitDialog();
    case WM_CLOSE:
      // Closing the window takes the same route as the Cancel button, through OnCommand to
      // OnCancel, so an override of OnCancel sees both.
      SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return 0;
    case WM_ERASEBKGND: {
      RECT r;
      ::GetClipBox(reinterpret_cast<HDC>(wp), &r);
      ::FillRect(reinterpret_cast<HDC>(wp), &r, ::GetSysColorBrush(COLOR_BTNFACE));
      return TRUE;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
      ::SetBkColor(reinterpret_cast<HDC>(wp), ::GetSysColor(COLOR_BTNFACE));
      // The returned brush paints the control's background, so labels and buttons blend with the
      // colour used in WM_ERASEBKGND.
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
  }
  return CWnd::DefWindowProc(msg, wp, lp);
}

void CDialog::GotoDlgCtrl(CWnd* ctl) {
  if (ctl) ::SetFocus(ctl->m_hWnd);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& ctl) {
  // Attaches on the first exchange; later ones find the window handle set and do nothing,
  // whichever the direction.
  if (ctl.m_hWnd || !dx || !dx->m_pDlgWnd) return;
  ctl.SubclassDlgItem(UINT(id), dx->m_pDlgWnd);
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  if (!dx || !dx->m_pDlgWnd) return;
  if (dx->m_bSaveAndValidate)
    dx->m_pDlgWnd->GetDlgItemText(id, value);
  else
    dx->m_pDlgWnd->SetDlgItemText(id, value);
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
  if (!dx || !dx->m_pDlgWnd) return;
  if (dx->m_bSaveAndValidate) {
    CString s;
    dx->m_pDlgWnd->GetDlgItemText(id, s);
    // Reads the leading number: "12abc" gives 12, and empty or non-numeric text gives 0.
    value = int(wcstol(s, nullptr, 10));
  } else {
    dx->m_pDlgWnd->SetDlgItemText(id, std::to_wstring(value).c_str());
  }
}

namespace {
// A number a control keeps: read with `get`, written with `set` as wParam.
void ExchangeNumber(CDataExchange* dx, int id, UINT get, UINT set, int& value) {
  if (!dx || !dx->m_pDlgWnd) return;
  HWND c = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
  // A missing control leaves the value as it was.
  if (!c) return;
  if (dx->m_bSaveAndValidate)
    value = int(::SendMessageW(c, get, 0, 0));
  else
    ::SendMessageW(c, set, WPARAM(value), 0);
}
}  // namespace

void DDX_Check(CDataExchange* dx, int id, int& value) {
  ExchangeNumber(dx, id, BM_GETCHECK, BM_SETCHECK, value);
}

void DDX_Radio(CDataExchange* dx, int id, int& value) {
  if (!dx || !dx->m_pDlgWnd) return;
  HWND first = ::GetDlgItem(dx->m_pDlgWnd->m_hWnd, id);
  if (!first) return;
  std::vector<HWND> group = winui::controls::GroupOf(first);
  // The group as it goes from `id` on: buttons before it are another's.
  group.erase(group.begin(), std::find(group.begin(), group.end(), first));
  // Other controls in the group are dropped so they don't count: radio, check box, radio gives the
  // second radio index 1.
  std::erase_if(group, [](HWND c) {
    UINT t = UINT(::GetWindowLongW(c, GWL_STYLE)) & BS_TYPEMASK;
    return t != BS_RADIOBUTTON && t != BS_AUTORADIOBUTTON;
  });
  // Stays -1 when no button is checked; loading -1 in turn clears the whole group, as no index
  // equals it.
  if (dx->m_bSaveAndValidate) value = -1;
  for (size_t i = 0; i < group.size(); ++i) {
    if (dx->m_bSaveAndValidate) {
      if (::SendMessageW(group[i], BM_GETCHECK, 0, 0) == BST_CHECKED) return void(value = int(i));
    } else {
      ::SendMessageW(group[i], BM_SETCHECK, int(i) == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
}

void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
  // With nothing selected the index is -1 (CB_ERR), and writing -1 back clears the selection.
  ExchangeNumber(dx, id, CB_GETCURSEL, CB_SETCURSEL, index);
}

/*
 * Builds a modal dialog at run time from a camera's list of controls and writes each change to the
 * camera as the user makes it. The list is read once; a row's index in it gives the window ids of
 * its field and value label, and messages from a field are mapped back to that index. Changes from
 * sliders, check boxes and lists meet in Apply, which updates the stored value only when the
 * camera accepts it. Cancel relies on those stored values to know what to put back.
 */
#include "camera_settings_dialog.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "afxcmn.h"
#include "afxwin.h"
#include "winbase/codepage.h"
#include "winui/resources.h"

namespace vorlatic {
namespace {

// Layout in pixels.
constexpr int kMargin = 16;
// Fields are 24 pixels high, so rows stand 10 pixels apart.
constexpr int kRow = 34;
constexpr int kLabelWidth = 150;
constexpr int kFieldX = kMargin + kLabelWidth + 8;
constexpr int kSliderWidth = 200;
constexpr int kValueWidth = 48;
// The field starts at 16 + 150 + 8 = 174; adding 200 + 8 + 48 + 16 gives a client width of 446.
constexpr int kClientWidth = kFieldX + kSliderWidth + 8 + kValueWidth + kMargin;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 28;
// Row i uses ids 1000 + i and 2000 + i. At most 32 rows reach 1031 and 2031, so the two ranges
// stay apart and clear of IDOK and IDCANCEL.
constexpr UINT kFirstFieldId = 1000;
constexpr UINT kFirstValueId = 2000;

class CameraSettingsDialog : public CDialog {
 public:
  CameraSettingsDialog(CameraControls& controls, std::vector<CameraControl> list, CWnd* parent)
      : CDialog(0, parent), controls_(controls), list_(std::move(list)) {
    // Reads the member, since the parameter has been moved from by now.
    for (const CameraControl& c : list_) original_.push_back(c.value);
  }
  ~CameraSettingsDialog() override {
    if (font_) ::DeleteObject(font_);
  }

  INT_PTR Run() {
    winui::DialogTemplate t;
    // Kept in a member so that the pointer taken from it stays valid through the modal loop.
    caption_ = winbase::Utf8ToWide(controls_.Name()) + L" 属性";
    t.caption = caption_.c_str();
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    return DoModalIndirect(t);
  }

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    LOGFONTW lf{};
    lf.lfHeight = -12;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    wcscpy(lf.lfFaceName, L"微软雅黑");
    // Must exist before the rows and buttons, because Child hands it to each window as it is
    // created.
    font_ = ::CreateFontIndirectW(&lf);
    int y = kMargin;
    for (size_t i = 0; i < list_.size(); ++i, y += kRow) AddRow(i, y);
    // Four rows end at y = 16 + 4 * 34 = 152, which puts the buttons at 160 and makes the client
    // area 204 high.
    const int buttonsY = y + kMargin / 2;
    const int clientHeight = buttonsY + kButtonHeight + kMargin;
    AddButton(IDOK, L"确定", kClientWidth - kMargin - 2 * kButtonWidth - 10, buttonsY);
    AddButton(IDCANCEL, L"取消", kClientWidth - kMargin - kButtonWidth, buttonsY);
    RECT frame{0, 0, kClientWidth, clientHeight};
    ::AdjustWindowRectEx(&frame, DWORD(GetStyle()), FALSE, DWORD(GetExStyle()));
    const int w = frame.right - frame.left, h = frame.bottom - frame.top;
    // Centred on the window it belongs to, else on the screen.
    RECT around{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    if (parent_ && parent_->GetSafeHwnd()) parent_->GetWindowRect(&around);
    SetWindowPos(nullptr, (around.left + around.right - w) / 2,
                 (around.top + around.bottom - h) / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
  }

  // Compares the last accepted values with the opening ones, so a control left alone, or already
  // moved back, is not written again.
  void OnCancel() override {
    // Back to what the camera had when the dialog opened.
    for (size_t i = 0; i < list_.size(); ++i)
      if (list_[i].value != original_[i]) controls_.Set(list_[i].id, original_[i]);
    CDialog::OnCancel();
  }

  BOOL OnCommand(WPARAM wp, LPARAM lp) override {
    const UINT id = LOWORD(wp), code = HIWORD(wp);
    if (id >= kFirstFieldId && id < kFirstFieldId + list_.size()) {
      const size_t i = id - kFirstFieldId;
      CameraControl& c = list_[i];
      HWND field = ::GetDlgItem(m_hWnd, int(id));
      // An automatic check box has already toggled when BN_CLICKED arrives, so the state read here
      // is the new value.
      if (c.type == CameraControl::Type::Boolean && code == BN_CLICKED) {
        Apply(i, ::SendMessageW(field, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
        return TRUE;
      }
      if (c.type == CameraControl::Type::Menu && code == CBN_SELCHANGE) {
        // The list index is not the value: with entries valued 1 and 3, choosing the second sends
        // 3. CB_GETCURSEL gives -1 when nothing is selected.
        const int at = int(::SendMessageW(field, CB_GETCURSEL, 0, 0));
        if (at >= 0 && size_t(at) < c.menu.size()) Apply(i, c.menu[size_t(at)].first);
        return TRUE;
      }
    }
    return CDialog::OnCommand(wp, lp);
  }

  // Trackbars report through WM_HSCROLL rather than WM_COMMAND, with their window in lp. The
  // position is asked from the slider because wp carries it only for some scroll codes.
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_HSCROLL && lp) {
      const UINT id = UINT(::GetDlgCtrlID(reinterpret_cast<HWND>(lp)));
      if (id >= kFirstFieldId && id < kFirstFieldId + list_.size()) {
        const size_t i = id - kFirstFieldId;
        const int pos = int(::SendMessageW(reinterpret_cast<HWND>(lp), TBM_GETPOS, 0, 0));
        const CameraControl& c = list_[i];
        // The slider moves in whole steps of the control from its minimum.
        const int stepped = c.minimum + (pos - c.minimum) / c.step * c.step;
        // With minimum 10 and step 5, position 23 gives 10 + 13 / 5 * 5 = 20; dragging on to 24
        // gives 20 again and sends nothing.
        if (stepped != c.value) Apply(i, stepped);
        return 0;
      }
    }
    return CDialog::WindowProc(msg, wp, lp);
  }

 private:
  // The label is rewritten from the stored value even after a refusal, so it keeps showing the
  // last value the camera listed or accepted.
  void Apply(size_t i, int value) {
    CameraControl& c = list_[i];
    if (controls_.Set(c.id, value)) c.value = value;
    ShowValue(i);
  }

  void ShowValue(size_t i) {
    if (list_[i].type != CameraControl::Type::Integer) return;
    ::SetWindowTextW(::GetDlgItem(m_hWnd, int(kFirstValueId + i)),
                     std::to_wstring(list_[i].value).c_str());
  }

  HWND Child(const wchar_t* cls, const wchar_t* text, DWORD style, RECT r, UINT id) {
    HWND h =
        ::CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                          r.right - r.left, r.bottom - r.top, m_hWnd,
                          reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
    if (h && font_) ::SendMessageW(h, WM_SETFONT, WPARAM(font_), FALSE);
    return h;
  }

  void AddButton(UINT id, const wchar_t* text, int x, int y) {
    Child(L"BUTTON", text, WS_TABSTOP | (id == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
          RECT{x, y, x + kButtonWidth, y + kButtonHeight}, id);
  }

  void AddRow(size_t i, int y) {
    const CameraControl& c = list_[i];
    const UINT id = kFirstFieldId + UINT(i);
    Child(L"STATIC", winbase::Utf8ToWide(c.name).c_str(), SS_LEFT | SS_CENTERIMAGE,
          RECT{kMargin, y, kMargin + kLabelWidth, y + 24}, 0xFFFF);
    switch (c.type) {
      case CameraControl::Type::Integer: {
        // The range goes in before the position, which the trackbar would otherwise clamp to its
        // default range. A page is a tenth of the range but at least one step: -64 to 64 with step
        // 1 gives 12.
        HWND s = Child(TRACKBAR_CLASSW, L"", WS_TABSTOP | TBS_HORZ,
                       RECT{kFieldX, y, kFieldX + kSliderWidth, y + 24}, id);
        ::SendMessageW(s, TBM_SETRANGEMIN, FALSE, c.minimum);
        ::SendMessageW(s, TBM_SETRANGEMAX, FALSE, c.maximum);
        ::SendMessageW(s, TBM_SETPAGESIZE, 0, std::max(c.step, (c.maximum - c.minimum) / 10));
        ::SendMessageW(s, TBM_SETPOS, TRUE, c.value);
        const int vx = kFieldX + kSliderWidth + 8;
        Child(L"STATIC", L"", SS_RIGHT | SS_CENTERIMAGE, RECT{vx, y, vx + kValueWidth, y + 24},
              kFirstValueId + UINT(i));
        // Needs the label above to exist, since ShowValue finds it by id.
        ShowValue(i);
        break;
      }
      case CameraControl::Type::Boolean: {
        HWND b = Child(L"BUTTON", L"", WS_TABSTOP | BS_AUTOCHECKBOX,
                       RECT{kFieldX, y, kFieldX + 24, y + 24}, id);
        ::SendMessageW(b, BM_SETCHECK, c.value ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
      }
      case CameraControl::Type::Menu: {
        HWND b = Child(L"COMBOBOX", L"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
                       RECT{kFieldX, y, kFieldX + kSliderWidth + 8 + kValueWidth, y + 24}, id);
        // Entries go into an unsorted list in menu order, so both indexes agree, as OnCommand
        // expects. A current value that matches no entry leaves nothing selected.
        for (size_t m = 0; m < c.menu.size(); ++m) {
          ::SendMessageW(b, CB_ADDSTRING, 0, LPARAM(winbase::Utf8ToWide(c.menu[m].second).c_str()));
          if (c.menu[m].first == c.value) ::SendMessageW(b, CB_SETCURSEL, WPARAM(m), 0);
        }
        break;
      }
    }
  }

  CameraControls& controls_;
  std::vector<CameraControl> list_;
  // Opening values, index for index with list_.
  std::vector<int> original_;
  std::wstring caption_;
  HFONT font_ = nullptr;
};

}  // namespace

// A camera without controls gives -1 before any window is made. The dialog keeps a reference to
// `controls`, which must live until this returns.
int RunCameraSettingsDialog(CameraControls& controls, HWND parent) {
  std::vector<CameraControl> list = controls.List();
  if (list.empty()) return -1;
  if (list.size() > kMaxCameraControls) list.resize(kMaxCameraControls);
  CameraSettingsDialog dialog(controls, std::move(list),
                              parent ? CWnd::FromHandle(parent) : nullptr);
  return int(dialog.Run());
}

}  // namespace vorlatic

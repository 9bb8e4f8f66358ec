/*
 * Keeps a mutex-guarded list of call texts, filled only while keeping is switched on, and paints
 * panes and dialogs by filling their whole client area with one colour.
 */
#include "StandIn.h"

#include <mutex>

#include "MainFrame.h"

namespace standin {
namespace {
std::mutex g_mutex;
bool g_keep = false;
// Callers hold g_mutex while they use the list. It is never freed, so it outlives static
// destruction.
std::vector<std::string>& Log() {
  static auto* log = new std::vector<std::string>();
  return *log;
}
}  // namespace

void KeepCalls(bool keep) {
  std::lock_guard<std::mutex> lk(g_mutex);
  g_keep = keep;
  if (!keep) Log().clear();
}

void Record(const std::string& call) {
  std::lock_guard<std::mutex> lk(g_mutex);
  if (g_keep) Log().push_back(call);
}

std::vector<std::string> Calls() {
  std::lock_guard<std::mutex> lk(g_mutex);
  return Log();
}

void ClearCalls() {
  std::lock_guard<std::mutex> lk(g_mutex);
  Log().clear();
}

size_t CountCalls(const std::string& prefix) {
  size_t n = 0;
  // Takes no lock here: Calls() locks and returns a copy, and g_mutex is not recursive.
  for (const auto& c : Calls())
    if (c.rfind(prefix, 0) == 0) ++n;
  return n;
}
}  // namespace standin

namespace {
void FillClient(CWnd* wnd, COLORREF colour) {
  // CPaintDC also validates the update region; without it WM_PAINT would keep coming.
  CPaintDC dc(wnd);
  CRect r;
  wnd->GetClientRect(&r);
  dc.FillSolidRect(&r, colour);
}
}  // namespace

BEGIN_MESSAGE_MAP(CFlatColorPane, CWnd)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BOOL CFlatColorPane::CreatePane(CWnd* parent, UINT id, const RECT& rect, DWORD style) {
  return CWnd::CreateEx(0, AfxRegisterWndClass(0), L"", style, rect, parent, id);
}

int CFlatColorPane::OnCreate(LPCREATESTRUCT cs) {
  // The hook runs only once the base has succeeded; -1 stops the window's creation.
  if (CWnd::OnCreate(cs) == -1) return -1;
  OnPaneCreated();
  return 0;
}

void CFlatColorPane::OnPaint() { FillClient(this, colour_); }

BEGIN_MESSAGE_MAP(CFlatColorDialog, CDialog)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CFlatColorDialog::CFlatColorDialog(UINT templateId, int cx, int cy, COLORREF colour, CWnd* parent)
    : CDialog(templateId, parent), colour_(colour) {
  // The first registration of an id stays: a later dialog with another size does not change it.
  if (!winui::FindDialogTemplate(templateId)) {
    winui::DialogTemplate t;
    t.id = templateId;
    t.style = WS_POPUP;
    t.cx = cx;
    t.cy = cy;
    winui::RegisterDialogTemplate(t);
  }
}

void CFlatColorDialog::OnPaint() { FillClient(this, colour_); }

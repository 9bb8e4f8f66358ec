// CDrastelle: the exported functions over the shared instance.
#include "drastelle_api.h"

#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "Drastelle.h"
#include "gdiplus.h"
#include "winbase/verinfo.h"

#define DRAST_TAG "DRASTELLE-SDK: "

namespace drastelle {

CDrastInstance* drastInstance = nullptr;

namespace {

CDrastInstance* g_holder = nullptr;
ULONG_PTR g_gdiplusToken = 0;
bool g_gdiplusStarted = false;
int g_whiteboardId = 0;

// The board window goes with its object; the tool object forgets it.
void FreeBoard(CDrastInstance* inst) {
  if (!inst->board) return;
  inst->board->DestroyWindow();
  delete inst->board;
  inst->board = nullptr;
  inst->function.m_pWnd = nullptr;
}

void DeleteDrastInstance() {
  if (!g_holder) return;
  CDrastInstance* inst = g_holder;
  FreeBoard(inst);
  // Members go in reverse order: the overlay (window, cursors, canvas,
  // strokes), then the tool object.
  delete inst;
  g_holder = nullptr;
  if (g_gdiplusStarted) Gdiplus::GdiplusShutdown(g_gdiplusToken);
  g_gdiplusStarted = false;
  g_gdiplusToken = 0;
}

// Board types 0 and 1. The instance has room for one board: a previous one is
// destroyed and freed first, never left running behind the new one.
int CreateBoardWindow(CDrastInstance* inst, HWND parentWnd, RECT rect) {
  FreeBoard(inst);
  auto* board = new (std::nothrow) CGlassWBUI;
  if (!board) {
    DrastelleDebugLog(DRAST_TAG "InternalCreateWB(), the board window cannot be allocated");
    return 0;
  }
  CWnd* parent = parentWnd ? CWnd::FromHandle(parentWnd) : nullptr;
  if (!board->CreateBoard(parent, &inst->function, rect)) {
    delete board;
    inst->function.m_pWnd = nullptr;
    return 0;
  }
  inst->board = board;
  return 1;
}

int InternalCreateWB(int wbType, HWND parentWnd) {
  DrastelleDebugLog(DRAST_TAG "InternalCreateWB(wbType = %d, parentWnd = %p)", wbType,
                    static_cast<void*>(parentWnd));
  CDrastInstance* inst = drastInstance;
  inst->function.m_boardType = wbType;
  inst->function.InitWorkspace(L"gray");
  // A handle that names no window counts as no parent.
  if (parentWnd && !::IsWindow(parentWnd)) parentWnd = nullptr;
  RECT parentRect{0, 0, 0, 0};
  if (parentWnd) ::GetClientRect(parentWnd, &parentRect);
  int created = 0;
  switch (wbType) {
    case WBTYPE_BOARD:
      created = CreateBoardWindow(inst, parentWnd, parentRect);
      break;
    case WBTYPE_BOARD_FULLSIZE:
      created = CreateBoardWindow(inst, parentWnd, RECT{0, 0, 1920, 1200});
      break;
    case WBTYPE_ANNOTATION:
      created = inst->annot.CreateAnnotWindow() != nullptr;
      break;
    default:
      return 0;
  }
  return created ? ++g_whiteboardId : 0;
}

int InternalSetUseToolsType(int tool, unsigned long colorRGB) {
  CAnnotWindow& annot = drastInstance->annot;
  if (!annot.GetSafeHwnd() || !::IsWindow(annot.GetSafeHwnd())) return -2;
  // Tools 0 to 4 go to the overlay with their mode; 100 (mouse) is never stored.
  static constexpr int kModes[] = {kModeCursor, kModePen, kModeRectangle, kModeDelete, kModeClear};
  if (tool >= WBTOOL_CURSOR && tool <= WBTOOL_CLEAR) {
    annot.SetAnnotTool(kModes[tool], tool);
    return 0;
  }
  if (tool != WBTOOL_COLOR) return -2;
  // COLORREF 0x00BBGGRR to opaque ARGB 0xFFRRGGBB; the top byte is not a colour.
  const uint32_t c = uint32_t(colorRGB);
  annot.m_canvas.m_nCurColor = 0xFF000000u | (c & 0xFFu) << 16 | (c & 0xFF00u) | (c >> 16 & 0xFFu);
  return 0;
}

}  // namespace

CDrastInstance* SharedDrastInstance() {
  if (g_holder) return g_holder;
  // Value-initialised: every field starts zero before the members construct.
  g_holder = new (std::nothrow) CDrastInstance();
  if (!g_holder) {
    DrastelleDebugLog(DRAST_TAG "SharedDrastInstance(), the instance cannot be allocated");
    return nullptr;
  }
  Gdiplus::GdiplusStartupInput input(nullptr, FALSE, FALSE);
  const Gdiplus::Status status = Gdiplus::GdiplusStartup(&g_gdiplusToken, &input, nullptr);
  g_gdiplusStarted = status == Gdiplus::Ok;
  // The library goes on without it: the overlay still opens, its strokes may
  // not draw. A token of a failed start is never handed to the shutdown.
  if (!g_gdiplusStarted)
    DrastelleDebugLog(DRAST_TAG "SharedDrastInstance(), GdiplusStartup failed, status = %d",
                      int(status));
  DrastelleDebugLog(DRAST_TAG "SharedDrastInstance()");
  return g_holder;
}

int LastWhiteboardId() { return g_whiteboardId; }

void GetLibraryFileVersion(char* out, size_t size) {
  if (!out || size == 0) return;
  std::snprintf(out, size, "%s", winbase::LibraryFileVersion("Drastelle.dll").c_str());
}

}  // namespace drastelle

using namespace drastelle;

int CDrastelle::init() {
  char version[260] = {0};
  GetLibraryFileVersion(version, sizeof(version));
  DrastelleDebugLog(DRAST_TAG "init(), Drastelle.dll Version: %s", version);
  drastInstance = SharedDrastInstance();
  // 0 even when the instance could not be made (logged above): every later
  // call then answers -1.
  return 0;
}

int CDrastelle::unInit() {
  if (!drastInstance) {
    DrastelleDebugLog(DRAST_TAG "unInit(), drastInstance is NUll return -1");
    return -1;
  }
  DrastelleDebugLog(DRAST_TAG "DeleteDrastInstance()");
  DeleteDrastInstance();
  drastInstance = nullptr;
  return 0;
}

int CDrastelle::CreateWhiteboard(WhiteboardType wbType, HWND parentWnd) {
  if (!drastInstance) {
    DrastelleDebugLog(DRAST_TAG "CreateWhiteboard(...), drastInstance is NUll return -1");
    return -1;
  }
  return InternalCreateWB(int(wbType), parentWnd);
}

int CDrastelle::CloseWhiteboard(int wbID) {
  if (!drastInstance) {
    DrastelleDebugLog(DRAST_TAG "CloseWhiteboard(...), drastInstance is NUll return -1");
    return -1;
  }
  DrastelleDebugLog(DRAST_TAG "CloseWhiteboard(wbID = %d)", wbID);
  CAnnotWindow& annot = drastInstance->annot;
  // Only the newest id closes the overlay; a board window is never closed here.
  // The result stays 0 either way; what was not closed is said in the log.
  if (wbID != g_whiteboardId) {
    DrastelleDebugLog(DRAST_TAG "InternalCloseWB(wbID = %d) not closed, the last id is %d", wbID,
                      g_whiteboardId);
  } else if (!annot.GetSafeHwnd() || !::IsWindow(annot.GetSafeHwnd())) {
    DrastelleDebugLog(DRAST_TAG "InternalCloseWB(wbID = %d) not closed, no annotation window",
                      wbID);
  } else {
    annot.DestroyWindow();
    DrastelleDebugLog(DRAST_TAG "InternalCloseWB(wbID = %d) ok", wbID);
  }
  return 0;
}

int CDrastelle::SetUseToolsType(WBToolsType nToolsType, unsigned long colorRGB) {
  if (!drastInstance) {
    DrastelleDebugLog(DRAST_TAG "SetUseToolsType(...), drastInstance is NUll return -1");
    return -1;
  }
  DrastelleDebugLog(DRAST_TAG "SetUseToolsType(nToolsType = %d, colorRGB = %p)", int(nToolsType),
                    reinterpret_cast<void*>(uintptr_t(colorRGB)));
  return InternalSetUseToolsType(int(nToolsType), colorRGB);
}

CDrastelle& CDrastelle::operator=(const CDrastelle&) = default;

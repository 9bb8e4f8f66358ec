#include "CanvasStatic.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "DocText.h"
#include "Ostrel.h"
#include "PathFunctions.h"
#include "QNDocViewMgr.h"
#include "RoomGate.h"
#include "winui/controls.h"

namespace {

constexpr char kTag[] = "CCanvasStatic";

bool IsShapeTool(int tool) { return tool >= kMarkPath && tool <= kMarkLine; }

// A cursor file of `folder`: the whiteboard library ships them beside the
// program.
HCURSOR LoadFolderCursor(const std::wstring& folder, const wchar_t* name) {
  return ::LoadCursorFromFileW((folder + name).c_str());
}

// The lines of the text box: split at CR LF, a non-empty rest counted.
std::vector<std::wstring> TextLines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  for (size_t at; (at = text.find(L"\r\n", start)) != std::wstring::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

BEGIN_MESSAGE_MAP(CCanvasStatic, CStatic)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_SHOWWINDOW()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_CAPTURECHANGED()
ON_WM_SETCURSOR()
ON_WM_CTLCOLOR()
ON_CONTROL(EN_UPDATE, kCanvasTextBoxNotifyId, OnTextBoxUpdate)
END_MESSAGE_MAP()

CCanvasStatic::CCanvasStatic()
    : m_docid(new char[MarkItem::kTextSize]()),
      m_whiteBrush(::CreateSolidBrush(RGB(255, 255, 255))) {}

CCanvasStatic::~CCanvasStatic() {
  CloseTextBox();
  ReleaseCursors();
  if (m_hWnd) CStatic::DestroyWindow();
  ::DeleteObject(m_whiteBrush);
  delete[] m_docid;
}

void CCanvasStatic::SetDocId(const char* docid) {
  if (docid) doctext::CopyBounded(m_docid, MarkItem::kTextSize, docid);
  m_marks.SetDocIdAndPage(m_docid, m_page);
}

void CCanvasStatic::SetShown(bool shown) {
  m_shown = shown;
  if (m_hWnd) ShowWindow(shown ? SW_SHOW : SW_HIDE);
}

void CCanvasStatic::SetTool(int tool) {
  m_tool = tool;
  m_marks.SetTool(tool);
}

void CCanvasStatic::SetColors(COLORREF pen, COLORREF text) {
  m_marks.SetPenColor(pen);
  m_textColor = text;
}

void CCanvasStatic::SetSizes(int penWidth, int fontSize) {
  m_marks.SetPenWidth(penWidth);
  m_fontSize = fontSize;
}

void CCanvasStatic::SetColorForTool(COLORREF colour) {
  if (m_tool == kMarkText)
    m_textColor = colour;
  else
    m_marks.SetPenColor(colour);
}

void CCanvasStatic::SetSizeForTool(int size) {
  if (m_tool == kMarkText)
    m_fontSize = size;
  else
    m_marks.SetPenWidth(size);
}

// ---- marks from elsewhere ----

void CCanvasStatic::OpRecvMark(const FlatMap& map, const std::string& sender) {
  const std::string id = doctext::Value(map, "id");
  const std::string sktype = doctext::Value(map, "sktype");
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OpRecvMark markid = %s, sktype = %s",
                 LoggableText(id.c_str()).c_str(), LoggableText(sktype.c_str()).c_str());
  const bool assistant = IsRoomAssistant(sender);
  if (sktype == "3") {
    // The room's assistants delete any mark; anyone else only its own.
    const size_t removed = assistant        ? m_marks.RemoveById(id)
                           : sender.empty() ? 0
                                            : m_marks.RemoveOwnById(id, sender);
    if (!assistant && removed == 0) {
      roomgate::Refuse(sender, "OpRecvMark refused: delete from " + LoggedSender(sender));
      return;
    }
  } else if (sktype == "0") {
    if (!assistant) {
      roomgate::Refuse(sender, "OpRecvMark refused: clear from " + LoggedSender(sender));
      return;
    }
    m_marks.Clear();
  } else if (sktype == "1") {
    if (!m_marks.AddFromJson(map, sender)) return;
  } else {
    return;
  }
  if (m_hWnd) Invalidate(TRUE);
}

void CCanvasStatic::DrawMark(const FlatMap& map) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "DrawMark");
  m_marks.AddFromJson(map);
  if (m_hWnd) Invalidate(TRUE);
}

void CCanvasStatic::DrawMarks(std::vector<std::unique_ptr<MarkItem>> marks) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "DrawMarks count = %d", int(marks.size()));
  for (auto& mark : marks) m_marks.AddReceived(std::move(mark));
  if (m_hWnd) Invalidate(TRUE);
}

void CCanvasStatic::ClearMarks(bool send) {
  m_marks.Clear();
  if (send) m_marks.SendMark(nullptr, kMarkClearPage);
  if (m_hWnd) Invalidate(TRUE);
}

void CCanvasStatic::SendAllMarks() {
  for (const MarkItem* mark : m_marks.GetMarks()) SendMarkDrawInfo(m_docid, m_page, mark, kMarkAdd);
}

// ---- window ----

int CCanvasStatic::OnCreate(LPCREATESTRUCT cs) {
  if (CStatic::OnCreate(cs) == -1) return -1;
  const std::wstring folder =
      m_cursorFolder.empty() ? GetExeDirectory() + L"res/cursor/" : m_cursorFolder;
  m_penCursor = LoadFolderCursor(folder, L"PenCursor.cur");
  m_crossCursor = ::LoadCursorW(nullptr, IDC_CROSS);
  m_eraserCursor = LoadFolderCursor(folder, L"DelCursor.cur");
  return 0;
}

void CCanvasStatic::ReleaseCursors() {
  // The cross is the system's; only the two loaded from files are ours.
  if (m_penCursor) ::DestroyCursor(m_penCursor);
  if (m_eraserCursor) ::DestroyCursor(m_eraserCursor);
  m_penCursor = m_eraserCursor = m_crossCursor = nullptr;
}

BOOL CCanvasStatic::DestroyWindow() {
  ReleaseCursors();
  return CStatic::DestroyWindow();
}

void CCanvasStatic::OnDestroy() {
  CloseTextBox();
  CStatic::OnDestroy();
}

// The page picture decoded no smaller than `size` (the decoder may offer a
// smaller form of a big picture: less to decode and to scale), shared with
// the page's other views. Once the canvas outgrows what was asked for, a
// smaller form is decoded again; a file replaced on disk, its new picture.
// Decoded on a worker: null (or the smaller form) until it is there, and the
// canvas is painted again then.
Gdiplus::Image* CCanvasStatic::PageImage(CSize size) {
  const PictureStamp stamp = StampOfPicture(m_imagePath);
  if (m_image && m_pictureState == PictureState::kReady && m_loadedPath == m_imagePath &&
      m_loadedStamp == stamp) {
    const bool bigEnough =
        (size.cx <= m_decodedFor.cx && size.cy <= m_decodedFor.cy) ||
        (LONG(m_image->GetWidth()) >= size.cx && LONG(m_image->GetHeight()) >= size.cy);
    if (bigEnough) return m_image.get();
  }
  PictureLook look = PagePictures::Get().Picture(m_imagePath, stamp, UINT(std::max<LONG>(0, size.cx)),
                                                 UINT(std::max<LONG>(0, size.cy)), m_hWnd);
  if (look.image != m_image) m_scaled.clear();
  m_image = std::move(look.image);
  m_pictureState = look.state;
  // A picture that is not there yet is asked for again at the next paint.
  m_loadedPath = m_image ? m_imagePath : std::wstring();
  m_loadedStamp = stamp;
  m_decodedFor = size;
  return m_image.get();
}

void CCanvasStatic::SetFetch(Fetch fetch) {
  if (m_fetch == fetch) return;
  m_fetch = fetch;
  if (m_hWnd) Invalidate(FALSE);
}

void CCanvasStatic::DrawPlaceholder(CDC& dc, const CRect& client) {
  const wchar_t* text = L"页面加载中…";
  COLORREF colour = RGB(120, 126, 134);
  if (m_pictureState == PictureState::kRefused) {
    text = L"该页图片过大或已损坏，无法显示";
    colour = RGB(200, 60, 50);
  } else if (m_pictureState == PictureState::kNoFile && m_fetch == Fetch::kFailed) {
    text = L"该页加载失败，点击重试";
    colour = RGB(200, 60, 50);
  }
  dc.FillSolidRect(&client, RGB(255, 255, 255));
  const HDC hdc = dc.GetSafeHdc();
  CFont font;
  font.CreateFont(18, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"微软雅黑");
  HGDIOBJ old = ::SelectObject(hdc, HGDIOBJ(HFONT(font)));
  const COLORREF oldColour = ::SetTextColor(hdc, colour);
  const int oldMode = ::SetBkMode(hdc, TRANSPARENT);
  RECT rc = client;
  ::DrawTextW(hdc, text, -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  ::SetBkMode(hdc, oldMode);
  ::SetTextColor(hdc, oldColour);
  ::SelectObject(hdc, old);
}

namespace {

// Canvas pictures are drawn in horizontal bands this high, several at once:
// the threads take the bands in turn, so bands with many marks do not hold
// the others up.
constexpr int kBandHeight = 64;
// What a part of the layer drawn again is drawn beyond, on each side.
constexpr int kPatchMargin = 16;
constexpr unsigned kMaxThreads = 4;

unsigned BandCount(LONG height) { return unsigned((height + kBandHeight - 1) / kBandHeight); }

// Threads that draw canvas bands beside the window thread, started on first
// use and kept for the process (a thread started per paint costs more than
// a band).
class BandThreads {
 public:
  static BandThreads& Get() {
    static auto* threads = new BandThreads;  // its threads outlive every static
    return *threads;
  }
  // `draw(i)` for each i below `n`, on the caller's thread and these; returns
  // once all are done. One job at a time.
  void Run(unsigned n, const std::function<void(unsigned)>& draw) {
    std::lock_guard<std::mutex> one(m_running);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_draw = &draw;
    m_count = n;
    m_next = 0;
    ++m_job;
    m_wake.notify_all();
    lock.unlock();
    Work(draw, n);
    // Every band is taken; those still being drawn are awaited. A thread
    // that wakes later finds no job.
    lock.lock();
    m_idle.wait(lock, [this] { return m_busy == 0; });
    m_draw = nullptr;
  }

 private:
  BandThreads() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 1; i < std::min(kMaxThreads, cores); ++i) try {
        std::thread(&BandThreads::Loop, this).detach();
      } catch (const std::system_error&) {
        break;
      }
  }
  // A band that cannot be drawn for want of memory stays as it was.
  void Work(const std::function<void(unsigned)>& draw, unsigned n) {
    for (unsigned i; (i = m_next.fetch_add(1)) < n;) try {
        draw(i);
      } catch (const std::bad_alloc&) {
      }
  }
  void Loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (uint64_t seen = 0;;) {
      m_wake.wait(lock, [&] { return m_job != seen; });
      seen = m_job;
      if (!m_draw) continue;
      const std::function<void(unsigned)>& draw = *m_draw;
      const unsigned n = m_count;
      ++m_busy;
      lock.unlock();
      Work(draw, n);
      lock.lock();
      if (--m_busy == 0) m_idle.notify_one();
    }
  }

  std::mutex m_running;
  std::mutex m_mutex;
  std::condition_variable m_wake, m_idle;
  const std::function<void(unsigned)>* m_draw = nullptr;
  unsigned m_count = 0;
  std::atomic<unsigned> m_next{0};
  unsigned m_busy = 0;  // threads drawing bands of the job
  uint64_t m_job = 0;
};

template <typename Draw>
void DrawInParallel(unsigned n, const Draw& draw) {
  BandThreads::Get().Run(n, std::function<void(unsigned)>(draw));
}

using Bands = std::vector<std::unique_ptr<Gdiplus::Bitmap>>;

// `n` bands `width` wide, the last `lastHeight` high; false when one cannot
// be had.
bool MakeBands(Bands* bands, unsigned n, LONG width, LONG lastHeight) {
  bands->clear();
  for (unsigned i = 0; i < n; ++i) {
    auto band =
        std::make_unique<Gdiplus::Bitmap>(INT(width), i + 1 < n ? kBandHeight : INT(lastHeight));
    if (band->GetLastStatus() != Gdiplus::Ok) {
      bands->clear();
      return false;
    }
    bands->push_back(std::move(band));
  }
  return true;
}

}  // namespace

// While the whole canvas shows, the page is kept scaled to it (in bands,
// scaled several at once), so a repaint (marks arriving, a stroke) copies it
// rather than scaling the page again. False when there is no picture or
// memory for it.
bool CCanvasStatic::ScalePicture(CSize size) {
  Gdiplus::Image* image = PageImage(size);
  if (!image) return false;
  if (!m_scaled.empty() && m_scaledSize == size) return true;
  const unsigned n = BandCount(size.cy);
  if (!MakeBands(&m_scaled, n, size.cx, size.cy - LONG(n - 1) * kBandHeight)) return false;
  DrawInParallel(n, [&](unsigned i) {
    Gdiplus::Graphics g(m_scaled[i].get());
    g.TranslateTransform(0, Gdiplus::REAL(-int(i) * kBandHeight));
    g.DrawImage(image, 0, 0, size.cx, size.cy);
  });
  m_scaledSize = size;
  return true;
}

// The page picture (`image`, decoded) over the canvas (`size`), drawn on `g`
// where it reaches into `part` (canvas pixels): copied from the scaled bands
// when they are there, scaled from the decoded page otherwise.
void CCanvasStatic::DrawPicture(Gdiplus::Graphics& g, Gdiplus::Image* image, CSize size,
                                const RECT& part) const {
  if (m_scaled.empty() || m_scaledSize != size) {
    g.DrawImage(image, 0, 0, size.cx, size.cy);
    return;
  }
  for (size_t i = 0; i < m_scaled.size(); ++i) {
    const LONG top = LONG(i) * kBandHeight, bottom = top + LONG(m_scaled[i]->GetHeight());
    if (top < part.bottom && bottom > part.top)
      g.DrawImage(m_scaled[i].get(), 0, INT(top), size.cx, INT(bottom - top));
  }
}

// The layer: the part of the canvas that shows (`shown`, canvas pixels), in
// horizontal bands, holding the page picture (decoded for the whole canvas
// of `size`) and the settled marks over it. It is drawn again whole only
// when what it holds changed as a whole: marks cleared, another zoom,
// picture, size or part shown. Marks added are drawn onto it, each once; a
// mark removed has only the part it inked drawn again, from the picture and
// the marks that reach into that part. A paint thus costs the copy and what
// changed since the last, however many marks the page holds. False when the
// bands cannot be had.
bool CCanvasStatic::UpdateLayer(CSize size, const CRect& shown) {
  Gdiplus::Image* image = PageImage(size);
  const std::vector<MarkRemoval> removals = m_marks.TakeRemovals();
  const size_t settled = m_marks.SettledCount();
  bool same = !m_layer.empty() && m_layerRect == shown && m_layerSize == size &&
              m_layerImage == m_image && m_layerRevision == m_marks.Revision();
  // The parts of the layer that held a mark now gone.
  std::vector<CRect> stale;
  if (same) {
    for (const MarkRemoval& removal : removals) {
      if (removal.index >= m_layerMarks) continue;  // never drawn onto it
      --m_layerMarks;
      CRect part;
      if (part.IntersectRect(&removal.bounds, &shown)) stale.push_back(part);
    }
    same = m_layerMarks <= settled;
  }
  if (!same) {
    const unsigned n = BandCount(shown.Height());
    if (!MakeBands(&m_layer, n, shown.Width(), shown.Height() - LONG(n - 1) * kBandHeight)) {
      DropLayer();
      return false;
    }
    stale.clear();
    m_layerMarks = 0;
    m_layerRect = shown;
    m_layerSize = size;
    m_layerImage = m_image;
    m_layerRevision = m_marks.Revision();
  } else if (m_layerMarks == settled && stale.empty()) {
    return true;
  }
  // An opaque page covers what a band held before; any other is drawn over a
  // cleared band. Several bands at once.
  const Gdiplus::PixelFormat format = image ? image->GetPixelFormat() : 0;
  const bool opaque =
      format == Gdiplus::PixelFormat24bppRGB || format == Gdiplus::PixelFormat32bppRGB;
  const size_t from = m_layerMarks;
  // The picture and the layer's marks within `part` of a band, over what it
  // held there.
  auto redraw = [&](Gdiplus::Graphics& bg, const RECT& part, size_t marks) {
    if (!opaque) bg.Clear(Gdiplus::Color(0, 0, 0, 0));
    if (image) DrawPicture(bg, image, size, part);
    m_marks.DrawRange(&bg, 0, marks, &part);
  };
  DrawInParallel(unsigned(m_layer.size()), [&](unsigned i) {
    const LONG top = shown.top + LONG(i) * kBandHeight;
    const RECT part{shown.left, top, shown.right, top + LONG(m_layer[i]->GetHeight())};
    Gdiplus::Graphics bg(m_layer[i].get());
    bg.TranslateTransform(Gdiplus::REAL(-shown.left), Gdiplus::REAL(-top));
    if (!same) {
      redraw(bg, part, 0);
    } else {
      // Each stale part drawn again into a picture of its own, a margin
      // wider (where the picture ends, a stroke's smoothing may round
      // otherwise), and put in place of what the band held there: pixel for
      // pixel what drawing the whole band gives.
      for (const CRect& gone : stale) {
        CRect clip;
        if (!clip.IntersectRect(&gone, &part)) continue;
        CRect patchRect = clip;
        patchRect.InflateRect(kPatchMargin, kPatchMargin);
        Gdiplus::Bitmap patch(patchRect.Width(), patchRect.Height());
        if (patch.GetLastStatus() != Gdiplus::Ok) continue;
        {
          Gdiplus::Graphics pg(&patch);
          pg.TranslateTransform(Gdiplus::REAL(-patchRect.left), Gdiplus::REAL(-patchRect.top));
          redraw(pg, patchRect, from);
        }
        bg.SetClip(Gdiplus::Rect(clip.left, clip.top, clip.Width(), clip.Height()));
        bg.Clear(Gdiplus::Color(0, 0, 0, 0));
        bg.ResetClip();
        bg.DrawImage(&patch, Gdiplus::Rect(clip.left, clip.top, clip.Width(), clip.Height()),
                     kPatchMargin, kPatchMargin, clip.Width(), clip.Height(), Gdiplus::UnitPixel);
      }
    }
    m_marks.DrawRange(&bg, from, settled, &part);
  });
  m_layerMarks = settled;
  return true;
}

void CCanvasStatic::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  if (client.Width() <= 0 || client.Height() <= 0) return;
  if (m_imagePath.empty()) {
    // No place on disk for the page: it cannot be fetched.
    m_pictureState = PictureState::kNoFile;
    DrawPlaceholder(dc, client);
    return;
  }
  // Only what can be seen is drawn: zoomed in, the canvas reaches far beyond
  // the page view.
  CRect shown = client;
  if (CWnd* parent = GetParent()) {
    CRect view;
    parent->GetClientRect(&view);
    parent->ClientToScreen(&view);
    ScreenToClient(&view);
    shown.IntersectRect(&shown, &view);
  }
  CRect area;
  area.IntersectRect(&shown, &dc.m_ps.rcPaint);
  if (area.IsRectEmpty()) return;
  if (shown == client) ScalePicture(client.Size());
  // Without its picture the page says why, never shows what was there.
  if (!PageImage(client.Size())) {
    DrawPlaceholder(dc, client);
    DropLayer();
    return;
  }
  Gdiplus::Graphics g(dc.GetSafeHdc());
  g.SetClip(Gdiplus::Rect(area.left, area.top, area.Width(), area.Height()));
  const size_t settled = m_marks.SettledCount();
  if (UpdateLayer(client.Size(), shown)) {
    for (size_t i = 0; i < m_layer.size(); ++i) {
      const LONG top = shown.top + LONG(i) * kBandHeight;
      if (top < area.bottom && top + LONG(m_layer[i]->GetHeight()) > area.top)
        g.DrawImage(m_layer[i].get(), INT(shown.left), INT(top));
    }
  } else {
    // No memory for the layer: straight onto the window.
    if (Gdiplus::Image* image = PageImage(client.Size()))
      DrawPicture(g, image, client.Size(), area);
    m_marks.DrawRange(&g, 0, settled, &area);
  }
  // The mark being drawn, and any that came after it, go over the layer.
  m_marks.DrawRange(&g, settled, m_marks.GetMarks().size(), &area);
}

void CCanvasStatic::OnShowWindow(BOOL show, UINT status) {
  CStatic::OnShowWindow(show, status);
  // Hidden canvases (pages shown before) keep their marks only: their
  // decoded page stays with the program's pictures, within their budget,
  // and is decoded again from the file if it went meanwhile.
  if (!show) {
    m_scaled.clear();
    DropLayer();
    m_image.reset();
    m_loadedPath.clear();
  }
}

void CCanvasStatic::DropLayer() {
  m_layer.clear();
  m_layerImage.reset();
  m_layerMarks = 0;
}

// ---- mouse ----

void CCanvasStatic::OnLButtonDown(UINT, CPoint point) {
  // A page whose picture could not be fetched: a click asks for it again.
  if (!m_image && m_fetch != Fetch::kNone && m_pictureState == PictureState::kNoFile) {
    if (m_retry) m_retry();
    return;
  }
  SetCapture();
  if (IsShapeTool(m_tool)) {
    m_marks.BeginStroke(point.x, point.y);
  } else if (m_tool == kMarkText) {
    if (m_textBox)
      CommitTextBox();
    else
      OpenTextBox(point.x, point.y);
  } else if (m_tool == kToolEraser) {
    if (m_marks.EraseAtPoint(point.x, point.y)) Invalidate(TRUE);
  }
}

void CCanvasStatic::OnMouseMove(UINT, CPoint point) {
  if (!IsShapeTool(m_tool)) return;
  m_marks.AddPoint(point.x, point.y);
  Invalidate(TRUE);
}

void CCanvasStatic::OnLButtonUp(UINT, CPoint point) {
  m_releasingCapture = true;
  ::ReleaseCapture();
  m_releasingCapture = false;
  if (!IsShapeTool(m_tool)) return;
  m_marks.FinishStroke(point.x, point.y);
  Invalidate(TRUE);
}

// Another window took the mouse mid-stroke (a popup, a task switch): the
// button-up never comes, so the stroke ends and is sent here.
void CCanvasStatic::OnCaptureChanged(CWnd*) {
  if (m_releasingCapture || !IsShapeTool(m_tool) || !m_marks.Current()) return;
  m_marks.EndStroke();
  Invalidate(TRUE);
}

HCURSOR CCanvasStatic::ToolCursor() const {
  switch (m_tool) {
    case kMarkPath:
    case kMarkLine:
      return m_penCursor;
    case kMarkRect:
    case kMarkCircle:
      return m_crossCursor;
    case kToolEraser:
      return m_eraserCursor;
    default:
      return nullptr;
  }
}

BOOL CCanvasStatic::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  if (wnd == this && hitTest == HTCLIENT)
    if (HCURSOR cursor = ToolCursor()) {
      ::SetCursor(cursor);
      return TRUE;
    }
  return CStatic::OnSetCursor(wnd, hitTest, message);
}

// ---- the text box ----

void CCanvasStatic::OpenTextBox(int x, int y) {
  CloseTextBox();
  const double scale = m_marks.Scale();
  const int k = std::max(1, m_fontSize / 24);
  CRect box(x, y, int(std::trunc(x + 200 * scale * k)), int(std::trunc(y + 48 * scale * k)));
  auto edit = std::make_unique<CEdit>();
  if (!edit->Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_WANTRETURN, box, this,
                    kCanvasTextBoxId))
    return;
  m_textFont = std::make_unique<CFont>();
  m_textFont->CreateFont(int(std::trunc(m_fontSize * scale)), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                         FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                         DEFAULT_QUALITY, DEFAULT_PITCH, L"微软雅黑");
  edit->SetFont(*m_textFont);
  edit->ShowWindow(SW_SHOW);
  edit->SetFocus();
  m_textBox = std::move(edit);
}

void CCanvasStatic::CommitTextBox() {
  if (!m_textBox) return;
  m_marks.CommitTextEdit(this, m_textBox.get(), m_textColor, m_fontSize);
  CloseTextBox();
  Invalidate(TRUE);
}

void CCanvasStatic::CloseTextBox() {
  if (m_textBox) {
    if (m_textBox->GetSafeHwnd()) m_textBox->DestroyWindow();
    m_textBox.reset();
  }
  m_textFont.reset();
}

void CCanvasStatic::EndTextInput() { CommitTextBox(); }

void CCanvasStatic::OnTextBoxUpdate() {
  if (!m_textBox || !m_textBox->GetSafeHwnd()) return;
  CString text;
  m_textBox->GetWindowText(text);
  const std::vector<std::wstring> lines = TextLines(text.GetString());
  CRect box;
  m_textBox->GetWindowRect(&box);
  ScreenToClient(&box);
  int widest = 0;
  {
    CClientDC dc(m_textBox.get());
    HGDIOBJ old = m_textFont ? dc.SelectObject(HGDIOBJ(HFONT(*m_textFont))) : nullptr;
    for (const std::wstring& line : lines) {
      SIZE size{0, 0};
      ::GetTextExtentPoint32W(dc.GetSafeHdc(), line.c_str(), int(line.size()), &size);
      widest = std::max(widest, int(size.cx));
    }
    if (old) dc.SelectObject(old);
  }
  const double scale = m_marks.Scale();
  const int width = std::max(box.Width(), 3 * m_fontSize + widest);
  int height = box.Height();
  if (height <= m_fontSize * scale * double(lines.size()))
    height = int(std::trunc(m_fontSize * scale * double(lines.size() + 1)));
  m_textBox->MoveWindow(box.left, box.top, width, height);
}

BOOL CCanvasStatic::PreTranslateMessage(MSG* msg) {
  // Enter makes room for the next line before the box takes the key.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && m_textBox &&
      msg->hwnd == m_textBox->GetSafeHwnd() && ::GetFocus() == msg->hwnd) {
    CRect box;
    m_textBox->GetWindowRect(&box);
    ScreenToClient(&box);
    const int grow = int(std::trunc(m_fontSize * m_marks.Scale()));
    m_textBox->MoveWindow(box.left, box.top, box.Width(), box.Height() + grow);
  }
  return CStatic::PreTranslateMessage(msg);
}

HBRUSH CCanvasStatic::OnCtlColor(CDC* dc, CWnd* wnd, UINT type) {
  if (m_textBox && wnd && wnd->GetSafeHwnd() == m_textBox->GetSafeHwnd()) {
    dc->SetTextColor(m_textColor);
    dc->SetBkColor(RGB(255, 255, 255));
    return m_whiteBrush;
  }
  return CStatic::OnCtlColor(dc, wnd, type);
}

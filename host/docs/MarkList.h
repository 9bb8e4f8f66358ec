#pragma once
// The marks of one page's canvas: owned records in drawing order, the mark
// being drawn, the pen the next mark takes, and the sending of each
// finished, erased or cleared mark.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MarkItem.h"
#include "afxwin.h"
#include "gdiplus.h"

// Drawing tools: the mark kinds 0 to 4, and these.
enum MarkTool { kToolNone = -1, kToolEraser = 5 };

// What a page takes of received marks, whoever sends them: the room's
// bounds (RoomBounds.h).
inline constexpr size_t kMarkPageLimit = size_t(PushLimit(PushKind::Mark, PushField::PageMarks));
inline constexpr size_t kMarkPagePointLimit =
    size_t(PushLimit(PushKind::Mark, PushField::PagePoints));
// Ink as MarkDrawnArea counts it.
inline constexpr double kMarkPageAreaLimit = double(PushLimit(PushKind::Mark, PushField::PageArea));

// What the marks of all pages take together, of one document and of all
// the program holds, in marks and in memory (MarkHeldBytes): the room's
// bounds (RoomBounds.h).
inline constexpr size_t kMarkDocumentLimit = size_t(PushLimit(PushKind::Mark, PushField::DocumentMarks));
inline constexpr size_t kMarkDocumentByteLimit =
    size_t(PushLimit(PushKind::Mark, PushField::DocumentBytes));
inline constexpr size_t kMarkProgramLimit = size_t(PushLimit(PushKind::Mark, PushField::ProgramMarks));
inline constexpr size_t kMarkProgramByteLimit =
    size_t(PushLimit(PushKind::Mark, PushField::ProgramBytes));

// A mark taken off the page: where it stood in the list then, and the part
// of the canvas (pixels, at the zoom of that moment) it may have inked.
struct MarkRemoval {
  size_t index;
  RECT bounds;
};

class MarkList {
 public:
  MarkList();
  ~MarkList();
  MarkList(const MarkList&) = delete;
  MarkList& operator=(const MarkList&) = delete;

  void Add(MarkItem* mark);
  std::vector<MarkItem*> GetMarks() const { return m_marks; }
  MarkItem* Current() const { return m_current; }
  // Deletes every mark with that id; how many went.
  size_t RemoveById(const std::string& id);
  // Deletes the marks with that id that `origin` sent; how many went.
  size_t RemoveOwnById(const std::string& id, const std::string& origin);
  void Clear();

  // A zoom that is not above 0 (or not a number) is refused.
  void SetScale(double scale);
  double Scale() const { return m_scale; }
  void SetDocIdAndPage(const char* docid, int page);
  const char* DocId() const { return m_docid.c_str(); }
  int Page() const { return m_page; }
  void SetPenWidth(int width) { m_penWidth = width; }
  int PenWidth() const { return m_penWidth; }
  void SetPenColor(COLORREF colour);
  Gdiplus::ARGB PenColor() const { return m_penColor; }
  void SetTool(int tool) { m_tool = tool; }
  int Tool() const { return m_tool; }

  // With `shown` (canvas pixels), a text mark draws only the lines that may
  // reach into it.
  void Draw(const MarkItem* mark, Gdiplus::Graphics* graphics, const RECT* shown = nullptr) const;
  // Every mark in drawing order; with `shown` (canvas pixels), only those
  // that may reach into it.
  void DrawAll(Gdiplus::Graphics* graphics, const RECT* shown = nullptr) const;
  // The same for the marks from index `from` up to (not including) `to`.
  void DrawRange(Gdiplus::Graphics* graphics, size_t from, size_t to,
                 const RECT* shown = nullptr) const;

  // The marks before the one being drawn (all of them when none is): those
  // that no longer change while they stay in the list.
  size_t SettledCount() const;
  // Changes whenever the marks already in the list change otherwise than by
  // single removals: cleared, drawn at another zoom, or removed more often
  // than TakeRemovals was asked. Adding marks leaves it.
  uint64_t Revision() const { return m_revision; }
  // The marks removed since the last call (or the last change of Revision),
  // in the order they went.
  std::vector<MarkRemoval> TakeRemovals();
  // The canvas pixels (at the current zoom) the mark's ink may reach.
  RECT Bounds(const MarkItem& mark) const;
  // The page's totals: points and drawn area of the marks it holds.
  size_t TotalPoints() const { return m_totalPoints; }
  double TotalArea() const { return m_totalArea; }
  // Points of marks drawn so far, on any thread (for tests of what a paint
  // costs).
  static uint64_t PointsDrawn();
  // Lines of text marks handed to the text engine so far, on any thread.
  static uint64_t TextLinesDrawn();

  // The marks (and their memory) the pages of a document hold, and those of
  // all documents, the presenter's own included.
  static size_t DocumentMarks(const std::string& docid);
  static size_t DocumentBytes(const std::string& docid);
  static size_t ProgramMarks();
  static size_t ProgramBytes();

  // Adds one received mark; `origin` is its sender. False when nothing was
  // added (another type, a pen path without points, a page that would hold
  // more than kMarkPageLimit marks, kMarkPagePointLimit points or
  // kMarkPageAreaLimit of ink, a document or the program beyond its bounds
  // in all, the first such refusal of each logged; an id a mark of another
  // sender on the page holds, logged).
  bool AddFromJson(const FlatMap& map, const std::string& origin = std::string());
  // Adds one mark already read from its JSON (a stored mark read on a
  // worker); false, the mark dropped, beyond the page's bounds.
  bool AddReceived(std::unique_ptr<MarkItem> mark);
  static std::vector<MarkPoint> ParsePathData(const std::string& path);

  // Canvas pixels. True when a mark was erased (and its delete sent).
  bool EraseAtPoint(int x, int y);
  void EraseAt(size_t index);

  void BeginStroke(int x, int y);
  void AddPoint(int x, int y);
  void FinishStroke(int x, int y);
  // Ends the mark being drawn where it stands and sends it.
  void EndStroke();
  // Where the canvas's text box sets its first line, from the box's corner
  // (the mark's first point): inside its 1-pixel border and the edit
  // control's 2-pixel margin. Text marks are drawn from there in the box's
  // font, so a committed mark stands as it was typed.
  static constexpr int kTextBoxTextInset = 3;
  // Turns the text box into a text mark and sends it; nothing for an empty
  // box.
  void CommitTextEdit(CWnd* canvas, CWnd* textBox, COLORREF textColor, int fontSize);

  void SendMark(const MarkItem* mark, int iop) const;

 private:
  MarkPoint Unscaled(int x, int y) const;
  MarkPoint Scaled(const MarkPoint& p) const;
  bool Hit(const MarkItem& mark, int x, int y) const;
  bool MayShowIn(const MarkItem& mark, const RECT& shown) const;
  struct Box {
    int64_t left, top, right, bottom;
  };
  Box InkBox(const MarkItem& mark) const;
  // The mark's share of the page's, its document's and the program's
  // totals: taken once it settles, given back when it goes.
  void Count(MarkItem* mark);
  void Uncount(MarkItem* mark);
  template <typename Match>
  size_t RemoveWhere(const Match& match);
  void Removed(size_t index, const MarkItem* mark);
  // A text mark's cell height (its line pitch) in pixels at the current
  // zoom: the text box's font height.
  int TextCellHeight(const MarkItem& mark) const;
  // The lines [from, to) of a text mark whose first point is at `top` (canvas
  // pixels) and its cell `cell` high that may reach into `shown`; all of them
  // without it.
  struct TextLines {
    int64_t from, to;
  };
  static TextLines LinesIn(int top, int cell, const RECT* shown);
  MarkItem* NewMark();
  void Delete(MarkItem* mark);

  double m_scale = 1.0;
  int m_page = 0;
  std::string m_docid;
  std::vector<MarkItem*> m_marks;
  MarkItem* m_current = nullptr;
  int m_penWidth = 6;
  Gdiplus::ARGB m_penColor;
  int m_tool = kToolNone;
  uint64_t m_revision = 0;
  std::vector<MarkRemoval> m_removals;
  size_t m_totalPoints = 0;
  double m_totalArea = 0;
  bool m_fullLogged = false;  // the page's bounds were reached and said so
};

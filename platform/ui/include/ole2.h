#pragma once
// Data objects, drop targets and embedded objects as the program uses them:
// plain interfaces with reference counts, in-process only (no marshalling,
// no registry). Formats are the clipboard's format numbers.
#include "objbase.h"
#include "wingdi.h"
#include "winui/controls.h"
#include "winuser.h"

typedef WORD CLIPFORMAT;

struct POINTL {
  LONG x;
  LONG y;
};
struct SIZEL {
  LONG cx;
  LONG cy;
};
struct RECTL {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

enum : DWORD {
  TYMED_NULL = 0,
  TYMED_HGLOBAL = 1,
  TYMED_FILE = 2,
  TYMED_ISTREAM = 4,
  TYMED_ISTORAGE = 8,
  TYMED_GDI = 16,
};
enum : DWORD {
  DVASPECT_CONTENT = 1,
  DVASPECT_THUMBNAIL = 2,
  DVASPECT_ICON = 4,
  DVASPECT_DOCPRINT = 8,
};

struct FORMATETC {
  CLIPFORMAT cfFormat;
  void* ptd;
  DWORD dwAspect;
  LONG lindex;
  DWORD tymed;
};

struct STGMEDIUM {
  DWORD tymed;
  HGLOBAL hGlobal;
  IUnknown* pUnkForRelease;
};

// Frees what the medium holds (its memory block, or the object that keeps it).
inline void ReleaseStgMedium(STGMEDIUM* m) {
  if (!m) return;
  if (m->pUnkForRelease) {
    m->pUnkForRelease->Release();
  } else if (m->tymed == TYMED_HGLOBAL && m->hGlobal) {
    GlobalFree(m->hGlobal);
  }
  m->hGlobal = nullptr;
  m->pUnkForRelease = nullptr;
  m->tymed = TYMED_NULL;
}

#define DV_E_FORMATETC ((HRESULT)0x80040064L)
#define DV_E_DVASPECT ((HRESULT)0x8004006BL)
#define DV_E_TYMED ((HRESULT)0x80040069L)
#define OLE_E_ADVISENOTSUPPORTED ((HRESULT)0x80040003L)
#define DRAGDROP_S_CANCEL ((HRESULT)0x00040101L)
#define DRAGDROP_E_INVALIDHWND ((HRESULT)0x80040102L)
#define DRAGDROP_E_ALREADYREGISTERED ((HRESULT)0x80040101L)
#define DRAGDROP_E_NOTREGISTERED ((HRESULT)0x80040100L)
#define STG_E_FILENOTFOUND ((HRESULT)0x80030002L)
#define STG_E_FILEALREADYEXISTS ((HRESULT)0x80030050L)

struct IEnumFORMATETC : IUnknown {
  virtual HRESULT Next(ULONG count, FORMATETC* out, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumFORMATETC** out) = 0;
};

enum : DWORD { DATADIR_GET = 1, DATADIR_SET = 2 };

struct IDataObject : IUnknown {
  virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
  virtual HRESULT QueryGetData(FORMATETC* format) = 0;
  virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
  virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) = 0;
};

// A copy of `count` formats to enumerate (reference count 1).
WINUI_API HRESULT SHCreateStdEnumFmtEtc(UINT count, const FORMATETC* formats,
                                        IEnumFORMATETC** out);

enum : DWORD {
  DROPEFFECT_NONE = 0,
  DROPEFFECT_COPY = 1,
  DROPEFFECT_MOVE = 2,
  DROPEFFECT_LINK = 4,
};

struct IDropTarget : IUnknown {
  virtual HRESULT DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) = 0;
  virtual HRESULT DragOver(DWORD keys, POINTL pt, DWORD* effect) = 0;
  virtual HRESULT DragLeave() = 0;
  virtual HRESULT Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) = 0;
};

struct IDropSource : IUnknown {
  virtual HRESULT QueryContinueDrag(BOOL escape, DWORD keys) = 0;
  virtual HRESULT GiveFeedback(DWORD effect) = 0;
};

// The in-memory storage of embedded objects: a tree of named storages. Each
// lives while it is held (a child holds its parent), so an object's storage
// goes with the object.
struct IStorage : IUnknown {
  virtual HRESULT CreateStorage(const wchar_t* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                                IStorage** out) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;
  // The child storages open now; the commits; the children looked at while
  // finding names, in all (a name is found in constant time).
  virtual ULONG ChildCount() = 0;
  virtual ULONG CommitCount() = 0;
  virtual ULONG SearchCount() = 0;
};

enum : DWORD {
  STGM_READ = 0x0,
  STGM_READWRITE = 0x2,
  STGM_SHARE_EXCLUSIVE = 0x10,
  STGM_CREATE = 0x1000,
  STGM_DELETEONRELEASE = 0x04000000,
  STGM_TRANSACTED = 0x00010000,
};
enum : DWORD { STGC_DEFAULT = 0 };

// A new in-memory root storage (`name` must be null: no files are made).
WINUI_API HRESULT StgCreateDocfile(const wchar_t* name, DWORD mode, DWORD reserved,
                                   IStorage** out);

struct IOleClientSite;
struct IAdviseSink : IUnknown {
  virtual void OnViewChange(DWORD aspect, LONG index) = 0;
  virtual void OnClose() = 0;
};

struct IOleObject : IUnknown {
  virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
  virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
  virtual HRESULT Close(DWORD saveOption) = 0;
  virtual HRESULT GetUserClassID(CLSID* out) = 0;
  virtual HRESULT SetExtent(DWORD aspect, SIZEL* size) = 0;
  virtual HRESULT GetExtent(DWORD aspect, SIZEL* size) = 0;
  virtual HRESULT Advise(IAdviseSink* sink, DWORD* connection) = 0;
  virtual HRESULT Unadvise(DWORD connection) = 0;
};

struct IOleClientSite : IUnknown {
  virtual HRESULT SaveObject() = 0;
  virtual HRESULT GetContainer(IUnknown** out) = 0;
  virtual HRESULT ShowObject() = 0;
};

struct IViewObject2 : IUnknown {
  // Draws the object into `bounds` (device coordinates of `dc`).
  virtual HRESULT Draw(DWORD aspect, LONG index, void* aspectInfo, void* targetDevice,
                       HDC targetDC, HDC dc, const RECTL* bounds, const RECTL* window,
                       BOOL (*cont)(ULONG_PTR), ULONG_PTR contArg) = 0;
  virtual HRESULT GetExtent(DWORD aspect, LONG index, void* targetDevice, SIZEL* size) = 0;
  // The one sink told when the object's view (its face or its size) changes.
  virtual HRESULT SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) = 0;
  virtual HRESULT GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) = 0;
};

// A holder of advise sinks for an object: Advise hands out cookies from 1,
// SendOnClose tells each sink.
struct IOleAdviseHolder : IUnknown {
  virtual HRESULT Advise(IAdviseSink* sink, DWORD* connection) = 0;
  virtual HRESULT Unadvise(DWORD connection) = 0;
  virtual HRESULT SendOnClose() = 0;
};
WINUI_API HRESULT CreateOleAdviseHolder(IOleAdviseHolder** out);

enum : DWORD { OLECLOSE_SAVEIFDIRTY = 0, OLECLOSE_NOSAVE = 1 };

inline constexpr IID IID_IDataObject = {
    0x0000010E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IDropTarget = {
    0x00000122, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IOleObject = {
    0x00000112, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IViewObject2 = {
    0x00000127, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IOleClientSite = {
    0x00000118, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IStorage = {
    0x0000000B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Drop targets of platform windows. DeliverDragDrop hands one step of a drag
// (DragEnter, DragOver, Drop or DragLeave) at a screen point to the target of
// the window under it; the display backend's file drops come this way.
WINUI_API HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target);
WINUI_API HRESULT RevokeDragDrop(HWND hwnd);
enum class DragStep { Enter, Over, Drop, Leave };
WINUI_API HRESULT DeliverDragDrop(HWND hwnd, DragStep step, IDataObject* data, DWORD keys,
                                  POINT screen, DWORD* effect);
// This layer starts no drags of its own: the answer is always cancel.
WINUI_API HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD allowed,
                             DWORD* effect);

// The clipboard through data objects: OleSetClipboard offers every format of
// the object (HGLOBAL media) on the process clipboard; OleGetClipboard wraps
// what the clipboard holds; OleFlushClipboard leaves the data there and lets
// the object go.
WINUI_API HRESULT OleSetClipboard(IDataObject* data);
WINUI_API HRESULT OleGetClipboard(IDataObject** out);
WINUI_API HRESULT OleFlushClipboard();
// Whether the object now on the clipboard was put there by OleSetClipboard
// with `data` (an object of this process).
WINUI_API BOOL OleIsCurrentClipboard(IDataObject* data);

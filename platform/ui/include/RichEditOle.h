#pragma once
// The rich edit's embedded objects and the callback its owner installs:
// the rich edit's OLE interface and the structure that describes one object.
#include "TextObjectModel.h"
#include "ole2.h"
#include "richedit.h"

#ifndef EM_SETOLECALLBACK
#define EM_SETOLECALLBACK (WM_USER + 70)
#endif
#ifndef EM_GETFIRSTVISIBLELINE
#define EM_GETFIRSTVISIBLELINE 0x00CE
#endif
#ifndef EM_LINEFROMCHAR
#define EM_LINEFROMCHAR 0x00C9
#endif
#ifndef EM_POSFROMCHAR
#define EM_POSFROMCHAR 0x00D6
#endif
#ifndef EM_CHARFROMPOS
#define EM_CHARFROMPOS 0x00D7
#endif
#ifndef EM_GETTEXTLENGTHEX
#define EM_GETTEXTLENGTHEX (WM_USER + 95)
#endif
#ifndef EM_SETOPTIONS
#define EM_SETOPTIONS (WM_USER + 77)
#define EM_GETOPTIONS (WM_USER + 78)
#define ECOOP_SET 1
#define ECOOP_OR 2
#define ECOOP_AND 3
#define ECOOP_XOR 4
#define ECO_AUTOWORDSELECTION 0x00000001
#define ECO_AUTOVSCROLL 0x00000040
#define ECO_AUTOHSCROLL 0x00000080
#define ECO_NOHIDESEL 0x00000100
#define ECO_READONLY 0x00000800
#define ECO_WANTRETURN 0x00001000
#define ECO_SELECTIONBAR 0x01000000
#endif
#ifndef ES_NOHIDESEL
#define ES_NOHIDESEL 0x0100L
#endif
#ifndef CFM_STRIKEOUT
#define CFM_STRIKEOUT 0x00000008
#define CFE_STRIKEOUT 0x00000008
#define CFM_OFFSET 0x10000000
#endif
#ifndef PFM_RIGHTINDENT
#define PFM_RIGHTINDENT 0x00000002
#define PFM_OFFSET 0x00000004
#define PFM_ALIGNMENT 0x00000008
#define PFM_SPACEBEFORE 0x00000040
#define PFM_SPACEAFTER 0x00000080
#define PFM_OFFSETINDENT 0x80000000
#define PFA_LEFT 1
#define PFA_RIGHT 2
#define PFA_CENTER 3
#endif
#ifndef RECO_PASTE
#define RECO_PASTE 0x00000000L
#define RECO_DROP 0x00000001L
#define RECO_COPY 0x00000002L
#define RECO_CUT 0x00000003L
#define RECO_DRAG 0x00000004L
#endif
#ifndef EN_MSGFILTER
#define EN_MSGFILTER 0x0700
#endif

enum : LONG { REO_CP_SELECTION = -1, REO_IOB_SELECTION = -1, REO_IOB_USE_CP = -2 };
enum : DWORD {
  REO_NULL = 0x00000000,
  REO_READWRITEMASK = 0x000007FF,
  REO_DONTNEEDPALETTE = 0x00000020,
  REO_BLANK = 0x00000010,
  REO_DYNAMICSIZE = 0x00000008,
  REO_INVERTEDSELECT = 0x00000004,
  REO_BELOWBASELINE = 0x00000002,
  REO_RESIZABLE = 0x00000001,
  REO_SELECTED = 0x08000000,
};
enum : DWORD { REO_GETOBJ_NO_INTERFACES = 0, REO_GETOBJ_POLEOBJ = 1, REO_GETOBJ_PSTG = 2,
               REO_GETOBJ_POLESITE = 4, REO_GETOBJ_ALL_INTERFACES = 7 };

// One embedded object. The layout is this process's own (nothing outside
// reads it); cbStruct is checked against it.
struct REOBJECT {
  DWORD cbStruct;
  LONG cp;
  CLSID clsid;
  IOleObject* poleobj;
  IStorage* pstg;
  IOleClientSite* polesite;
  SIZEL sizel;  // HIMETRIC
  DWORD dvaspect;
  DWORD dwFlags;
  DWORD dwUser;
};

struct IRichEditOleCallback : IUnknown {
  virtual HRESULT GetNewStorage(IStorage** out) = 0;
  virtual HRESULT GetInPlaceContext(void** frame, void** doc, void* info) = 0;
  virtual HRESULT ShowContainerUI(BOOL show) = 0;
  virtual HRESULT QueryInsertObject(CLSID* clsid, IStorage* stg, LONG cp) = 0;
  virtual HRESULT DeleteObject(IOleObject* obj) = 0;
  // `really` FALSE: a question only. S_OK lets the engine go on (with
  // *format possibly changed); S_FALSE means the callback did it; a failure
  // refuses.
  virtual HRESULT QueryAcceptData(IDataObject* data, CLIPFORMAT* format, DWORD reco, BOOL really,
                                  HGLOBAL metaPict) = 0;
  virtual HRESULT ContextSensitiveHelp(BOOL enter) = 0;
  virtual HRESULT GetClipboardData(CHARRANGE* range, DWORD reco, IDataObject** out) = 0;
  virtual HRESULT GetDragDropEffect(BOOL drag, DWORD keys, DWORD* effect) = 0;
  virtual HRESULT GetContextMenu(WORD selType, IOleObject* obj, CHARRANGE* sel, HMENU* menu) = 0;
};

struct IRichEditOle : IUnknown {
  virtual HRESULT GetClientSite(IOleClientSite** out) = 0;
  virtual LONG GetObjectCount() = 0;
  virtual LONG GetLinkCount() = 0;
  // By index, or by position with REO_IOB_USE_CP and obj->cp set, or the
  // selected object with REO_IOB_SELECTION.
  virtual HRESULT GetObject(LONG index, REOBJECT* obj, DWORD flags) = 0;
  virtual HRESULT InsertObject(REOBJECT* obj) = 0;
};

inline constexpr IID IID_IRichEditOle = {
    0x00020D00, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IRichEditOleCallback = {
    0x00020D03, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ITextDocument = {
    0x8CC497C0, 0xA1DF, 0x11CE, {0x80, 0x98, 0x00, 0xAA, 0x00, 0x47, 0xBE, 0x5D}};

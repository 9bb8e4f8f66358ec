/*
 * Objects placed in a chat rich edit reach it through this interface, to draw, send it messages,
 * raise notifications and change its content. The OLE base class keeps the host pointer it is
 * given on insertion and calls back on it later, so the host has to stay valid while its objects
 * use it. Drawing goes out through one of two calls, at once or delayed, as each object's window
 * is set.
 */
#pragma once
// What the content objects of a chat rich edit know of the control that
// holds them: the host interface, in the order the control implements it.
#include <string>

#include "DuiContainer.h"
#include "TextObjectModel.h"

class RichEditObj;
struct ITextServices;

struct IRichEditObjHost {
  virtual ~IRichEditObjHost() = default;
  // The object's window fetches this once in SetHost and keeps the pointer; null makes its
  // container calls do nothing.
  virtual dui::ISwndContainer* GetHostContainer() = 0;                                   // 0
  virtual BOOL GetHostRect(RECT* out) = 0;                                               // 1
  virtual BOOL GetTextRect(RECT* out) = 0;                                               // 2
  virtual int GetContentLength() = 0;                                                    // 3
  virtual void DirectDraw(const RECT& rc) = 0;                                           // 4
  virtual void DelayDraw(const RECT& rc) = 0;                                            // 5
  // `result` may be null: the EM_EXGETSEL calls pass none and read the answer through `lp`.
  virtual HRESULT SendHostMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) = 0;  // 6
  virtual ITextDocument* GetTextDocument() = 0;                                          // 7
  virtual ITextServices* GetTextServices() = 0;                                          // 8
  // On a paste or drop `data` is the RichFormatConv already filled, and true stops the built-in
  // insertion.
  virtual bool FireQueryAccept(void* data) = 0;                                          // 9
  virtual bool NotifyHost(RichEditObj* obj, UINT code, WPARAM wp, LPARAM lp) = 0;        // 10
  // Callers pair the calls: RelayoutWindow passes false, lays out, then passes true.
  virtual void EnableDrawing(bool enable) = 0;                                           // 11
  virtual void UpdateObject(RichEditObj* obj) = 0;                                       // 12
  virtual int GetTextLimit() = 0;                                                        // 13
  virtual bool CanEdit() = 0;                                                            // 14
  virtual void SetHostFocus() = 0;                                                       // 15
  virtual int InsertContent(const std::wstring& xml, int index) = 0;                     // 16
  virtual void DeleteContent(int index) = 0;                                             // 17
  virtual int GetContentCount() = 0;                                                     // 18
  virtual std::wstring SaveContent(int start, int end) = 0;                              // 19
  virtual void ClearContent() = 0;                                                       // 20
  virtual void ScrollToBottom() = 0;                                                     // 21
  virtual bool IsScrollAtTop() = 0;                                                      // 22
  virtual bool IsScrollAtBottom() = 0;                                                   // 23
};

// Notification codes objects raise through NotifyHost.
enum : UINT {
  NOTIFY_LINK_CLICKED = 7,
  NOTIFY_BKELE_CLICKED = 9,
  NOTIFY_LINK_OVER = 11,
  NOTIFY_LINK_OUT = 12,
};

#pragma once
// The rich edit's text object model as the chat panel uses it: a document
// hands out ranges; a range gives its ends, its screen points and its
// paragraph format. Plain interfaces with reference counts (no dispatch).
#include "objbase.h"
#include "richedit.h"

enum : long {
  tomFalse = 0,
  tomTrue = -1,
  tomEnd = 0,
  tomStart = 32,
  tomAllowOffClient = 0x200,
  tomAlignLeft = 0,
  tomAlignCenter = 1,
  tomAlignRight = 2,
};

#ifndef TA_TOP
#define TA_TOP 0
#define TA_LEFT 0
#define TA_RIGHT 2
#define TA_BOTTOM 8
#endif

struct ITextPara : IUnknown {
  virtual HRESULT GetAlignment(long* value) = 0;
  virtual HRESULT SetAlignment(long value) = 0;
  virtual HRESULT GetFirstLineIndent(float* value) = 0;
  virtual HRESULT GetLeftIndent(float* value) = 0;
  virtual HRESULT GetRightIndent(float* value) = 0;
  // Points.
  virtual HRESULT SetIndents(float first, float left, float right) = 0;
  virtual HRESULT GetSpaceBefore(float* value) = 0;
  virtual HRESULT SetSpaceBefore(float value) = 0;
  virtual HRESULT GetSpaceAfter(float* value) = 0;
  virtual HRESULT SetSpaceAfter(float value) = 0;
};

struct ITextRange : IUnknown {
  virtual HRESULT GetStart(long* cp) = 0;
  virtual HRESULT GetEnd(long* cp) = 0;
  virtual HRESULT SetRange(long active, long other) = 0;
  // `type`: tomStart or tomEnd, with TA_TOP/TA_BOTTOM, TA_LEFT/TA_RIGHT and
  // tomAllowOffClient; host client coordinates. S_FALSE when the point is
  // outside the client area and off-client points are not allowed.
  virtual HRESULT GetPoint(long type, long* x, long* y) = 0;
  virtual HRESULT GetPara(ITextPara** para) = 0;
  virtual HRESULT SetPara(ITextPara* para) = 0;
};

struct ITextDocument : IUnknown {
  virtual HRESULT Range(long cp1, long cp2, ITextRange** range) = 0;
  virtual HRESULT Freeze(long* count) = 0;
  virtual HRESULT Unfreeze(long* count) = 0;
};

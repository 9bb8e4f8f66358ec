#pragma once
// Statics that show pictures: a picture stretched over its client area, and
// the QR code of a text.
#include <qrencode.h>

#include <string>

#include "afxwin.h"

// A picture file stretched over the client area.
class CImageStatic : public CStatic {
 public:
  // Stores and redraws.
  void SetImagePath(CString path);

 protected:
  void OnPaint();
  DECLARE_MESSAGE_MAP()

  CString m_strImagePath;
};

// The same picture painter; its path setter does not redraw.
class CVideoStatic : public CStatic {
 public:
  void SetImagePath(CString path) { m_strImagePath = path; }

 protected:
  void OnPaint();
  DECLARE_MESSAGE_MAP()

  CString m_strImagePath;
};

// The QR code of a text, black on white, edge to edge.
class CIstreamStatic : public CStatic {
 public:
  CIstreamStatic() = default;
  ~CIstreamStatic() override;
  // Encodes the text; does not redraw.
  void SetQRText(std::string text);
  // The symbol's width in modules, 0 when there is none.
  int GetSymbolWidth() const;

 protected:
  void OnPaint();
  DECLARE_MESSAGE_MAP()

  QRcode* m_pQRcode = nullptr;
};

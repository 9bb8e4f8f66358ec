#pragma once
// The input box of the chat tab: a host window of the UI layer holding the
// rich edit "re-sendedit". It turns its content into the text that is sent
// (faces become face codes), inserts faces, edits through the clipboard and
// shows its own context menu.
#include <string>

#include "DuiHostWnd.h"

class SImRichEdit;

class CQNSendRichEdit : public dui::SHostWnd {
 public:
  CQNSendRichEdit();

  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
  LRESULT OnInitDialog();

  // The content as the text to send; empty when it cannot be read.
  std::wstring GetSendText();
  // Inserts the face picture `path` with its index at the caret.
  void InsertFace(const std::wstring& path, int index);
  void Copy();
  void Cut();
  void Paste();
  void SetFocus();
  bool ShowContextMenu(dui::EventArgs* evt);

  SImRichEdit* GetSendEdit() const { return m_pSendEdit; }

 private:
  SImRichEdit* m_pSendEdit = nullptr;
};

// The face code of a face index ("~:b2~" for 12); empty for none.
std::wstring FaceCodeOfIndex(int index);

/*
 * Runs the chat input box around one inner rich edit, which the dialog's initialisation message
 * finds and sets up. Until that has happened, or when the layout lacks the edit, the edit pointer
 * is null and the editing calls do nothing. Inserting a face writes a picture element with its
 * index into the content, and reading the text walks the saved content XML and turns that index
 * back into a face code. Clipboard commands come either from the owner or from the context menu
 * and end in the same rich edit calls.
 */
#include "QNSendRichEdit.h"

#include "ChatMarkup.h"
#include "DuiRes.h"
#include "XmlPopupMenu.h"
#include "richedit/SImRichEdit.h"
#include "winuser.h"

namespace {

// Holds for the edit's content, not for the text sent, where a face grows to a five-character
// code.
constexpr long kInputLimit = 255;

}  // namespace

// The tens digit picks the letter and the units digit follows it: 12 gives 'a' + 1 and 2, so
// "~:b2~". Indexes 0 to 39 cover a0 to d9; anything else yields an empty string, which adds
// nothing to the sent text.
std::wstring FaceCodeOfIndex(int index) {
  if (index < 0 || index >= 40) return L"";
  wchar_t code[8];
  swprintf(code, 8, L"~:%c%d~", wchar_t(L'a' + index / 10), index % 10);
  return code;
}

CQNSendRichEdit::CQNSendRichEdit() : dui::SHostWnd(L"LAYOUT:XML_SENDEDIT") {}

BOOL CQNSendRichEdit::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp,
                                           LRESULT& result) {
  // Answered here without reaching the base class; the other messages go on to it.
  if (msg == WM_INITDIALOG) {
    result = OnInitDialog();
    return TRUE;
  }
  return dui::SHostWnd::ProcessWindowMessage(hwnd, msg, wp, lp, result);
}

LRESULT CQNSendRichEdit::OnInitDialog() {
  if (m_hWnd) DragAcceptFiles(m_hWnd, TRUE);
  m_pSendEdit = FindChildByName2<SImRichEdit>(L"re-sendedit");
  if (!m_pSendEdit) return 0;
  m_pSendEdit->SetFocus();
  // The current mask is read first so that adding change notifications keeps the events already
  // switched on.
  DWORD mask = DWORD(m_pSendEdit->SendMessage(EM_GETEVENTMASK));
  m_pSendEdit->SendMessage(EM_SETEVENTMASK, 0, LPARAM(mask | ENM_CHANGE));
  m_pSendEdit->SubscribeEvent(dui::EVT_CTXMENU,
                              [this](dui::EventArgs* evt) { return ShowContextMenu(evt); });
  m_pSendEdit->SendMessage(EM_EXLIMITTEXT, 0, kInputLimit);
  m_pSendEdit->SetShowCaret(true);
  m_pSendEdit->ScrollToBottom();
  return 0;
}

std::wstring CQNSendRichEdit::GetSendText() {
  if (!m_pSendEdit) return L"";
  pugi::xml_document doc;
  if (!dui::ParseXml(m_pSendEdit->SaveContent(0, -1), &doc)) return L"";
  std::wstring out;
  for (pugi::xml_node c : doc.child("RichEditContent").children()) {
    if (c.type() != pugi::node_element) continue;
    std::string tag = c.name();
    if (tag == "text") {
      out += ElementText(c);
    } else if (tag == "img") {
      // Only a face carries a face code: a pasted or dropped picture is not
      // a face, whatever index it holds.
      if (std::string(c.attribute("type").value()) != "smiley_img") continue;
      // A face without an index attribute reads as 0 and is sent as "~:a0~".
      out += FaceCodeOfIndex(c.attribute("imgidx").as_int(0));
    }
  }
  return out;
}

void CQNSendRichEdit::InsertFace(const std::wstring& path, int index) {
  if (!m_pSendEdit) return;
  // A face is no picture to enlarge: without the picture's round button.
  std::wstring xml =
      L"<RichEditContent><para break=\"0\" disable-layout=\"1\"><img type=\"smiley_img\" path=\"" +
      chatmarkup::Attribute(path) + L"\" imgidx=\"" + std::to_wstring(index) +
      L"\" id=\"zzz\" size=\"22,22\" max-size=\"22,22\" minsize=\"\" scaring=\"1\" "
      L"cursor=\"hand\" show-magnifier=\"0\" /></para></RichEditContent>";
  m_pSendEdit->InsertContent(xml, -2);
}

void CQNSendRichEdit::Copy() {
  if (m_pSendEdit) m_pSendEdit->Copy();
}

void CQNSendRichEdit::Cut() {
  if (m_pSendEdit) m_pSendEdit->Cut();
}

void CQNSendRichEdit::Paste() {
  if (m_pSendEdit) m_pSendEdit->PasteText();
}

void CQNSendRichEdit::SetFocus() {
  if (!m_pSendEdit) return;
  // The host window takes the system focus first, then the edit takes it within the host.
  if (m_hWnd) ::SetFocus(m_hWnd);
  m_pSendEdit->SetFocus();
}

bool CQNSendRichEdit::ShowContextMenu(dui::EventArgs*) {
  if (!m_pSendEdit) return true;
  long start = 0, end = 0;
  m_pSendEdit->GetSelection(&start, &end);
  bool selected = start != end;
  UINT cmd = 0;
  {
    // The block destroys the menu before the chosen command runs on the edit.
    XmlPopupMenu menu;
    menu.Load(L"menu_template", L"SMENU");
    menu.AddItem(L"复制(&S)", 1, selected, false);
    menu.AddItem(L"剪切(&X)", 2, selected, false);
    menu.AddItem(L"粘贴(&C)", 3, true, false);
    menu.AddItem(L"全选(&A)", 4, true, false);
    POINT pt{0, 0};
    GetCursorPos(&pt);
    // TPM_RETURNCMD makes the call return the item's id, matched in the switch below; 0, for a
    // dismissed menu, falls to the default.
    cmd = menu.TrackPopup(TPM_RETURNCMD, pt.x, pt.y, m_hWnd);
  }
  switch (cmd) {
    case 1: m_pSendEdit->Copy(); break;
    case 2: m_pSendEdit->Cut(); break;
    case 3: m_pSendEdit->PasteText(); break;
    case 4: m_pSendEdit->SelectAll(); break;
    default: break;
  }
  return true;
}

// The QR-code page: the code to scan, its renewal and the poll that waits
// for the scan's confirmation.
#include <cstring>
#include <mutex>
#include <optional>

#include "LoginDialogInternal.h"
#include "PathFunctions.h"
#include "winbase/process.h"

using namespace logindlg;

namespace {
// Gets a login code on a worker thread, shows it as a picture and turns a confirmed scan into a
// login. GetQRcodeInfo makes the request and TakeQRCode stores the code's three values on the
// dialog's thread, where PollQRLogin reads them. Poll replies come in through
// LoginCallBackGetResult, which posts a copy to OnQRLoginResult. That one claims m_uid under
// m_uidLock and goes on to UpdateRoomInfo, or asks for a new code.
const char kMobileTip[] = "电脑端Quelnar登录确认";
constexpr int kPollReplyType = 27;

std::string Redacted(const char* text) { return OstrelRedactForLog(text ? text : ""); }
}  // namespace

void CQNLoginDlg::GetQRcodeInfo() {
  std::string clientId = Ansi(m_clientId);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "GetQRcodeInfo clientid = %s", clientId.c_str());
  // Two quick refreshes may take tickets 1 and 2; reply 1 then finds m_qrTicket at 2 and is
  // dropped, whichever reply comes first.
  const unsigned ticket = ++m_qrTicket;
  ++m_startRepliesDue;
  StartWorker([clientId, ticket]() mutable -> Task {
    // A writable copy for the call, its size counting the terminating zero. The lambda is mutable
    // so that clientId.data() is writable too.
    char tip[sizeof kMobileTip];
    memcpy(tip, kMobileTip, sizeof kMobileTip);
    std::optional<std::string> reply;
    if (char* text = COstrel::qrLoginContent(clientId.data(), tip)) {
      ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "GetQRcodeInfo retInfo = %s", Redacted(text).c_str());
      reply = text;
      delete[] text;
    }
    return [ticket, reply](CQNLoginDlg& dlg) { dlg.TakeQRCode(ticket, reply); };
  });
}

void CQNLoginDlg::TakeQRCode(unsigned ticket, const std::optional<std::string>& reply) {
  // Comes before the checks because GetQRcodeInfo raised m_startRepliesDue for outdated and
  // unanswered requests as well.
  StartupReplyTaken();
  // A later request is under way: its code is the one to show.
  if (ticket != m_qrTicket) return;
  // No answer keeps the previous code's values, while an answer with another status clears them
  // below.
  if (!reply) return;
  FlatMap map;
  ParseJsonToMap(reply->c_str(), &map);
  if (Value(map, "status") == "1") {
    m_qrContent = Wide(Value(map, "content"));
    m_qrId = Wide(Value(map, "qrid"));
    m_qrEnc = Wide(Value(map, "qrenc"));
  } else {
    m_qrContent.Empty();
    m_qrId.Empty();
    m_qrEnc.Empty();
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "GetQRcodeInfo error");
  }
  SetStaticQRCode();
  Invalidate();
}

void CQNLoginDlg::SetStaticQRCode() {
  // Content that arrives before the control exists stays in m_qrContent until LayoutQRPage creates
  // the control and draws it.
  if (m_qrContent.IsEmpty() || !m_qrCode.GetSafeHwnd()) return;
  std::string content = Ansi(m_qrContent);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "SetStaticQRCode qraddr = %s",
                 Redacted(content.c_str()).c_str());
  m_qrCode.SetQRText(content);
}

// The code's values belong to the dialog's thread; the new code comes with
// the request's reply.
void CQNLoginDlg::RefreshQRCode() { GetQRcodeInfo(); }

void CQNLoginDlg::OnBnClickedQRcode() {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnBnClickedQRcode");
  RefreshQRCode();
}

void CQNLoginDlg::LayoutQRPage(bool keepCode) {
  CRect client;
  GetClientRect(&client);
  const int w = client.Width(), bottom = client.bottom;
  MoveItem(IDC_LOGIN_CLOSE, CRect(w - 27, 0, w, 26));
  MoveItem(IDC_LOGIN_MINIMIZE, CRect(w - 54, 0, w - 27, 26));
  for (int id : {IDC_LOGIN_NAME, IDC_LOGIN_PASSWORD, IDC_LOGIN_BUTTON}) ShowItem(id, false);
  // Each control is created only once, so the layout can run again on the same window.
  if (!m_qrCode.GetSafeHwnd()) {
    m_rcQRHome = CRect(169, 108, 321, 260);
    m_qrCode.Create(L"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, m_rcQRHome, this, IDC_LOGIN_QRCODE);
  }
  if (!keepCode) {
    SetStaticQRCode();
    Invalidate();
  }
  if (!m_qrHelp.GetSafeHwnd()) {
    m_qrHelp.Create(L"", WS_CHILD, CRect(260, 108, 412, 260), this, IDC_LOGIN_QR_HELP);
    m_qrHelp.SetImagePath((GetExeDirectory() + L"res\\png\\login_qrcode_hellp.png").c_str());
  }
  ShowItem(IDC_LOGIN_QR_HELP, false);
  if (!m_qrCaption.GetSafeHwnd()) {
    // The caption and the account link beside it share one line under the
    // code, centred together and wide enough for their whole texts.
    m_qrCaption.Create(L"使用QuelnarAPP扫码登录", WS_CHILD | WS_VISIBLE | SS_RIGHT,
                       CRect(100, bottom - 38, 325, bottom - 14), this, IDC_LOGIN_QR_CAPTION);
    m_qrCaption.SetFont(m_font20);
  }
  MoveItem(IDC_LOGIN_ACCOUNT_LINK, CRect(325, bottom - 38, 440, bottom - 14));
  MoveItem(IDC_LOGIN_BUSY, CRect(w / 2 - 50, 160, w / 2 + 100, 210));
  ShowItem(IDC_LOGIN_BUSY, false);
  PlaceLinks(bottom);
}

void CQNLoginDlg::PollQRLogin() {
  std::string clientId = Ansi(m_clientId), qrId = Ansi(m_qrId), qrEnc = Ansi(m_qrEnc);
  COstrel::qrLoginMonitor(clientId.data(), qrId.data(), qrEnc.data());
}

// Takes ownership of msg, which must come from new[]. The task runs later, so it carries its own
// string, and no dialog member is touched here.
void CQNLoginDlg::LoginCallBackGetResult(char* msg, int ret, int type) {
  if (!msg) return;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "LoginCallBackGetResult(msg = %s, ret = %d, type = %d)",
                 Redacted(msg).c_str(), ret, type);
  if (type == kPollReplyType && ret == 0 && *msg)
    PostToDialog(
        [reply = std::string(msg)](CQNLoginDlg& dlg) { dlg.OnQRLoginResult(reply.c_str()); });
  delete[] msg;
}

void CQNLoginDlg::OnQRLoginResult(const char* reply) {
  FlatMap map;
  ParseJsonToMap(reply, &map);
  // Set under the lock but acted on after its release: UpdateRoomInfo leads to RequestLiveRoom,
  // which locks m_uidLock again on this thread, and a std::mutex is not recursive.
  bool claimed = false;
  if (Value(map, "status") == "1") {
    // A confirmation that comes again: the first one claims.
    std::lock_guard<std::mutex> lk(m_uidLock);
    // RequestLoginRoom empties m_uid when the room request fails, so a later confirmation can
    // claim again.
    if (m_uid.IsEmpty()) {
      m_uid = Wide(Value(map, "uid"));
      if (Value(map, "isCertify") == "1") m_isCertify = true;
      claimed = true;
    }
  }
  if (claimed) {
    for (int id : {IDC_LOGIN_SAFE_LINK, IDC_LOGIN_EMERGENCY_LINK, IDC_LOGIN_ACCOUNT_LINK})
      ShowItem(id, false);
    UpdateRoomInfo(LoginPath::QRCode);
  } else if (Value(map, "type") == "4") {
    RefreshQRCode();
  }
}

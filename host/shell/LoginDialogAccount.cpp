// The logins by account, safe account, emergency room and launch room, and
// the live room that follows a login with a user id.
#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "BFIniFileReader.h"
#include "LoginDialogInternal.h"
#include "LoginLink.h"
#include "PathFunctions.h"
#include "TalvenorApp.h"
#include "winbase/clock.h"
#include "winbase/dataprotect.h"

using namespace logindlg;

namespace {
// Checked in this order: the full-width set an input method gives, then ASCII.
const wchar_t* const kForbidden[] = {L"！", L"@", L"#", L"￥", L"%", L"……", L"&", L"*",
                                     L"!",  L"@", L"#", L"$",  L"%", L"^",  L"&", L"*"};
const char kWatchSuffix[] = "?isVelmoriaAPP=0";

struct CacheKey {
  const wchar_t* section;
  const wchar_t* key;
};
// The room cache, in the order its values are written.
const CacheKey kRoomId{L"SettingRoomId", L"RoomId"};
const CacheKey kRoomPW{L"SettingRoomPW", L"RoomPW"};
const CacheKey kNickName{L"SettingNickName", L"NickName"};
const CacheKey kIntroduce{L"SettingIntroduce", L"Introduce"};
const CacheKey kTitle{L"SettingTitle", L"Title"};
const CacheKey kWatchUrl{L"SettingWatchUrl", L"WatchUrl"};

CString CachePath() { return (GetExeDirectory() + L"config\\roomidconfig.ini").c_str(); }

// A value that does not open with this user's key is a password an older
// build stored plainly; it is taken as it is and rewritten sealed.
CString OpenRoomPassword(const CString& stored) {
  std::string plain;
  if (winbase::UnprotectString(Ansi(stored), &plain)) return Wide(plain);
  return stored;
}

// The login reply: null, empty or without a user id is a refusal too.
struct LoginReply {
  bool ok = false;
  bool refused = false;  // "result" "0": the service said why
  FlatMap map;
};

LoginReply AskLogin(const CString& account, const CString& password) {
  std::string name = Ansi(account), pwd = Ansi(password);
  char empty[] = "";
  char empty2[] = "";
  char* reply = COstrel::velMoriaLogin(empty, name.data(), pwd.data(), empty2);
  LoginReply out;
  if (reply && *reply) ParseJsonToMap(reply, &out.map);
  delete[] reply;
  out.refused = Value(out.map, "result") == "0";
  out.ok = !out.refused && !Value(out.map, "uid").empty();
  return out;
}
}  // namespace

bool CQNLoginDlg::CheckLoginInput(const CString& emptyText) {
  auto fail = [this](const CString& text, const char* log) {
    ShowPrompt(this, text);
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "%s", log);
    return false;
  };
  if (m_nickName.IsEmpty()) return fail(emptyText, "m_nickName is empty");
  for (const wchar_t* bad : kForbidden)
    if (m_nickName.Find(bad) >= 0) return fail(L"名称不能包含特殊字符！", "m_nickName is error");
  if (m_roomPassword.IsEmpty()) return fail(L"密码不能为空！", "m_roomPassword is empty");
  return true;
}

void CQNLoginDlg::OnRoomLogin() {
  if (!CheckLoginInput(L"名称不能为空！")) return;
  if (CTalvenorApp* app = TheApp()) {
    SetLoginText(app->LoginParams.nickName, Ansi(m_nickName).c_str());
    SetLoginText(app->LoginParams.password, Ansi(m_roomPassword).c_str());
  }
  ShowItem(IDC_LOGIN_BUTTON, false);
  ShowItem(IDC_LOGIN_BUSY, true);
  StartBusyDots();
  StartBaseInit();
}

void CQNLoginDlg::OnSafeLogin() {
  if (!CheckLoginInput(L"账号不能为空！")) return;
  ShowItem(IDC_LOGIN_BUTTON, false);
  ShowItem(IDC_LOGIN_BUSY, true);
  StartBusyDots();
  ShowItem(IDC_LOGIN_SAFE_LINK, false);
  StartWorker([this] { SafeLoginThread(); });
}

void CQNLoginDlg::SafeLoginThread() {
  LoginReply login = AskLogin(m_nickName, m_roomPassword);
  if (!login.ok) {
    ShowPrompt(this, login.refused ? Wide(Value(login.map, "errorMsg")) : CString(L"登录失败！"));
    PostFailed();
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "velMoriaLogin Fail");
    return;
  }
  std::string uid = Value(login.map, "uid"), realname = Value(login.map, "realname");
  FlatMap map;
  if (!TakeServiceRoom(COstrel::getCloudLiveRoom(uid.data(), realname.data()), "getCloudLiveRoom",
                       &map))
    return;
  StoreServiceRoom(map, realname);
  RunInit();
}

bool CQNLoginDlg::TakeServiceRoom(char* reply, const char* request, FlatMap* map) {
  if (!reply || !*reply) {
    delete[] reply;
    ShowPrompt(this, L"获取直播间信息失败！");
    PostFailed();
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "%s Fail", request);
    return false;
  }
  ParseJsonToMap(reply, map);
  delete[] reply;
  return true;
}

void CQNLoginDlg::StoreServiceRoom(FlatMap& map, const std::string& nickName) {
  CTalvenorApp* app = TheApp();
  if (!app) return;
  LoginParamsRecord& p = app->LoginParams;
  SetLoginText(p.roomId, Value(map, "roomId").c_str());
  SetLoginText(p.password, Value(map, "anchorPwd").c_str());
  SetLoginText(p.nickName, nickName.c_str());
  p.watchUrl = Wide(Value(map, "watchUrl") + kWatchSuffix).GetString();
  p.title = Wide(Value(map, "title")).GetString();
  p.introduce = Wide(Value(map, "introduce")).GetString();
}

void CQNLoginDlg::OnAccountLogin() {
  if (!CheckLoginInput(L"账号不能为空！")) return;
  ShowItem(IDC_LOGIN_BUTTON, false);
  ShowItem(IDC_LOGIN_ACCOUNT_LINK, false);
  StartWorker([this] { UpdateRoomInfo(LoginPath::Account); });
}

bool CQNLoginDlg::AccountLogin() {
  LoginReply login = AskLogin(m_nickName, m_roomPassword);
  if (!login.ok) {
    ShowPrompt(this, login.refused ? Wide(Value(login.map, "errorMsg")) : CString(L"登录失败！"));
    PostFailed();
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "velMoriaLogin Fail");
    return false;
  }
  {
    std::lock_guard<std::mutex> lk(m_uidLock);
    m_uid = Wide(Value(login.map, "uid"));
  }
  m_isCertify = Value(login.map, "isCertify") == "1";
  return true;
}

void CQNLoginDlg::StartEmergencyLogin() {
  for (int id : {IDC_LOGIN_QR_CAPTION, IDC_LOGIN_QRCODE, IDC_LOGIN_QR_HELP, IDC_LOGIN_SAFE_LINK,
                 IDC_LOGIN_ACCOUNT_LINK, IDC_LOGIN_EMERGENCY_LINK})
    ShowItem(id, false);
  ShowItem(IDC_LOGIN_BUSY, true);
  StartBusyDots();
  StartWorker([this] { EmergencyLoginThread(); });
}

void CQNLoginDlg::EmergencyLoginThread() {
  CTalvenorApp* app = TheApp();
  if (!app) return;
  LoginParamsRecord& p = app->LoginParams;
  CBFIniFileReader cache(CachePath());
  auto read = [&cache](const CacheKey& k) { return cache.ReadString(k.section, k.key, L""); };
  CString roomId = read(kRoomId), roomPw = read(kRoomPW);
  if (!roomPw.IsEmpty()) roomPw = OpenRoomPassword(roomPw);
  if (roomId.IsEmpty() || roomPw.IsEmpty()) {
    FlatMap map;
    if (!TakeServiceRoom(COstrel::getCloudGetAnonymousLiveRoom(), "getCloudGetAnonymousLiveRoom",
                         &map))
      return;
    StoreServiceRoom(map, Value(map, "nickName"));
  } else {
    SetLoginText(p.roomId, Ansi(roomId).c_str());
    SetLoginText(p.password, Ansi(roomPw).c_str());
    SetLoginText(p.nickName, Ansi(read(kNickName)).c_str());
    p.watchUrl = read(kWatchUrl).GetString();
    p.title = read(kTitle).GetString();
    p.introduce = read(kIntroduce).GetString();
  }
  // The cache holds the room password only sealed for this user.
  const std::string sealed = winbase::ProtectString(p.password);
  cache.WriteString(kRoomId.section, kRoomId.key, Wide(p.roomId));
  cache.WriteString(kRoomPW.section, kRoomPW.key, Wide(sealed));
  cache.WriteString(kNickName.section, kNickName.key, Wide(p.nickName));
  cache.WriteString(kIntroduce.section, kIntroduce.key, p.introduce.c_str());
  cache.WriteString(kTitle.section, kTitle.key, p.title.c_str());
  cache.WriteString(kWatchUrl.section, kWatchUrl.key, p.watchUrl.c_str());
  std::string file = Ansi(CachePath());
  std::replace(file.begin(), file.end(), '\\', '/');
  ::chmod(file.c_str(), 0600);
  RunInit();
}

void CQNLoginDlg::ShowLoginBusy() {
  StartBusyDots();
  for (int id : {IDC_LOGIN_QR_CAPTION, IDC_LOGIN_QRCODE, IDC_LOGIN_QR_HELP}) ShowItem(id, false);
  ShowItem(IDC_LOGIN_BUSY, true);
}

bool CQNLoginDlg::UseLaunchAccount() {
  CTalvenorApp* app = TheApp();
  if (!app || !app->LoginParams.userId[0] || !app->LoginParams.liveId[0]) return false;
  // Any web page can open a launch link: the presenter confirms its account
  // and room, or goes to the login pages.
  if (!ConfirmLaunchAccount(this, Wide(app->LoginParams.userId).GetString(),
                            Wide(app->LoginParams.liveId).GetString())) {
    PostFailed();
    return false;
  }
  {
    std::lock_guard<std::mutex> lk(m_uidLock);
    m_uid = Wide(app->LoginParams.userId);
  }
  // The link vouches for nothing: the room reply says whether it is certified.
  m_isCertify = false;
  m_liveId = Wide(app->LoginParams.liveId);
  return true;
}

void CQNLoginDlg::UpdateRoomInfo(LoginPath path) {
  ShowLoginBusy();
  if (path == LoginPath::Account && !AccountLogin()) return;
  if (path == LoginPath::Launch && !UseLaunchAccount()) return;
  DWORD start = GetTickCount();
  bool ok = RequestLiveRoom(false);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "UpdateRoomInfo time = %2f",
                 double(GetTickCount() - start) / 1000.0);
  if (ok) {
    ::KillTimer(m_hWnd, LOGIN_QRCODE_POLL_TIMER);
    ::KillTimer(m_hWnd, LOGIN_QRCODE_REFRESH_TIMER);
    LoginFirst();
    return;
  }
  ShowPrompt(this, L"创建直播间失败！");
  {
    std::lock_guard<std::mutex> lk(m_uidLock);
    m_uid.Empty();
  }
  PostFailed();
  // The QR page renews its code when it comes back; the others get theirs now.
  if (path != LoginPath::QRCode) RefreshQRCode();
}

bool CQNLoginDlg::RequestLiveRoom(bool newLive) {
  std::string uid;
  {
    std::lock_guard<std::mutex> lk(m_uidLock);
    uid = Ansi(m_uid);
  }
  std::string liveId = newLive ? std::string() : Ansi(m_liveId);
  char* reply = COstrel::createLiveRoom(uid.data(), liveId.data());
  if (!reply || !*reply) {
    delete[] reply;
    return false;
  }
  FlatMap map;
  ParseJsonToMap(reply, &map);
  delete[] reply;
  CTalvenorApp* app = TheApp();
  if (!app) return false;
  LoginParamsRecord& p = app->LoginParams;
  SetLoginText(p.roomId, Value(map, "roomId").c_str());
  SetLoginText(p.password, Value(map, "anchorPwd").c_str());
  SetLoginText(p.nickName, Value(map, "nickName").c_str());
  p.invitationCode = Wide(Value(map, "invitationCode")).GetString();
  p.watchUrl = Wide(Value(map, "watchUrl")).GetString();
  p.title = Wide(Value(map, "title")).GetString();
  p.introduce = Wide(Value(map, "introduce")).GetString();
  SetLoginText(p.liveId, Value(map, "liveId").c_str());
  m_liveId = Wide(Value(map, "liveId"));
  if (Value(map, "isCertify") == "1") m_isCertify = true;
  return true;
}

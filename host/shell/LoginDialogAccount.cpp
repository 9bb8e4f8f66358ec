// The logins by account, safe account, emergency room and launch room, and
// the live room that follows a login with a user id.
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <optional>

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

// In the user's settings; earlier versions kept it beside the program.
CString CachePath() {
  return GetUserSettingsPath(L"roomidconfig.ini", L"config/roomidconfig.ini").c_str();
}

// A value that does not open with this user's key is a password an older
// build stored plainly; it is taken as it is and rewritten sealed.
CString OpenRoomPassword(const CString& stored) {
  std::string plain;
  if (winbase::UnprotectString(Ansi(stored), &plain)) return Wide(plain);
  return stored;
}

// A reply of a synchronous request, parsed; none when null or empty.
std::optional<FlatMap> TakeReply(char* reply) {
  std::optional<FlatMap> map;
  if (reply && *reply) ParseJsonToMap(reply, &map.emplace());
  delete[] reply;
  return map;
}
}  // namespace

// The login reply: null, empty or without a user id is a refusal too.
struct CQNLoginDlg::LoginReply {
  bool ok = false;
  bool refused = false;  // "result" "0": the service said why
  FlatMap map;

  // Asks on the calling thread (a worker).
  static LoginReply Ask(std::string name, std::string pwd) {
    char empty[] = "";
    char empty2[] = "";
    LoginReply out;
    if (std::optional<FlatMap> map =
            TakeReply(COstrel::velMoriaLogin(empty, name.data(), pwd.data(), empty2)))
      out.map = std::move(*map);
    out.refused = Value(out.map, "result") == "0";
    out.ok = !out.refused && !Value(out.map, "uid").empty();
    return out;
  }
};

// The room of the safe or the emergency login, as LoginParams takes it.
struct CQNLoginDlg::RoomValues {
  std::string roomId, password, nickName;
  std::wstring watchUrl, title, introduce;

  // From a service reply; the watch link gets the app suffix.
  static RoomValues FromService(FlatMap& map, const std::string& nickName) {
    return {Value(map, "roomId"),
            Value(map, "anchorPwd"),
            nickName,
            Wide(Value(map, "watchUrl") + kWatchSuffix).GetString(),
            Wide(Value(map, "title")).GetString(),
            Wide(Value(map, "introduce")).GetString()};
  }
};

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
  StartWorker([name = Ansi(m_nickName), pwd = Ansi(m_roomPassword)]() -> Task {
    LoginReply login = LoginReply::Ask(name, pwd);
    std::optional<RoomValues> room;
    if (login.ok) {
      std::string uid = Value(login.map, "uid"), realname = Value(login.map, "realname");
      if (std::optional<FlatMap> map =
              TakeReply(COstrel::getCloudLiveRoom(uid.data(), realname.data())))
        room = RoomValues::FromService(*map, realname);
    }
    return [login, room](CQNLoginDlg& dlg) {
      if (!dlg.TakeLoginReply(login) || !dlg.TakeServiceRoom(room, "getCloudLiveRoom")) return;
      dlg.StoreRoomValues(*room);
      dlg.StartInit(false);
    };
  });
}

bool CQNLoginDlg::TakeLoginReply(const LoginReply& login) {
  if (login.ok) return true;
  FlatMap map = login.map;
  ShowPrompt(this, login.refused ? Wide(Value(map, "errorMsg")) : CString(L"登录失败！"));
  PostFailed();
  ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "velMoriaLogin Fail");
  return false;
}

bool CQNLoginDlg::TakeServiceRoom(const std::optional<RoomValues>& room, const char* request) {
  if (room) return true;
  ShowPrompt(this, L"获取直播间信息失败！");
  PostFailed();
  ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "%s Fail", request);
  return false;
}

void CQNLoginDlg::StoreRoomValues(const RoomValues& room) {
  CTalvenorApp* app = TheApp();
  if (!app) return;
  LoginParamsRecord& p = app->LoginParams;
  SetLoginText(p.roomId, room.roomId.c_str());
  SetLoginText(p.password, room.password.c_str());
  SetLoginText(p.nickName, room.nickName.c_str());
  p.watchUrl = room.watchUrl;
  p.title = room.title;
  p.introduce = room.introduce;
}

void CQNLoginDlg::OnAccountLogin() {
  if (!CheckLoginInput(L"账号不能为空！")) return;
  ShowItem(IDC_LOGIN_BUTTON, false);
  ShowItem(IDC_LOGIN_ACCOUNT_LINK, false);
  UpdateRoomInfo(LoginPath::Account);
}

void CQNLoginDlg::AccountLogin() {
  StartWorker([name = Ansi(m_nickName), pwd = Ansi(m_roomPassword)]() -> Task {
    return [login = LoginReply::Ask(name, pwd)](CQNLoginDlg& dlg) {
      if (!dlg.TakeLoginReply(login)) return;
      FlatMap map = login.map;
      {
        std::lock_guard<std::mutex> lk(dlg.m_uidLock);
        dlg.m_uid = Wide(Value(map, "uid"));
      }
      dlg.m_isCertify = Value(map, "isCertify") == "1";
      dlg.RequestLoginRoom(LoginPath::Account);
    };
  });
}

void CQNLoginDlg::StartEmergencyLogin() {
  for (int id : {IDC_LOGIN_QR_CAPTION, IDC_LOGIN_QRCODE, IDC_LOGIN_QR_HELP, IDC_LOGIN_SAFE_LINK,
                 IDC_LOGIN_ACCOUNT_LINK, IDC_LOGIN_EMERGENCY_LINK})
    ShowItem(id, false);
  ShowItem(IDC_LOGIN_BUSY, true);
  StartBusyDots();
  StartWorker([]() -> Task {
    // The cached room, or an anonymous one from the service.
    CBFIniFileReader cache(CachePath());
    auto read = [&cache](const CacheKey& k) { return cache.ReadString(k.section, k.key, L""); };
    CString roomId = read(kRoomId), roomPw = read(kRoomPW);
    if (!roomPw.IsEmpty()) roomPw = OpenRoomPassword(roomPw);
    std::optional<RoomValues> room;
    if (roomId.IsEmpty() || roomPw.IsEmpty()) {
      if (std::optional<FlatMap> map = TakeReply(COstrel::getCloudGetAnonymousLiveRoom()))
        room = RoomValues::FromService(*map, Value(*map, "nickName"));
    } else {
      room = RoomValues{Ansi(roomId),
                        Ansi(roomPw),
                        Ansi(read(kNickName)),
                        read(kWatchUrl).GetString(),
                        read(kTitle).GetString(),
                        read(kIntroduce).GetString()};
    }
    if (room) {
      // The cache holds the room password only sealed for this user.
      const std::string sealed = winbase::ProtectString(room->password);
      cache.WriteString(kRoomId.section, kRoomId.key, Wide(room->roomId));
      cache.WriteString(kRoomPW.section, kRoomPW.key, Wide(sealed));
      cache.WriteString(kNickName.section, kNickName.key, Wide(room->nickName));
      cache.WriteString(kIntroduce.section, kIntroduce.key, room->introduce.c_str());
      cache.WriteString(kTitle.section, kTitle.key, room->title.c_str());
      cache.WriteString(kWatchUrl.section, kWatchUrl.key, room->watchUrl.c_str());
      std::string file = Ansi(CachePath());
      std::replace(file.begin(), file.end(), '\\', '/');
      ::chmod(file.c_str(), 0600);
    }
    return [room](CQNLoginDlg& dlg) {
      if (!dlg.TakeServiceRoom(room, "getCloudGetAnonymousLiveRoom")) return;
      dlg.StoreRoomValues(*room);
      dlg.StartInit(false);
    };
  });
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
  // A launch link is given only to a certified presenter; the question above
  // is what keeps a web page from choosing the account and the room.
  m_isCertify = true;
  m_liveId = Wide(app->LoginParams.liveId);
  return true;
}

void CQNLoginDlg::UpdateRoomInfo(LoginPath path) {
  ShowLoginBusy();
  // The account login goes on to the room once its reply is taken.
  if (path == LoginPath::Account) return AccountLogin();
  if (path == LoginPath::Launch && !UseLaunchAccount()) return;
  RequestLoginRoom(path);
}

void CQNLoginDlg::RequestLoginRoom(LoginPath path) {
  DWORD start = GetTickCount();
  RequestLiveRoom(false, [path, start](CQNLoginDlg& dlg, bool ok) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "UpdateRoomInfo time = %2f",
                   double(GetTickCount() - start) / 1000.0);
    if (ok) {
      dlg.KillTimer(LOGIN_QRCODE_POLL_TIMER);
      dlg.KillTimer(LOGIN_QRCODE_REFRESH_TIMER);
      dlg.LoginFirst();
      return;
    }
    dlg.ShowPrompt(&dlg, L"创建直播间失败！");
    {
      std::lock_guard<std::mutex> lk(dlg.m_uidLock);
      dlg.m_uid.Empty();
    }
    dlg.PostFailed();
    // The QR page renews its code when it comes back; the others get theirs now.
    if (path != LoginPath::QRCode) dlg.RefreshQRCode();
  });
}

void CQNLoginDlg::RequestLiveRoom(bool newLive, RoomThen then) {
  std::string uid;
  {
    std::lock_guard<std::mutex> lk(m_uidLock);
    uid = Ansi(m_uid);
  }
  std::string liveId = newLive ? std::string() : Ansi(m_liveId);
  StartWorker([uid, liveId, then = std::move(then)]() mutable -> Task {
    std::optional<FlatMap> map = TakeReply(COstrel::createLiveRoom(uid.data(), liveId.data()));
    return [map, then](CQNLoginDlg& dlg) mutable {
      const bool ok = map && dlg.StoreLiveRoom(*map);
      then(dlg, ok);
    };
  });
}

void CQNLoginDlg::RequestLiveRoom(bool newLive, HWND notify, UINT message) {
  RequestLiveRoom(newLive, [notify, message](CQNLoginDlg&, bool ok) {
    ::PostMessageW(notify, message, ok ? 1 : 0, 0);
  });
}

bool CQNLoginDlg::StoreLiveRoom(FlatMap& map) {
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
  return true;
}

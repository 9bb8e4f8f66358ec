#include "TalvenorApp.h"

#include <cstring>

#include "ChatUiClasses.h"
#include "FileVersions.h"
#include "Ostrel.h"
#include "PathFunctions.h"
#include "QNLoginDlg.h"
#include "QNUpdatePackageDlg.h"
#include "ServiceSettings.h"
#include "SkinManager.h"
#include "ToolsFunction.h"
#include "commctrl.h"
#include "gdiplus.h"
#include "objbase.h"
#include "richedit/SAntialiasSkin.h"
#include "richedit/SButtonEx.h"
#include "richedit/SColorMask.h"
#include "richedit/SImageView.h"
#include "richedit/SSplitBar.h"
#include "shobjidl.h"
#include "winbase/codepage.h"
#include "winbase/error.h"
#include "winbase/module.h"
#include "winbase/process.h"
#include "winbase/threading.h"
#include "winbase/verinfo.h"

namespace {
const char kTag[] = "CTalvenorApp";
const wchar_t kScheme[] = L"talvenor://";
constexpr UINT kAboutCommand = 57664;

// The rich edit control is part of the window layer; its module only has to
// load, as the program expects it to.
const bool g_richEditModule = [] {
  winbase::RegisterBuiltinModule(L"RICHED20.dll", {});
  return true;
}();

// The program's file name and its modules' versions, served by the platform
// as their version resources.
const bool g_fileVersions = [] {
  winbase::SetFileVersions(kProgramFileName, kFileVersions);
  return true;
}();

// Copies as much of `text` as a login field holds, cut at the start of a
// character, with its NUL.
void CopyTruncated(char* out, const std::string& text) {
  size_t n = std::min(text.size(), size_t(LoginParamsRecord::kSize - 1));
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  memcpy(out, text.data(), n);
  out[n] = '\0';
}

void RegisterAboutTemplate() {
  if (winui::FindDialogTemplate(CAboutDlg::IDD)) return;
  winui::DialogTemplate t;
  t.id = CAboutDlg::IDD;
  t.caption = L"关于 Talvenor";
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  t.cx = 170;
  t.cy = 62;
  t.items = {{L"STATIC", L"Talvenor，1.0 版", SS_LEFT, 42, 14, 114, 8, 0xFFFF},
             {L"BUTTON", L"确定", BS_DEFPUSHBUTTON, 113, 41, 50, 14, IDOK}};
  winui::RegisterDialogTemplate(t);
}
}  // namespace

LoginParamsRecord::LoginParamsRecord()
    : roomId(new char[kSize]()),
      nickName(new char[kSize]()),
      password(new char[kSize]()),
      apiHost(new char[kSize]()),
      userId(new char[kSize]()),
      liveId(new char[kSize]()) {}

LoginParamsRecord::~LoginParamsRecord() {
  for (char* p : {roomId, nickName, password, apiHost, userId, liveId}) delete[] p;
}

void SetLoginText(char* buffer, const char* text) {
  if (buffer) CopyTruncated(buffer, text ? text : "");
}

CTalvenorApp* TheApp() { return static_cast<CTalvenorApp*>(AfxGetApp()); }

BEGIN_MESSAGE_MAP(CTalvenorApp, CWinApp)
ON_COMMAND(kAboutCommand, OnAppAbout)
END_MESSAGE_MAP()

CTalvenorApp::CTalvenorApp() : CWinApp(L"Talvenor") {
  SetCurrentProcessExplicitAppUserModelID(L"Talvenor.AppID.NoVersion");
}

CTalvenorApp::~CTalvenorApp() {
  if (m_hMutex) CloseHandle(m_hMutex);
}

BOOL CTalvenorApp::InitInstance() {
  // 1. One instance per user.
  m_hMutex = CreateMutexW(nullptr, TRUE, L"Talvenor");
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    AfxMessageBox(L"客户端在运行中！");
    return FALSE;
  }
  // 2.
  INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  CWinApp::InitInstance();
  AfxEnableControlContainer();
  // 3.
  COstrel::setDebugMode(true);
  // This thread runs every window: none of them waits for the network, and
  // the log says so should one ever do.
  OstrelForbidNetworkWaitsOnThisThread();
  // 4.
  MeasureScreen();
  // 5.
  COstrel::registerSDKWithApp();
  // 6.
  ParseLaunchCommandLine();
  // 7. The API host: the launch URL's (checked), else the configured one.
  std::string apiHost = m_serverAddr[0] ? m_serverAddr : GetServiceSettings().apiHost;
  SetLoginText(LoginParams.apiHost, apiHost.c_str());
  COstrel::setRootHost(LoginParams.apiHost);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "setRootHost host = %s", LoginParams.apiHost);
  // 8.
  INT_PTR update = RunUpdateDialog();
  if (update == 1 || update == -1) {
    COstrel::unInit();
    return FALSE;
  }
  // 9.
  Gdiplus::GdiplusStartupInput gdiplus;
  Gdiplus::GdiplusStartup(&m_gdiplusToken, &gdiplus, nullptr);
  OleInitialize(nullptr);
  // 10.
  std::wstring richEdit = GetExeDirectory() + L"RICHED20.dll";
  LoadLibraryW(richEdit.c_str());
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "load RICHED20.dll");
  // 11.
  StartSoui();
  // 12.
  CreateSkinManager();
  if (CSkinManager* skins = GetSkinManager()) {
    skins->SetSkinFolder((GetExeDirectory() + L"skins\\").c_str());
    skins->LoadSkinConfig();
  }
  // 13.
  SetRegistryKey(GetServiceSettings().registryKey.c_str());
  // 14.
  auto* shellManager = new CShellManager;
  // 15.
  CQNLoginDlg login(nullptr);
  m_pMainWnd = &login;
  // 16. Never the password.
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                 "show serveraddr = %s, roomid = %s, nickname = %s, liveId = %s, userId = %s",
                 LoggableText(m_serverAddr).c_str(), LoggableText(m_roomId).c_str(),
                 LoggableText(m_nickName).c_str(), LoggableText(m_liveId).c_str(),
                 LoggableText(m_userId).c_str());
  // 17.
  if (ScanCodeLogin) {
    RoomLaunchMode = false;
  } else if (m_roomId[0] && m_serverAddr[0]) {
    RoomLaunchMode = true;
    SetLoginText(LoginParams.roomId, m_roomId);
    SetLoginText(LoginParams.apiHost, m_serverAddr);
    if (m_password[0] && m_nickName[0]) {
      SetLoginText(LoginParams.password, m_password);
      SetLoginText(LoginParams.nickName, m_nickName);
    }
  } else {
    RoomLaunchMode = false;
    SetLoginText(LoginParams.liveId, m_liveId);
    SetLoginText(LoginParams.userId, m_userId);
  }
  // 18. The program's message pump for the rest of the run.
  RunLoginDialog(login);
  m_pMainWnd = nullptr;
  // 19.
  delete shellManager;
  return TRUE;
}

INT_PTR CTalvenorApp::RunLoginDialog(CQNLoginDlg& login) { return login.DoModal(); }

INT_PTR CTalvenorApp::RunUpdateDialog() {
  // The version question names the update host itself, never a launch host.
  CQNUpdatePackageDlg dlg(nullptr);
  return dlg.DoModal();
}

void CTalvenorApp::MeasureScreen() {
  int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  HDC dc = ::GetDC(nullptr);
  int ww = GetDeviceCaps(dc, DESKTOPHORZRES), yy = GetDeviceCaps(dc, DESKTOPVERTRES);
  ::ReleaseDC(nullptr, dc);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                 "GetSystemMetrics iWidth = %d, iHeight = %d, ww = %d, yy = %d", width, height, ww,
                 yy);
  ScreenPixelWidth = ww;
  ScreenPixelHeight = yy;
  ScreenScale = width > 0 ? float(ww) / float(width) : 1.0f;
  ScreenRect = CRect(0, 0, ww, yy);
  SetDpiAwareness(ScreenPixelWidth);
}

void CTalvenorApp::StartSoui() {
  // The chat panel's UI layer: its application object, the chat classes by
  // the names the layouts use, and the program's embedded UI resources.
  m_pSouiApp = new dui::SApplication(m_hInstance, L"SOUIHOST");
  RegisterChatUiClasses(m_pSouiApp);
  // The chat content's extension widgets and skins.
  m_pSouiApp->RegisterWindowClass<SImageView>();
  m_pSouiApp->RegisterWindowClass<SButtonEx>();
  m_pSouiApp->RegisterWindowClass<SSplitBar>();
  m_pSouiApp->RegisterSkinClass<SColorMask>();
  m_pSouiApp->RegisterSkinClass<SAntialiasSkin>();
  m_pSouiApp->AddResProvider(CreateProgramDuiResources(), L"uidef:xml_init");
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "AddResProvider skin");
}

int CTalvenorApp::ExitInstance() {
  AfxOleTerm(FALSE);
  Gdiplus::GdiplusShutdown(m_gdiplusToken);
  m_gdiplusToken = 0;
  OleUninitialize();
  DestroySkinManager();
  return CWinApp::ExitInstance();
}

void CTalvenorApp::ParseLaunchCommandLine() {
  // 1. The last argument, when there is one beyond the program.
  std::wstring text;
  int count = 0;
  if (LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count)) {
    if (count >= 2) {
      text = args[count - 1];
      // It may carry a room password: other local users must not read it.
      winbase::ScrubProcessArgument(count - 1);
    }
    LocalFree(args);
  }
  // 2. The version, never the command line.
  char version[260] = {};
  GetExeFileVersion(version, sizeof version);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "ParseLaunchCommandLine version = %s", version);
  // 3.
  if (text.empty()) return;
  size_t at = text.find(kScheme);
  size_t schemeLength = wcslen(kScheme);
  std::wstring part = at != std::wstring::npos     ? text.substr(at + schemeLength)
                      : text.size() > schemeLength ? text.substr(schemeLength)
                                                   : std::wstring();
  // 4. A trailing "/" (a browser may add one) goes.
  size_t slash = part.rfind(L'/');
  if (slash != std::wstring::npos && slash + 2 >= part.size()) part.erase(slash);
  // 5.
  char* ansi = CStringToAnsi(part.c_str(), 10240);
  char* decoded = new char[10240]();
  Base64Decode(decoded, 10240, ansi, int(strlen(ansi)));
  delete[] ansi;
  // 6. Never logged: it holds the room password.
  if (decoded[0]) AnalyticJSONStrParamter(MultiByteToWString(decoded, -1));
  memset(decoded, 0, 10240);
  delete[] decoded;
}

bool CTalvenorApp::AnalyticJSONStrParamter(const CString& text) {
  if (text.IsEmpty()) return false;
  char* ansi = CStringToAnsi(text, 10240);
  FlatMap map;
  ParseLaunchJsonToMap(ansi, &map);
  memset(ansi, 0, 10241);
  delete[] ansi;
  char scancode[10240] = {};
  if (!map.empty()) {
    CopyTruncated(m_serverAddr, map["serveraddr"]);
    CopyTruncated(m_roomId, map["roomid"]);
    CopyTruncated(m_password, map["password"]);
    CopyTruncated(m_nickName, map["nickname"]);
    CopyTruncated(scancode, map["scancode"]);
    CopyTruncated(m_liveId, map["liveId"]);
    CopyTruncated(m_userId, map["userId"]);
  }
  if (strcmp(scancode, "1") == 0) ScanCodeLogin = true;
  ReplaceSubString(m_serverAddr, m_serverAddr, sizeof m_serverAddr, "live", "lbapi");
  // A web page chooses the launch URL: its host is taken only when it is a
  // bare host the settings allow; otherwise the start is a normal one.
  if (m_serverAddr[0] && !IsHostOnList(m_serverAddr, GetServiceSettings().apiHostAllowList)) {
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag,
                   "AnalyticJSONStrParamter serveraddr refused: not an allowed host");
    m_serverAddr[0] = '\0';
  }
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                 "AnalyticJSONStrParamter serveraddr = %s, roomid = %s, nickname = %s, "
                 "scancode = %s, liveId = %s, userId = %s",
                 LoggableText(m_serverAddr).c_str(), LoggableText(m_roomId).c_str(),
                 LoggableText(m_nickName).c_str(), LoggableText(scancode).c_str(),
                 LoggableText(m_liveId).c_str(), LoggableText(m_userId).c_str());
  return m_serverAddr[0] && m_roomId[0];
}

void CTalvenorApp::OnAppAbout() {
  CAboutDlg about;
  about.DoModal();
}

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
ON_WM_PAINT()
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg() : CDialog((RegisterAboutTemplate(), IDD)) {
  m_hIcon = ::LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(128));
}

CAboutDlg::~CAboutDlg() {
  if (m_hIcon) ::DestroyIcon(m_hIcon);
}

// The program icon beside the text, where the template leaves room for it.
void CAboutDlg::OnPaint() {
  CPaintDC dc(this);
  CRect r(0, 0, 42, 40);
  MapDialogRect(&r);
  int size = GetSystemMetrics(SM_CXICON);
  if (m_hIcon)
    ::DrawIconEx(dc.m_hDC, (r.Width() - size) / 2, 14, m_hIcon, size, size, 0, nullptr, DI_NORMAL);
}

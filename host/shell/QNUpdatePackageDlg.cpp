#include "QNUpdatePackageDlg.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "Ostrel.h"
#include "ServiceSettings.h"
#include "ToolsFunction.h"
#include "WndMessages.h"
#include "winbase/codepage.h"
#include "winbase/error.h"
#include "winbase/paths.h"
#include "winbase/process.h"
#include "winbase/threading.h"

namespace {
const char kTag[] = "CQNUpdatePackageDlg";
const char kPackageFolder[] = "TalvenorPackage";
const char kPackageFile[] = "velMoriaClient.zip";
const char kInstaller[] = "维墨直播客户端.exe";
const COLORREF kBlue = RGB(74, 151, 247);
constexpr UINT_PTR kTimeLimitTimer = 1;

std::atomic<long long> g_maxBytes{512LL * 1024 * 1024};
std::atomic<unsigned> g_timeLimitMs{30u * 60 * 1000};

// The running dialog; workers and callbacks reach it only under the lock
// and never call into the window while holding it.
std::mutex g_mutex;
CQNUpdatePackageDlg* g_dlg = nullptr;
// Which dialog a download belongs to: a later dialog may sit at the address
// of an earlier one, so the callbacks' user value is this number instead.
intptr_t g_run = 0;

HWND RunningDialog() {
  std::lock_guard<std::mutex> lk(g_mutex);
  return g_dlg ? g_dlg->GetSafeHwnd() : nullptr;
}

void EndRunningDialog(int result) {
  if (HWND h = RunningDialog()) ::EndDialog(h, result);
}

void SetPrompt(const CString& text, intptr_t user = 0) {
  std::lock_guard<std::mutex> lk(g_mutex);
  if (g_dlg && (!user || user == g_run)) g_dlg->GetPrompt()->SetText(text);
}

void RegisterTemplate() {
  if (winui::FindDialogTemplate(CQNUpdatePackageDlg::IDD)) return;
  winui::DialogTemplate t;
  t.id = CQNUpdatePackageDlg::IDD;
  t.style = WS_POPUP;
  // Wider than the classic 153 units: the longest progress text at the
  // label's 22-pixel font needs about 250 pixels.
  t.cx = 184;
  t.cy = 35;
  t.items = {{L"STATIC", L"", SS_CENTER, 0, 0, 184, 35, CQNUpdatePackageDlg::IDC_PROMPT}};
  winui::RegisterDialogTemplate(t);
}

std::string Join(const std::string& folder, const char* name) { return folder + "\\" + name; }

// SHA-256 of a file as lower-case hex; empty when it cannot be read.
std::string FileSha256(const std::string& path) {
  FILE* f = winbase::OpenFile(path, "rb");
  if (!f || sodium_init() < 0) {
    if (f) std::fclose(f);
    return {};
  }
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) crypto_hash_sha256_update(&st, buf, n);
  bool failed = std::ferror(f);
  std::fclose(f);
  if (failed) return {};
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&st, digest);
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A new, empty folder of our own under the package folder for each package,
// so nothing an earlier package left can be taken for this one's installer.
std::string MakeUnpackFolder(const std::string& packageFolder) {
  std::string pattern = winbase::NativePath(packageFolder) + "/unpack-XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

// Starts the installer: no shell, no arguments, none of our descriptors
// beyond the standard three. 0 or the system's error.
DWORD LaunchInstaller(const std::string& path) {
  std::wstring app = winbase::Utf8ToWide(path);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = 0x00000001;  // wShowWindow is set
  si.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(app.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return GetLastError();
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return 0;
}
}  // namespace

BEGIN_MESSAGE_MAP(CQNUpdatePackageDlg, CDialog)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_WM_TIMER()
ON_WM_DESTROY()
ON_MESSAGE(WM_UPDATE_VERSION_CHECKED, OnVersionChecked)
ON_MESSAGE(WM_UPDATE_PACKAGE_READY, StartScreenSharingAppletProcess)
END_MESSAGE_MAP()

CQNUpdatePackageDlg::CQNUpdatePackageDlg(CWnd* parent)
    : CDialog((RegisterTemplate(), IDD), parent), m_brush(kBlue) {
  m_hIcon = ::LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(128));
}

CQNUpdatePackageDlg::~CQNUpdatePackageDlg() {
  {
    std::lock_guard<std::mutex> lk(g_mutex);
    if (g_dlg == this) g_dlg = nullptr;
  }
  if (m_hIcon) ::DestroyIcon(m_hIcon);
}

void CQNUpdatePackageDlg::SetPackageLimits(long long maxBytes, unsigned timeLimitMs) {
  g_maxBytes = maxBytes;
  g_timeLimitMs = timeLimitMs;
}

void CQNUpdatePackageDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_PROMPT, m_prompt);
}

BOOL CQNUpdatePackageDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  {
    std::lock_guard<std::mutex> lk(g_mutex);
    g_dlg = this;
    ++g_run;
  }
  if (m_hIcon) {
    SendMessage(WM_SETICON, 1 /* big */, LPARAM(m_hIcon));
    SendMessage(WM_SETICON, 0 /* small */, LPARAM(m_hIcon));
  }
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  m_prompt.SetTextColor(RGB(255, 255, 255));
  m_prompt.SetBkColor(kBlue);
  m_prompt.SetText(L"更新安装包...");
  std::thread(&CQNUpdatePackageDlg::StartCheckVersionUpdateThread).detach();
  return TRUE;
}

void CQNUpdatePackageDlg::OnDestroy() {
  KillTimer(kTimeLimitTimer);
  {
    std::lock_guard<std::mutex> lk(g_mutex);
    if (g_dlg == this) g_dlg = nullptr;
  }
  CDialog::OnDestroy();
}

void CQNUpdatePackageDlg::StartCheckVersionUpdateThread() {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "StartCheckVersionUpdateThread() begin...");
  char https[] = "https";
  COstrel::setHttpType(https);
  char* reply = COstrel::getVersionInfo();
  if (!reply) {
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "StartCheckVersionUpdateThread() no version reply");
    EndRunningDialog(2);
    return;
  }
  char own[260] = {};
  GetExeFileVersion(own, sizeof own);
  FlatMap map;
  ParseJsonToMap(reply, &map);
  delete[] reply;
  std::string version = map["version"].substr(0, 259);
  std::string url = map["assistant_url"];
  std::string digest = Lower(map["sha256"]);

  if (!version.empty() && IsNewerVersion(version, own)) {
    // A package is only ever taken over https from a host the settings name.
    std::string host = HttpsUrlHost(url);
    if (url.size() > 259 || host.empty() ||
        !IsHostOnList(host, GetServiceSettings().updateDownloadHosts)) {
      ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag,
                     "StartCheckVersionUpdateThread() package source refused");
      EndRunningDialog(2);
      return;
    }
    HWND dlg = nullptr;
    {
      std::lock_guard<std::mutex> lk(g_mutex);
      if (g_dlg) {
        snprintf(g_dlg->m_packageUrl, sizeof g_dlg->m_packageUrl, "%s", url.c_str());
        g_dlg->m_sha256 = digest;
        dlg = g_dlg->GetSafeHwnd();
      }
    }
    if (!dlg) return;
    CString text;
    text.Format(L"有最新版本(V%ls)，是否进行更新？", winbase::Utf8ToWide(version).c_str());
    if (::MessageBoxW(dlg, text, L"提示", MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) {
      ::EndDialog(dlg, 2);
      return;
    }
    ::SendMessageW(dlg, WM_UPDATE_VERSION_CHECKED, 1, 0);
  } else if (HWND dlg = RunningDialog()) {
    ::PostMessageW(dlg, WM_UPDATE_VERSION_CHECKED, 0, 0);
  }
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "StartCheckVersionUpdateThread() end!!!");
}

LRESULT CQNUpdatePackageDlg::OnVersionChecked(WPARAM accepted, LPARAM) {
  if (accepted == 1) {
    m_prompt.SetText(L"正在下载安装包（0%）...");
    SetTimer(kTimeLimitTimer, g_timeLimitMs.load());
    std::thread(&CQNUpdatePackageDlg::StartDownloaderThread).detach();
  } else {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "StartWebCastApp");
    EndDialog(2);
  }
  return 0;
}

void CQNUpdatePackageDlg::OnTimer(UINT_PTR id) {
  if (id != kTimeLimitTimer) return;
  KillTimer(kTimeLimitTimer);
  ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "StartDownloaderThread() time limit passed");
  EndDialog(2);
}

void CQNUpdatePackageDlg::StartDownloaderThread() {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "StartDownloaderThread() begin...");
  std::string zip = Join(CreateAppFileFolderPath(), kPackageFile);
  if (PathFileExistsA(zip.c_str())) DeleteFileA(zip.c_str());
  std::string url;
  intptr_t user = 0;
  {
    std::lock_guard<std::mutex> lk(g_mutex);
    if (!g_dlg) return;
    url = g_dlg->m_packageUrl;
    user = g_run;
  }
  CString done = DownloadFile(winbase::Utf8ToWide(zip).c_str(), winbase::Utf8ToWide(url).c_str(),
                              user, CallBackDownloadProgress, CallBackDownloadFinish);
  if (done.IsEmpty()) {
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "StartDownloaderThread() download failed");
    std::lock_guard<std::mutex> lk(g_mutex);
    HWND dlg = g_dlg && g_run == user ? g_dlg->GetSafeHwnd() : nullptr;
    if (dlg) ::PostMessageW(dlg, WM_UPDATE_PACKAGE_READY, 1, 0);
  }
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "StartDownloaderThread() end!!!");
}

void CQNUpdatePackageDlg::CallBackDownloadProgress(int progress, intptr_t user) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "CallBackDownloadProgress(progress = %d)", progress);
  if (progress > 100) {
    // More than the whole: the reply announced no length (the download then
    // counts against 1 byte). Such a package is refused when it is complete.
    std::lock_guard<std::mutex> lk(g_mutex);
    if (g_dlg && g_run == user) g_dlg->m_lengthUnknown = true;
    return;
  }
  if (progress < 1) return;
  CString text;
  text.Format(L"正在下载安装包（%d%%）...", progress);
  SetPrompt(text, user);
}

void CQNUpdatePackageDlg::CallBackDownloadFinish(const char* filePath, intptr_t user) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "CallBackDownloadFinish(filePath = %s)",
                 filePath ? filePath : "");
  std::string zip = filePath ? filePath : "";
  std::string digest;
  bool lengthUnknown = false;
  {
    std::lock_guard<std::mutex> lk(g_mutex);
    if (!g_dlg || g_run != user) {
      // The dialog has ended (time limit): the package is not wanted.
      DeleteFileA(zip.c_str());
      return;
    }
    digest = g_dlg->m_sha256;
    lengthUnknown = g_dlg->m_lengthUnknown;
  }
  // Every check that fails ends the update without a question: the program
  // starts as it is. WPARAM 1 tells the handler there is nothing to start.
  const char* refused = nullptr;
  std::string folder;
  int size = GetLocalFileSize(zip.c_str());
  if (lengthUnknown)
    refused = "length";
  else if (size <= 0 || size >= g_maxBytes.load())
    refused = "size";
  else if (!digest.empty() && FileSha256(zip) != digest)
    refused = "digest";
  else if ((folder = MakeUnpackFolder(CreateAppFileFolderPath())).empty())
    refused = "folder";
  else if (!UnzipFile(zip.c_str(), folder.c_str()))
    refused = "archive";
  DeleteFileA(zip.c_str());
  if (refused)
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "CallBackDownloadFinish package refused (%s)", refused);
  else
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "DownloadCallBack end");
  std::lock_guard<std::mutex> lk(g_mutex);
  if (!g_dlg || g_run != user) return;
  g_dlg->m_unpackFolder = refused ? std::string() : folder;
  ::PostMessageW(g_dlg->GetSafeHwnd(), WM_UPDATE_PACKAGE_READY, refused ? 1 : 0, 0);
}

LRESULT CQNUpdatePackageDlg::StartScreenSharingAppletProcess(WPARAM failed, LPARAM) {
  KillTimer(kTimeLimitTimer);
  if (failed) {
    EndDialog(2);
    return 0;
  }
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "StartScreenSharingAppletProcess() begin...");
  m_prompt.SetText(L"正在打开安装包...");
  std::string folder;
  {
    std::lock_guard<std::mutex> lk(g_mutex);
    folder = m_unpackFolder;
  }
  std::string installer = Join(folder, kInstaller);
  std::string native = winbase::NativePath(installer);
  struct stat st {};
  // The installer must be a plain file of the package, not a link elsewhere.
  if (folder.empty() || lstat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    MessageBox(L"安装包不存在，请登录当前应用程序!", L"提示", MB_OK | MB_ICONEXCLAMATION);
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag,
                   "StartScreenSharingAppletProcess() pszAppFullPath = %s The file is not exist",
                   installer.c_str());
    EndDialog(2);
    return 0;
  }
  // Unpacking keeps no permission bits: the installer is made runnable here.
  DWORD rc =
      chmod(native.c_str(), 0700) == 0 ? LaunchInstaller(native) : DWORD(ERROR_ACCESS_DENIED);
  if (rc != 0) {
    MessageBox(L"打开安装包失败，请登录当前应用程序!", L"提示", MB_OK | MB_ICONEXCLAMATION);
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "CreateProcess failed(%d).\n", int(rc));
    EndDialog(2);
    return 0;
  }
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "StartScreenSharingAppletProcess() end!!!");
  EndDialog(1);
  return 0;
}

void CQNUpdatePackageDlg::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  GetClientRect(&r);
  if (IsIconic()) {
    int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    if (m_hIcon) ::DrawIcon(dc.m_hDC, (r.Width() - cx + 1) / 2, (r.Height() - cy + 1) / 2, m_hIcon);
    return;
  }
  dc.FillSolidRect(&r, kBlue);
}

HBRUSH CQNUpdatePackageDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  if (wnd && wnd->GetDlgCtrlID() == IDC_PROMPT) {
    dc->SetTextColor(RGB(255, 255, 255));
    dc->SetBkMode(TRANSPARENT);
    return m_brush;
  }
  return CDialog::OnCtlColor(dc, wnd, ctlColor);
}

std::string CreateAppFileFolderPath() {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "CreateAppFileFolderPath()");
  char base[260] = {};
  SHGetSpecialFolderPathA(nullptr, base, CSIDL_LOCAL_APPDATA, FALSE);
  std::string folder = Join(base, kPackageFolder);
  if (!PathFileExistsA(folder.c_str())) CreateDirectoryA(folder.c_str(), nullptr);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                 "CreateAppFileFolderPath() end return szProductNameFolderPath = %s",
                 folder.c_str());
  return folder;
}

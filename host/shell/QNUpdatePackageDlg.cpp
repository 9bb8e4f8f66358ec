#include "QNUpdatePackageDlg.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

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
// Which dialog a thread or download belongs to: a later dialog may sit at the
// address of an earlier one, so threads and callbacks carry this number.
intptr_t g_run = 0;
std::atomic<int> g_workers{0};

// Counts a worker thread for as long as it runs.
struct WorkerScope {
  WorkerScope() { ++g_workers; }
  ~WorkerScope() { --g_workers; }
  WorkerScope(const WorkerScope&) = delete;
  WorkerScope& operator=(const WorkerScope&) = delete;
};

// WM_UPDATE_VERSION_CHECKED's word for a newer version that the system's
// package manager brings (beside 1: offer the package, 0: start).
constexpr WPARAM kAnnounceOnly = 2;

// The dialog of `run` while it is up, else null; the caller holds g_mutex.
CQNUpdatePackageDlg* DialogOf(intptr_t run) { return g_dlg && g_run == run ? g_dlg : nullptr; }

// Posts to the dialog of `run` when it is still up.
void PostToRun(intptr_t run, UINT message, WPARAM wParam) {
  std::lock_guard<std::mutex> lk(g_mutex);
  if (CQNUpdatePackageDlg* dlg = DialogOf(run))
    ::PostMessageW(dlg->GetSafeHwnd(), message, wParam, 0);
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

// A SHA-256 digest as the version reply must give it: 64 hex digits.
bool IsDigestText(const std::string& text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(uint8_t(c)); });
}

// Every address of a package download (the first and each redirect's) must
// be https on a host the settings name.
bool IsPackageUrl(const std::string& url, const std::vector<std::string>& hosts) {
  std::string host = HttpsUrlHost(url);
  return !host.empty() && IsHostOnList(host, hosts);
}

constexpr char kUnpackPrefix[] = "unpack-";

void RemoveUnpackFolder(const std::string& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

// A new, empty folder of our own under the package folder for each package,
// so nothing an earlier package left can be taken for this one's installer.
// The folders of earlier packages go first: an installer that was started
// runs from its folder, so it is kept only until the next update.
std::string MakeUnpackFolder(const std::string& packageFolder) {
  const std::string base = winbase::NativePath(packageFolder);
  std::error_code ec;
  std::filesystem::directory_iterator it(base, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().rfind(kUnpackPrefix, 0) == 0 && !it->is_symlink(ec))
      RemoveUnpackFolder(it->path().string());
  }
  std::string pattern = base + "/" + kUnpackPrefix + "XXXXXX";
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
ON_MESSAGE(WM_UPDATE_PACKAGE_READY, StartInstallerProcess)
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

int CQNUpdatePackageDlg::RunningWorkers() { return g_workers.load(); }

BOOL CQNUpdatePackageDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  intptr_t run = 0;
  {
    std::lock_guard<std::mutex> lk(g_mutex);
    g_dlg = this;
    run = ++g_run;
  }
  if (m_hIcon) {
    SendMessage(WM_SETICON, 1 /* big */, LPARAM(m_hIcon));
    SendMessage(WM_SETICON, 0 /* small */, LPARAM(m_hIcon));
  }
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  m_prompt.SetTextColor(RGB(255, 255, 255));
  m_prompt.SetBkColor(kBlue);
  m_prompt.SetText(L"更新安装包...");
  // The question goes to the service on a thread of its own: the presenter
  // may skip the update at once, and the answer is posted back.
  std::thread(&CQNUpdatePackageDlg::StartCheckVersionUpdateThread, run).detach();
  return TRUE;
}

void CQNUpdatePackageDlg::OnOK() { OnCancel(); }

void CQNUpdatePackageDlg::OnCancel() {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "update skipped");
  EndDialog(2);
}

void CQNUpdatePackageDlg::OnDestroy() {
  KillTimer(kTimeLimitTimer);
  {
    std::lock_guard<std::mutex> lk(g_mutex);
    if (g_dlg == this) g_dlg = nullptr;
  }
  CDialog::OnDestroy();
}

void CQNUpdatePackageDlg::StartCheckVersionUpdateThread(intptr_t run) {
  WorkerScope counted;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "StartCheckVersionUpdateThread() begin...");
  // The update host and its scheme go with this request alone: the root host
  // and the scheme of every other request stay as they are.
  char* reply = COstrel::getVersionInfo("https", GetServiceSettings().updateHost.c_str());
  if (!reply) {
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "StartCheckVersionUpdateThread() no version reply");
    PostToRun(run, WM_UPDATE_VERSION_CHECKED, 0);
    return;
  }
  char own[260] = {};
  GetExeFileVersion(own, sizeof own);
  FlatMap map;
  ParseJsonToMap(reply, &map);
  delete[] reply;
  std::string version = map["version"].substr(0, 259);
  std::string url = map["assistant_url"];
  std::string digest = AsciiLower(map["sha256"]);

  bool offer = false;
  if (!version.empty() && IsNewerVersion(version, own) && GetServiceSettings().systemUpdates) {
    // The system's package manager installed the program, and only it
    // replaces the program's files: the newer version is announced, nothing
    // is downloaded.
    std::lock_guard<std::mutex> lk(g_mutex);
    if (CQNUpdatePackageDlg* dlg = DialogOf(run)) {
      dlg->m_version = version;
      ::PostMessageW(dlg->GetSafeHwnd(), WM_UPDATE_VERSION_CHECKED, kAnnounceOnly, 0);
    }
    return;
  }
  if (!version.empty() && IsNewerVersion(version, own)) {
    // A package is only ever taken over https from a host the settings name,
    // and only with the digest it must match.
    const char* refused = nullptr;
    if (url.size() > 259 || !IsPackageUrl(url, GetServiceSettings().updateDownloadHosts))
      refused = "package source";
    else if (!IsDigestText(digest))
      refused = "no package digest";
    if (refused) {
      ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "StartCheckVersionUpdateThread() %s refused", refused);
    } else {
      std::lock_guard<std::mutex> lk(g_mutex);
      if (CQNUpdatePackageDlg* dlg = DialogOf(run)) {
        snprintf(dlg->m_packageUrl, sizeof dlg->m_packageUrl, "%s", url.c_str());
        dlg->m_sha256 = digest;
        dlg->m_version = version;
        offer = true;
      }
    }
  }
  PostToRun(run, WM_UPDATE_VERSION_CHECKED, offer ? 1 : 0);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "StartCheckVersionUpdateThread() end!!!");
}

LRESULT CQNUpdatePackageDlg::OnVersionChecked(WPARAM offer, LPARAM) {
  if (offer == kAnnounceOnly) {
    std::string version;
    {
      std::lock_guard<std::mutex> lk(g_mutex);
      version = m_version;
    }
    ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "newer version %s: updated by the system",
                   version.c_str());
    CString text;
    text.Format(L"有最新版本(V%ls)，请通过系统的软件更新（软件中心或 apt）更新本程序。",
                winbase::Utf8ToWide(version).c_str());
    MessageBox(text, L"提示", MB_OK | MB_ICONINFORMATION);
    EndDialog(2);
    return 0;
  }
  if (offer != 1) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "StartWebCastApp");
    EndDialog(2);
    return 0;
  }
  std::string version;
  intptr_t run = 0;
  {
    std::lock_guard<std::mutex> lk(g_mutex);
    version = m_version;
    run = g_run;
  }
  CString text;
  text.Format(L"有最新版本(V%ls)，是否进行更新？", winbase::Utf8ToWide(version).c_str());
  if (MessageBox(text, L"提示", MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) {
    EndDialog(2);
    return 0;
  }
  m_prompt.SetText(L"正在下载安装包（0%）...");
  SetTimer(kTimeLimitTimer, g_timeLimitMs.load());
  std::thread(&CQNUpdatePackageDlg::StartDownloaderThread, run).detach();
  return 0;
}

void CQNUpdatePackageDlg::OnTimer(UINT_PTR id) {
  if (id != kTimeLimitTimer) return;
  KillTimer(kTimeLimitTimer);
  ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "StartDownloaderThread() time limit passed");
  EndDialog(2);
}

void CQNUpdatePackageDlg::StartDownloaderThread(intptr_t run) {
  WorkerScope counted;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "StartDownloaderThread() begin...");
  std::string zip = Join(CreateAppFileFolderPath(), kPackageFile);
  if (PathFileExistsA(zip.c_str())) DeleteFileA(zip.c_str());
  std::string url;
  {
    std::lock_guard<std::mutex> lk(g_mutex);
    CQNUpdatePackageDlg* dlg = DialogOf(run);
    if (!dlg) return;
    url = dlg->m_packageUrl;
  }
  DownloadRules rules;
  rules.allowUrl = [hosts = GetServiceSettings().updateDownloadHosts](const std::string& address) {
    return IsPackageUrl(address, hosts);
  };
  rules.maxBytes = g_maxBytes.load();
  // The transfer ends once its dialog has gone (skipped, time limit) or the
  // reply turned out to have no length.
  rules.wanted = [run] {
    std::lock_guard<std::mutex> lk(g_mutex);
    CQNUpdatePackageDlg* dlg = DialogOf(run);
    return dlg && !dlg->m_lengthUnknown;
  };
  CString done = DownloadFile(winbase::Utf8ToWide(zip).c_str(), winbase::Utf8ToWide(url).c_str(),
                              run, CallBackDownloadProgress, CallBackDownloadFinish, rules);
  if (done.IsEmpty()) {
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "StartDownloaderThread() download failed");
    PostToRun(run, WM_UPDATE_PACKAGE_READY, 1);
  }
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "StartDownloaderThread() end!!!");
}

void CQNUpdatePackageDlg::CallBackDownloadProgress(int progress, intptr_t user) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "CallBackDownloadProgress(progress = %d)", progress);
  if (progress > 100) {
    // More than the whole: the reply announced no length (the download then
    // counts against 1 byte). Such a package is refused: the transfer ends.
    std::lock_guard<std::mutex> lk(g_mutex);
    if (CQNUpdatePackageDlg* dlg = DialogOf(user)) dlg->m_lengthUnknown = true;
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
    CQNUpdatePackageDlg* dlg = DialogOf(user);
    if (!dlg) {
      // The dialog has ended (time limit): the package is not wanted.
      DeleteFileA(zip.c_str());
      return;
    }
    digest = dlg->m_sha256;
    lengthUnknown = dlg->m_lengthUnknown;
  }
  // Every check that fails ends the update without a question: the program
  // starts as it is. WPARAM 1 tells the handler there is nothing to start.
  const char* refused = nullptr;
  std::string folder;
  const std::string packages = CreateAppFileFolderPath();
  int size = GetLocalFileSize(zip.c_str());
  if (lengthUnknown)
    refused = "length";
  else if (size <= 0 || size >= g_maxBytes.load())
    refused = "size";
  else if (!IsDigestText(digest) || FileSha256(zip) != digest)
    refused = "digest";
  else if ((folder = MakeUnpackFolder(packages)).empty())
    refused = "folder";
  else if (!UnzipFile(zip.c_str(), folder.c_str()))
    refused = "archive";
  DeleteFileA(zip.c_str());
  if (refused) {
    RemoveUnpackFolder(folder);
    folder.clear();
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "CallBackDownloadFinish package refused (%s)", refused);
  } else {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "DownloadCallBack end");
  }
  std::lock_guard<std::mutex> lk(g_mutex);
  CQNUpdatePackageDlg* dlg = DialogOf(user);
  if (!dlg) {
    RemoveUnpackFolder(folder);
    return;
  }
  dlg->m_unpackFolder = folder;
  ::PostMessageW(dlg->GetSafeHwnd(), WM_UPDATE_PACKAGE_READY, refused ? 1 : 0, 0);
}

LRESULT CQNUpdatePackageDlg::StartInstallerProcess(WPARAM failed, LPARAM) {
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
    RemoveUnpackFolder(folder);
    EndDialog(2);
    return 0;
  }
  // Unpacking keeps no permission bits: the installer is made runnable here.
  DWORD rc =
      chmod(native.c_str(), 0700) == 0 ? LaunchInstaller(native) : DWORD(ERROR_ACCESS_DENIED);
  if (rc != 0) {
    MessageBox(L"打开安装包失败，请登录当前应用程序!", L"提示", MB_OK | MB_ICONEXCLAMATION);
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "CreateProcess failed(%d).\n", int(rc));
    RemoveUnpackFolder(folder);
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

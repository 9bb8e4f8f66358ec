#pragma once
// The update dialog start-up runs before anything else is shown: it asks the
// service for the newest version and, when the presenter agrees, downloads
// the package, unpacks it and starts the installer it holds. It ends with 1
// only once the installer runs (the program then exits), with 2 otherwise;
// Enter or Escape skips the update at any time before that.
#include <string>

#include "ProgressPromptStatic.h"
#include "afxwin.h"

class CQNUpdatePackageDlg : public CDialog {
 public:
  enum { IDD = 417, IDC_PROMPT = 1044 };
  explicit CQNUpdatePackageDlg(CWnd* parent = nullptr);
  ~CQNUpdatePackageDlg() override;

  CString GetPromptText() const { return m_prompt.GetText(); }
  CProgressPromptStatic* GetPrompt() { return &m_prompt; }

  // Guards of the download that the package source cannot be trusted with:
  // the most bytes a package may have and how long a download may take in all.
  static void SetPackageLimits(long long maxBytes, unsigned timeLimitMs);

  // Thread functions and download callbacks (they find the dialog through
  // the one running instance and do nothing once it is gone or a later one
  // runs). `run` names the dialog that started the thread.
  static void StartCheckVersionUpdateThread(intptr_t run);
  static void StartDownloaderThread(intptr_t run);
  static void CallBackDownloadProgress(int progress, intptr_t user);
  static void CallBackDownloadFinish(const char* filePath, intptr_t user);
  // Version and download threads still running, also of dialogs that have
  // ended (a skipped query ends on its own time-out).
  static int RunningWorkers();

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  void OnCancel() override;
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  void OnTimer(UINT_PTR id);
  void OnDestroy();
  LRESULT OnVersionChecked(WPARAM accepted, LPARAM);
  // The package is ready: its installer runs as a process of its own. The log
  // lines keep the name the updater's log has always shown.
  LRESULT StartInstallerProcess(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  CProgressPromptStatic m_prompt;
  HICON m_hIcon = nullptr;
  char m_packageUrl[260] = {};
  // Filled on worker threads under the instance lock.
  std::string m_version;
  std::string m_sha256;
  std::string m_unpackFolder;
  bool m_lengthUnknown = false;
  CBrush m_brush;
};

// The package folder under the user's local application data, created when
// missing.
std::string CreateAppFileFolderPath();

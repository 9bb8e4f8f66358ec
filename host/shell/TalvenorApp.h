#pragma once
// The program's application object: the whole start-up (single instance,
// service core, screen, launch URL, root host, self-update, GDI+, OLE, the
// rich edit, SOUI, skins, the login dialog as the main window) and shutdown,
// and the process-wide records the other parts of the program read.
#include <atomic>
#include <map>
#include <string>

#include "afxwin.h"
#include "device_selection.h"

namespace dui {
class SApplication;
}

// Capture device choices: a view of the process-wide device selection, so
// the program keeps one store of them (the device dialogs fill the maps).
struct CaptureSettingsRecord {
  int& cameraIndex = g_nCameraIndex;
  int& microphoneIndex = g_nMicIndex;
  int& thirdDevice = g_nMicTestIndex;
  int& captureWidth = g_nVideoWidth;
  int& captureHeight = g_nVideoHeight;
  int& frameRate = g_nVideoFrameRate;
  int reserved = -1;
  std::map<int, std::wstring>& cameras = g_mapCameraNames;  // key: device index + 5000
  std::map<int, std::wstring>& secondDevices = g_mapResolutionNames;
  std::map<int, std::wstring>& microphones = g_mapMicNames;
};

struct RecordSettingsRecord {
  bool enabled = true;
  bool highDefinition = true;
  std::wstring folder;
};

// The values of the current login and room. The six text buffers hold
// 10240 bytes each; every copy into them goes through SetLoginText.
struct LoginParamsRecord {
  static constexpr size_t kSize = 10240;
  LoginParamsRecord();
  ~LoginParamsRecord();
  LoginParamsRecord(const LoginParamsRecord&) = delete;
  LoginParamsRecord& operator=(const LoginParamsRecord&) = delete;

  std::wstring invitationCode;
  std::wstring watchUrl;
  std::wstring title;
  std::wstring introduce;
  char* roomId;
  char* nickName;
  char* password;
  char* apiHost;
  char* userId;
  char* liveId;
};
// Copies at most 10239 bytes and a terminating zero (never cutting a character).
void SetLoginText(char* buffer, const char* text);

class CQNLoginDlg;

class CTalvenorApp : public CWinApp {
 public:
  CTalvenorApp();
  ~CTalvenorApp() override;

  BOOL InitInstance() override;
  int ExitInstance() override;
  void ParseLaunchCommandLine();
  bool AnalyticJSONStrParamter(const CString& text);
  void OnAppAbout();

  // In this order, as the other parts of the program expect them.
  ULONG_PTR m_gdiplusToken = 0;
  CaptureSettingsRecord CaptureSettings;
  std::atomic<bool> ForcedExitShown{false};
  bool RoomLaunchMode = false;
  int LoginKind = 1;
  LoginParamsRecord LoginParams;
  int ScreenPixelWidth = 0;
  int ScreenPixelHeight = 0;
  float ScreenScale = 1.0f;
  CRect ScreenRect;
  RecordSettingsRecord RecordSettings;
  dui::SApplication* m_pSouiApp = nullptr;
  char m_serverAddr[10240] = {};
  char m_roomId[10240] = {};
  char m_password[10240] = {};
  char m_nickName[10240] = {};
  char m_liveId[10240] = {};
  char m_userId[10240] = {};
  bool ScanCodeLogin = false;

 protected:
  // Step 8: the update dialog (its version question goes to the update host).
  // 1: an installer runs; -1: the dialog could not run; 2: carry on.
  virtual INT_PTR RunUpdateDialog();
  // Step 18: the login dialog's modal run, the program's message pump.
  virtual INT_PTR RunLoginDialog(CQNLoginDlg& login);
  DECLARE_MESSAGE_MAP()

 private:
  void MeasureScreen();
  void StartSoui();
  HANDLE m_hMutex = nullptr;
};

// The application object (null before it is built).
CTalvenorApp* TheApp();

// The about box (dialog 100).
class CAboutDlg : public CDialog {
 public:
  enum { IDD = 100 };
  CAboutDlg();
  ~CAboutDlg() override;

 protected:
  void OnPaint();
  DECLARE_MESSAGE_MAP()

 private:
  HICON m_hIcon = nullptr;
};

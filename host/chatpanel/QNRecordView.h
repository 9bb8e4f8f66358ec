#pragma once
// The past-broadcasts page of the side panel: a title strip over a read-only
// rich edit with one line per past broadcast (its topic as a link, its start
// time, a download and a play button). The shell asks for the list and posts
// the service's reply; a button opens the recording in the web browser.
#include <memory>
#include <string>
#include <vector>

#include "DuiHostWnd.h"
#include "SRTTipCtrl.h"
#include "WindowLink.h"
#include "afxwin.h"

class SImRichEdit;

constexpr UINT IDC_RECORD_TITLE = 220001;
constexpr UINT IDC_RECORD_EDIT = 220002;
constexpr UINT IDC_RECORD_CAPTION = 220003;

// One past broadcast.
struct RecordInfo {
  std::wstring topic;
  std::wstring startTime;
  std::wstring roomId;
};

// The record list's rich edit: a host of the window-less layer on the
// message view's layout, whose "re-message" control shows the lines.
class CQNRecordEdit : public dui::SHostWnd {
 public:
  CQNRecordEdit();
  ~CQNRecordEdit() override;

  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
  BOOL OnInitDialog();
  // Inserts the record's line at the insertion index (-1: at the end).
  void AddRecord(const RecordInfo& record);
  bool OnRecordLinkEvent(dui::EventArgs* evt);
  SImRichEdit* GetRichEdit() const { return m_pRichEdit; }
  // The line's markup, as AddRecord inserts it.
  static std::wstring BuildRecordContent(const RecordInfo& record);
  // The settings file the storage address is read from at each download
  // (empty: the program's).
  void SetSettingsFile(const std::wstring& path) { m_settingsFile = path; }
  // A watch address asked for and not answered yet.
  bool IsAskingWatchUrl() const { return m_watchAsked > 0; }

 private:
  void OpenRecording(const std::wstring& roomId, const std::wstring& action);
  // The service's answer for a "play": its watch page opened when it is one.
  void OpenWatchPage(const std::string& reply);

  SImRichEdit* m_pRichEdit;
  int m_nInsertIndex;
  std::wstring m_settingsFile;
  // The watch address is asked from a worker, which answers through this.
  std::shared_ptr<WindowLink> m_link;
  int m_watchAsked = 0;
};

// The strip over the list: "直播记录" on #34383e.
class CQNRecordTitleView : public CWnd {
 public:
  CQNRecordTitleView();
  ~CQNRecordTitleView() override;

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  DECLARE_MESSAGE_MAP()

 private:
  CBrush m_brush;
  CFont m_font;
  CStatic m_caption;
};

class CQNRecordView : public CWnd {
 public:
  CQNRecordView();
  ~CQNRecordView() override;

  BOOL CreatePane(CWnd* parent, UINT id, const RECT& rect, DWORD style = WS_CHILD | WS_VISIBLE);

  // Asks the service for the room's past broadcasts.
  void RequestPlayBackList();
  // Shows every record of the list, in order.
  void LoadWebCastRecordFirst();
  // The topic's tooltip over `rc` (the record edit's coordinates).
  void ShowTip(const CRect& rc, const CString& text);
  void HideTip();

  const std::vector<RecordInfo>& GetRecords() const { return m_records; }
  CQNRecordEdit* GetRecordEdit() { return m_pRecordEdit.get(); }
  SRTTipCtrl& GetTipCtrl() { return m_tipCtrl; }

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnDestroy();
  LRESULT OnGetRecordListResult(WPARAM, LPARAM text);
  DECLARE_MESSAGE_MAP()

 private:
  SRTTipCtrl m_tipCtrl;
  std::unique_ptr<CQNRecordEdit> m_pRecordEdit;
  CQNRecordTitleView m_titleView;
  std::vector<RecordInfo> m_records;
};

// The base address recordings are downloaded from: [RecordStorage]
// RecordStorageUrl of the settings file (the program's when empty).
std::wstring GetRecordStorageUrl(const std::wstring& settingsFile = L"");

#pragma once
// The media-file dialog: a playlist of MP4 files kept in the playlist file,
// the file played as the broadcast's source or previewed here while the
// source is something else, the playback bar, and the move to the next file
// when the engine reports the end of one.
#include <string>
#include <vector>

#include "BtnST.h"
#include "DirectShowPlay.h"
#include "DoubleStateButton.h"
#include "ImageStatics.h"
#include "PPToolTip.h"
#include "SkinListFileCtrl.h"
#include "SourceDialogTemplates.h"
#include "VideoCameraDlg.h"
#include "VideoDlgTitleView.h"
#include "VideoProgressCtrl.h"
#include "afxwin.h"

constexpr UINT IDC_DOC_DLG_PREVIEW = 170001;
constexpr UINT IDC_DOC_DLG_BAND = 170002;
constexpr UINT IDC_DOC_DLG_ADD = 170003;
constexpr UINT IDC_DOC_DLG_CLEAR = 170004;
constexpr UINT IDC_DOC_DLG_ADD_LINK = 170005;
constexpr UINT IDC_DOC_DLG_HINT_EMPTY = 170006;
constexpr UINT IDC_DOC_DLG_HINT_GO = 170007;
constexpr UINT IDC_DOC_DLG_HINT_END = 170008;
constexpr UINT IDC_DOC_DLG_LIST = 170009;
constexpr UINT IDB_DOC_DLG_ICON = 556;
constexpr UINT IDB_DOC_DLG_ADD = 548;
constexpr UINT IDB_DOC_DLG_ADD_LINK = 549;
constexpr UINT IDB_DOC_DLG_CLEAR = 550;

class CVideoDocDlg : public CDialogEx {
 public:
  enum { IDD = IDD_VIDEO_SOURCE_DLG };
  static constexpr int kWidth = 502;
  static constexpr int kHeight = 595;

  explicit CVideoDocDlg(CWnd* parent = nullptr);
  ~CVideoDocDlg() override;

  void ShowDialog(int srcType);
  void CloseDialog();
  void OnBnClickedOk();
  void ResetPlayProgress(bool playing, const char* path, int duration = 0);
  // The list control's calls.
  void PlaySelectedFile();
  void OnDeleteListFile(const CString& path, bool listEmpty);
  void ShowPlayingDeleteTip(CPoint point);
  bool IsVideoFileSource() const;
  // The local player's seek and play/pause; false when it is idle.
  bool SeekPreview(int percent);
  bool PreviewPlayOrPause(bool play);
  // The level of the local preview's sound, 0 to 1; kept for later files.
  void SetPreviewVolume(float level) { m_player.SetVolume(level); }
  // Every row's path, in order (what `out` held is replaced).
  void GetFileList(std::vector<std::string>& out) const;
  // The playlist file the rows are read from once, at creation, and saved to.
  const std::wstring& GetPlaylistPath() const { return m_strPlaylistPath; }
  void SetPlaylistPath(const std::wstring& path) { m_strPlaylistPath = path; }
  HWND GetPreviewHwnd() const { return m_previewStatic.m_hWnd; }

  // The add button's work once the file dialog has answered.
  void AddChosenFile(const CString& path);
  void OnBnClickedZvBtnAdd();
  void OnBnClickedClearList();

  const CString& GetCurrentFile() const { return m_strCurrentFile; }
  CSkinListFileCtrl* GetList() { return &m_listFile; }
  CVideoProgressCtrl* GetProgress() { return &m_progress; }
  DirectShowPlay* GetPlayer() { return &m_player; }
  CPPToolTip* GetToolTip() { return &m_toolTip; }
  CVideoDlgTitleView* GetTitleView() { return &m_titleView; }
  CWnd* GetClearButton() { return &m_btnClear; }
  bool IsHintShown() const;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  void OnLButtonDown(UINT flags, CPoint point);
  LRESULT OnPlayNextFile(WPARAM wp, LPARAM lp);
  DECLARE_MESSAGE_MAP()

 private:
  void LoadPlaylist();
  void AddFileRow(const CString& name, const char* path);
  void ShowEmptyHint(bool show);
  void ApplyMediaFileSource();
  // Makes `path` the live source (srcType 2); the source button shows the
  // file when `button` is set.
  void SwitchLiveToFile(char* path, bool button);
  void PreviewLocally(const CString& path);
  void ShowBalloonAt(CWnd* anchor, LPCWSTR text);
  void ResetIdle();

  CDoubleStateButton m_btnOk;
  CBrush m_brushWhite;
  CBrush m_brushBand;
  CFont m_font;
  CVideoDlgTitleView m_titleView;
  CImageStatic m_previewStatic;
  CVideoProgressCtrl m_progress;
  CStatic m_staticBand;
  CButtonST m_btnAdd;
  CButtonST m_btnClear;
  CStatic m_staticEmpty;
  CStatic m_staticGo;
  CButtonST m_btnAddLink;
  CStatic m_staticEnd;
  CSkinListFileCtrl m_listFile;
  CPPToolTip m_toolTip;
  DirectShowPlay m_player;
  CString m_strCurrentFile;
  std::wstring m_strPlaylistPath;
  // The narrow path of the file handed to the engine; the record points
  // into it while the file is the source.
  char m_szLivePath[260 * 4] = {};
};

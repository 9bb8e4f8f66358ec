#pragma once
// Dialogs of the framework (CDialog and CDialogEx live with the windows):
// the file dialog.
#include <string>
#include <utility>
#include <vector>

#include "afxwin.h"

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000

struct OPENFILENAMEW {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCWSTR lpstrFilter;  // pairs of text and patterns, each ended by a zero; a zero ends all
  LPWSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;  // 1-based
  LPWSTR lpstrFile;    // in: the initial name; out: the chosen path
  DWORD nMaxFile;
  LPWSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCWSTR lpstrInitialDir;
  LPCWSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCWSTR lpstrDefExt;
  LPARAM lCustData;
  void* lpfnHook;
  LPCWSTR lpTemplateName;
};
typedef OPENFILENAMEW OPENFILENAME;

// The file dialog: our own modal window with the current folder, its
// folders, the files that match the chosen filter, the filter drop-down, a
// name field and OK/Cancel. It starts in the initial folder, else the folder
// of the given name, else Documents. A name typed into the field is taken
// as a path: a folder is opened, a file (absolute or relative to the current
// folder) is the choice. Paths are native and absolute. The dialog never
// changes the process's current folder, whatever OFN_NOCHANGEDIR says.
class WINUI_API CFileDialog : public CDialog {
  DECLARE_DYNAMIC(CFileDialog)

 public:
  // `filter`: "text|patterns|text|patterns||", patterns separated by ';'.
  explicit CFileDialog(BOOL openFileDialog, LPCWSTR defExt = nullptr, LPCWSTR fileName = nullptr,
                       DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       LPCWSTR filter = nullptr, CWnd* parent = nullptr);
  INT_PTR DoModal() override;
  CString GetPathName() const;
  CString GetFileName() const;   // with its extension
  CString GetFileExt() const;    // without the dot
  CString GetFileTitle() const;  // without the extension
  CString GetFolderPath() const;

  OPENFILENAME m_ofn{};

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;
  LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void Layout();
  void Open(const std::wstring& folder);
  void FillFiles();
  bool Accept(std::wstring path);
  std::wstring Resolve(const std::wstring& typed) const;
  LRESULT Item(int id, UINT msg, WPARAM wp = 0, LPARAM lp = 0) const {
    return ::SendMessageW(::GetDlgItem(m_hWnd, id), msg, wp, lp);
  }

  BOOL open_;
  std::wstring folder_;
  std::vector<std::pair<std::wstring, std::wstring>> filters_;
  std::wstring filterBlock_;
  std::wstring title_;
  std::wstring defExt_;
  wchar_t file_[4096] = {};
  CFont font_;
};

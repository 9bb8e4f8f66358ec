#pragma once
// The shell's process identity for the task bar. Nothing here groups windows
// by it, so the call only records the id (winui::StartupCalls).
#include "windef.h"
#include "winui_export.h"

#ifndef S_OK
typedef int32_t HRESULT;
#define S_OK ((HRESULT)0)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#endif

WINUI_API HRESULT SetCurrentProcessExplicitAppUserModelID(const wchar_t* appId);

// The taskbar list: a window's button on the taskbar, added or taken away.
// Created with CoCreateInstance(CLSID_TaskbarList, ..., IID_ITaskbarList).
#include "objbase.h"

struct ITaskbarList : IUnknown {
  virtual HRESULT HrInit() = 0;
  virtual HRESULT AddTab(HWND hwnd) = 0;
  virtual HRESULT DeleteTab(HWND hwnd) = 0;
  virtual HRESULT ActivateTab(HWND hwnd) = 0;
  virtual HRESULT SetActiveAlt(HWND hwnd) = 0;
};

// Identifiers of this platform's own.
inline constexpr CLSID CLSID_TaskbarList = {
    0x7a1e0c31, 0x52b4, 0x4d0e, {0x9b, 0x61, 0x2f, 0x0d, 0x4e, 0x83, 0xa5, 0x17}};
inline constexpr IID IID_ITaskbarList = {
    0x7a1e0c32, 0x52b4, 0x4d0e, {0x9b, 0x61, 0x2f, 0x0d, 0x4e, 0x83, 0xa5, 0x17}};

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

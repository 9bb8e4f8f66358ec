#pragma once
// The built-in modules this library offers itself; registered on first use
// of the module calls.
namespace winbase_detail {
void RegisterDpiModules();
// "NTDLL.DLL", whose message table FormatMessageW serves.
void RegisterMessageModule();
}  // namespace winbase_detail

#pragma once
// The built-in modules this library offers itself.
namespace winbase_detail {
void RegisterBaseModules();
}

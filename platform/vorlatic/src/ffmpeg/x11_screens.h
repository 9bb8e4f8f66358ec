#pragma once
// Screens and windows of the X server that DISPLAY names: what the screen
// source can capture. No X server: empty lists.
#include <string>
#include <vector>

namespace vorlatic::x11 {

struct Area {
  long id = 0;  // screen index, or the X window id
  std::string name;
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

// Monitors in the server's order (XRandR), else the whole root window.
std::vector<Area> Screens();
// Top-level windows that are mapped and have a name.
std::vector<Area> Windows();
// The root window's size; false without an X server.
bool RootSize(int* w, int* h);

}  // namespace vorlatic::x11

#pragma once
// The program's own skin (the artwork the build draws into the program
// folder) loaded into a fresh skin manager for one test.
#include <gtest/gtest.h>

#include "PathFunctions.h"
#include "SkinManager.h"
#include "winui/test.h"

namespace uitest {

// A small virtual screen, for pictures of one control.
inline void InitSmallScreen(int width, int height) {
  test::InitOptions o;
  o.screen = {width, height};
  o.workArea = {0, 0, width, height};
  test::Init(o);
}

class ProgramSkin {
 public:
  ProgramSkin() {
    EXPECT_EQ(CreateSkinManager(), 1);
    GetSkinManager()->SetSkinFolder((GetExeDirectory() + L"skins/").c_str());
    EXPECT_EQ(GetSkinManager()->LoadSkinConfig(), 1);
  }
  ~ProgramSkin() { DestroySkinManager(); }
  ProgramSkin(const ProgramSkin&) = delete;
  ProgramSkin& operator=(const ProgramSkin&) = delete;
};

}  // namespace uitest

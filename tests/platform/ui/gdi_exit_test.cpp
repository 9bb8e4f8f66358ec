// The drawing layer at process exit: objects still alive, and owners that
// delete them from their own static destructors, must not bring the exit
// down.
#include <gtest/gtest.h>

#include <cstdlib>

#include "wingdi.h"

namespace {

TEST(GdiExit, ObjectsDeletedByStaticsAfterTheLayerExitCleanly) {
  // A fresh process, so the holder below is made before anything of the
  // drawing layer and therefore destroyed after it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        struct Holder {
          HBITMAP bitmap = nullptr;
          HDC dc = nullptr;
          ~Holder() {
            DeleteDC(dc);
            DeleteObject(bitmap);
          }
        };
        static Holder holder;
        holder.bitmap = CreateBitmap(4, 4, 1, 32, nullptr);
        holder.dc = CreateCompatibleDC(nullptr);
        SelectObject(holder.dc, holder.bitmap);
        CreateSolidBrush(RGB(1, 2, 3));  // never deleted
        std::exit(GetObjectType(holder.bitmap) == OBJ_BITMAP ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

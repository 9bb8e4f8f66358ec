#include <gtest/gtest.h>

#include "afxwin.h"

// What a selection gives back is the wrapper of the old object's own kind, so
// the typed overloads hand out a real pen, brush or bitmap.
TEST(AfxGdiWrappers, SelectionGivesBackTheOldObjectAsItsOwnKind) {
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CPen red(PS_SOLID, 1, RGB(255, 0, 0)), blue(PS_SOLID, 2, RGB(0, 0, 255));
  CPen* original = dc.SelectObject(&red);
  ASSERT_NE(original, nullptr);
  CPen* old = dc.SelectObject(&blue);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->m_hObject, red.m_hObject);
  EXPECT_NE(dynamic_cast<CPen*>(static_cast<CGdiObject*>(old)), nullptr);
  CBrush brush(RGB(1, 2, 3));
  CBrush* oldBrush = dc.SelectObject(&brush);
  ASSERT_NE(oldBrush, nullptr);
  EXPECT_NE(dynamic_cast<CBrush*>(static_cast<CGdiObject*>(oldBrush)), nullptr);
  dc.SelectObject(original);
  dc.SelectObject(oldBrush);
}

// The tests' call record keeps calls only while asked to.
#include <gtest/gtest.h>

#include "call_record.h"

namespace {

// This test binary reads the record: it keeps calls from the start.
const bool g_keepingCalls = (callrecord::KeepCalls(true), true);

TEST(CallRecord, KeptOnlyWhenAsked) {
  ASSERT_TRUE(g_keepingCalls);
  callrecord::KeepCalls(false);
  callrecord::Record("CQNChatView::SendText typed by the user");
  EXPECT_TRUE(callrecord::Calls().empty());
  callrecord::KeepCalls(true);
  callrecord::Record("CQNChatView::SendText");
  callrecord::Record("CQNChatView::Clear");
  EXPECT_EQ(callrecord::Calls(),
            (std::vector<std::string>{"CQNChatView::SendText", "CQNChatView::Clear"}));
  EXPECT_EQ(callrecord::CountCalls("CQNChatView::S"), 1u);
  callrecord::ClearCalls();
  EXPECT_TRUE(callrecord::Calls().empty());
}

}  // namespace

#pragma once
// The window messages of the document windows, beside the program's list of
// numbers (checked against it at compile time), and the names under which
// the document windows know the replies the shell's dispatch posts them.
#include "WndMessages.h"

// clang-format off
#define TALVENOR_DOC_MESSAGES(X)                                             \
  X(WM_DOC_SHOW_CONTENT, 4)                                                  \
  X(WM_DOC_TRANSFORM_SUCCESS, 6)                                             \
  X(WM_DOC_TRANSFORM_FAIL, 10)                                               \
  X(WM_DOC_SHOW_THUMBNAIL, 19)                                               \
  X(WM_DOC_UPLOAD_PROGRESS, 22)                                              \
  X(WM_DOC_DELETE_CONTENT, 24)                                               \
  X(WM_DOC_DELETE_THUMBNAIL, 25)                                             \
  X(WM_DOC_MARK_SHOW_DOC, 26)                                                \
  X(WM_MARK_DRAW_RECEIVED, 27)                                               \
  X(WM_DOC_DETAILS_FINISH, 29)                                               \
  X(WM_DOC_PAGE_DOWNLOADED, 30)                                              \
  X(WM_DOC_SHARE_CLOSED, 36)                                                 \
  X(WM_DOC_LIST_LOADED, 49)
// clang-format on

#define TALVENOR_DOC_MESSAGE_ENUM(name, offset) name = WM_USER + (offset),
enum TalvenorDocMessage : UINT { TALVENOR_DOC_MESSAGES(TALVENOR_DOC_MESSAGE_ENUM) };
#undef TALVENOR_DOC_MESSAGE_ENUM

// Replies of the service as the shell posts them.
constexpr UINT WM_UPLOAD_DOC_FINISH = WM_DOC_UPLOAD_RESULT_DOC;
constexpr UINT WM_UPLOAD_PICTURE_FINISH = WM_DOC_UPLOAD_RESULT_PICTURE;
constexpr UINT WM_GET_SHARING_DOC_MARKS = WM_DOC_MARKS_RESULT;
constexpr UINT WM_TURN_SHARE_FILE = WM_DOC_TURN_RESULT;
constexpr UINT WM_DELETE_SHARE_FILE = WM_DOC_DELETE_RESULT;

namespace wndmsg {
#define TALVENOR_DOC_MESSAGE_NUMBER(name, offset) UINT(name),
inline constexpr UINT kDocs[] = {TALVENOR_DOC_MESSAGES(TALVENOR_DOC_MESSAGE_NUMBER)};
#undef TALVENOR_DOC_MESSAGE_NUMBER

constexpr bool DocsApart() {
  for (UINT d : kDocs)
    for (UINT a : kAll)
      if (d == a) return false;
  return AllDistinct(kDocs, sizeof kDocs / sizeof kDocs[0]);
}
static_assert(DocsApart(), "a document window message shares a number with another message");
}  // namespace wndmsg

#pragma once
// Every WM_USER number the program's own windows use, in one list, so that two
// families can never pick the same number by accident: the list below is
// checked at compile time. A message is WM_USER plus its offset.
#include <cstddef>

#include "winuser.h"

// clang-format off
#define TALVENOR_WINDOW_MESSAGES(X)                                          \
  /* the colour picker's grid (sent) */                                      \
  X(WM_FACECTRL_SELECT, 1)                                                   \
  X(WM_FACECTRL_LEAVE, 2)                                                    \
  /* chat panel */                                                           \
  X(WM_CHAT_SHOW_MESSAGE, 3)                                                 \
  X(WM_CHAT_SEND_TEXT, 9)                                                    \
  X(WM_CHAT_LOAD_DATA_FINISH, 13)                                            \
  X(WM_CHAT_DELETE_MESSAGE, 16)                                              \
  X(WM_CHAT_USER_MUTE, 17)                                                   \
  X(WM_CHAT_USER_KICK, 18)                                                   \
  /* login dialog */                                                         \
  X(WM_LOGIN_BUSY_TICK, 11)                                                  \
  X(WM_LOGIN_FAILED, 59)                                                     \
  X(WM_CREATE_BUSY_TICK, 39)                                                 \
  /* update dialog */                                                        \
  X(WM_UPDATE_VERSION_CHECKED, 20)                                           \
  X(WM_UPDATE_PACKAGE_READY, 21)                                             \
  /* results of the service, posted from its threads */                      \
  X(WM_DOC_UPLOAD_RESULT_DOC, 14)                                            \
  X(WM_DOC_UPLOAD_RESULT_PICTURE, 15)                                        \
  X(WM_DOC_MARKS_RESULT, 34)                                                 \
  X(WM_UPDATE_ANSWER_ACTOR_NUM, 35)                                          \
  X(WM_GET_ANSWERS_RESULT, 37)                                               \
  X(WM_UPDATE_ROOM_TOPIC, 40)                                                \
  X(WM_STOP_WEBCAST, 41)                                                     \
  X(WM_RECORD_LIST_RESULT, 42)                                               \
  X(WM_ACTORS_LIST_RESULT, 43)                                               \
  X(WM_FORCED_EXIT, 44)                                                      \
  X(WM_DOC_TURN_RESULT, 45)                                                  \
  X(WM_DOC_DELETE_RESULT, 46)                                                \
  X(WM_START_WEBCAST_SUCCESS, 47)                                            \
  X(WM_INTERFACE_TIMEOUT, 55)                                                \
  X(WM_HIDE_VIDEO_SHADE, 57)                                                 \
  X(WM_LINK_STATE, 61)                                                       \
  /* live video */                                                           \
  X(WM_MEDIA_FILE_PLAY_END, 31)                                              \
  X(WM_LIVE_NET_BAND, 32)                                                    \
  X(WM_LIVE_CPU_USAGE, 33)                                                   \
  X(WM_SWITCH_PICTURE, 38)                                                   \
  X(WM_MEDIA_FILE_DURATION, 48)                                              \
  X(WM_RTMP_CONNECT_FAIL, 53)                                                \
  X(WM_RTMP_RECONNECT_COUNT, 54)                                             \
  X(WM_MICRO_LEVEL, 56)                                                      \
  X(WM_NOT_SUPPORT_DIRECTX9, 60)                                             \
  /* the screen-sharing applet, to itself */                                 \
  X(WM_START_SCREEN_SHARE, 7)                                                \
  X(WM_SHARE_MENU_CALLBACK, 8)                                               \
  X(WM_SHARE_KEEPLIVE_STOP, 97)                                              \
  /* face picker */                                                          \
  X(WM_FACE_CTRL_SEL, 50)                                                    \
  X(WM_FACE_DLG_SEL, 51)                                                     \
  X(WM_FACE_SEL_SHOW, 52)                                                    \
  /* the mark toolbar's colour picker, to the toolbar (posted) */            \
  X(WM_MARK_COLOR_SELECTED, 88)                                              \
  /* the whiteboard's board window, to its parent */                         \
  X(WM_BOARD_PAGE_FULL, 204)                                                 \
  X(WM_BOARD_RELAY_206, 206)                                                 \
  X(WM_BOARD_RELAY_207, 207)
// clang-format on

#define TALVENOR_MESSAGE_ENUM(name, offset) name = WM_USER + (offset),
enum TalvenorWindowMessage : UINT { TALVENOR_WINDOW_MESSAGES(TALVENOR_MESSAGE_ENUM) };
#undef TALVENOR_MESSAGE_ENUM

namespace wndmsg {
#define TALVENOR_MESSAGE_NUMBER(name, offset) UINT(name),
inline constexpr UINT kAll[] = {TALVENOR_WINDOW_MESSAGES(TALVENOR_MESSAGE_NUMBER)};
#undef TALVENOR_MESSAGE_NUMBER

constexpr bool AllDistinct(const UINT* v, size_t n) {
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      if (v[i] == v[j]) return false;
  return true;
}
static_assert(AllDistinct(kAll, sizeof kAll / sizeof kAll[0]),
              "two window messages of the program share a number");
}  // namespace wndmsg

// The WM_APP numbers, checked the same way. Some are declared beside the one
// window that uses them; their numbers are listed here as taken.
// clang-format off
#define TALVENOR_APP_MESSAGES(X)                                             \
  /* the answer sheet, the document and record lists, from their workers */ \
  X(WM_ANSWER_SHEET_PUBLISHED, 360)                                          \
  X(WM_DOC_WHITEBOARD_CREATED, 361)                                          \
  X(WM_RECORD_WATCH_URL, 362)                                                \
  /* the title bar's page layout once the frame has its new size (posted) */ \
  X(WM_TITLE_FOLLOW_LAYOUT, 363)                                             \
  /* the chat view, from the chat bridge and the shell's threads */          \
  X(WM_CHAT_MUTE_STATE, 330)                                                 \
  X(WM_CHAT_HISTORY_REPLY, 331)                                              \
  X(WM_CHAT_SEND_FAILED, 332)                                                \
  X(WM_CHAT_HISTORY_REQUEST, 333)                                            \
  X(WM_CHAT_SEND_STATE, 337)                                                 \
  /* marks an earlier run left that can no longer go: told in the chat */    \
  X(WM_CHAT_MARKS_NOT_SENT, 338)                                             \
  /* the message view's next step of older lines, posted to itself */        \
  X(WM_CHAT_OLDER_LINES_STEP, 334)
// clang-format on

#define TALVENOR_MESSAGE_ENUM(name, offset) name = WM_APP + (offset),
enum TalvenorAppMessage : UINT { TALVENOR_APP_MESSAGES(TALVENOR_MESSAGE_ENUM) };
#undef TALVENOR_MESSAGE_ENUM

namespace wndmsg {
#define TALVENOR_MESSAGE_NUMBER(name, offset) UINT(name),
inline constexpr UINT kAllApp[] = {TALVENOR_APP_MESSAGES(TALVENOR_MESSAGE_NUMBER)
                                       // taken elsewhere: the login dialog's tasks, the room
                                       // creation's results, the posted calls
                                       WM_APP +
                                       311,
                                   WM_APP + 320, WM_APP + 321, WM_APP + 322, WM_APP + 0x3F01};
#undef TALVENOR_MESSAGE_NUMBER
static_assert(AllDistinct(kAllApp, sizeof kAllApp / sizeof kAllApp[0]),
              "two WM_APP messages of the program share a number");
}  // namespace wndmsg

// Draws the program's artwork: button strips, icons, the logo, the skin's
// scrollbar, menu and list images and the document-list badges. Everything is
// drawn here from the table below, so a build always carries the whole set
// and one look. Labels go through Pango with the program's font aliases, so
// they use the same CJK face as the program's own text.
//
// Usage: talvenor_artgen <font aliases .conf> <program folder>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Colour {
  double r = 0, g = 0, b = 0, a = 0;  // 0..255, alpha 0 means "transparent background"
};

constexpr Colour Rgb(int r, int g, int b) { return {double(r), double(g), double(b), 255}; }
constexpr Colour kNone{};

// The palette: the program's dark boxes, its blue accent and two greys.
constexpr Colour kBlue = Rgb(45, 140, 240);
constexpr Colour kButtonGrey = Rgb(92, 99, 110);
constexpr Colour kBoxBackground = Rgb(54, 59, 65);
constexpr Colour kCaptionDark = Rgb(62, 68, 75);
constexpr Colour kCaptionLight = Rgb(245, 245, 245);
constexpr Colour kWhite = Rgb(255, 255, 255);
constexpr Colour kTextDark = Rgb(51, 51, 51);
constexpr Colour kCrossLight = Rgb(214, 218, 224);
constexpr Colour kTrackDark = Rgb(45, 49, 56);
constexpr Colour kTrackDarkHover = Rgb(60, 65, 73);
constexpr Colour kTrackDarkDown = Rgb(74, 80, 90);
constexpr Colour kThumbDark = Rgb(106, 114, 126);
constexpr Colour kThumbDarkHover = Rgb(130, 138, 150);
constexpr Colour kThumbDarkDown = Rgb(152, 160, 172);
constexpr Colour kGlyphDark = Rgb(168, 174, 184);
constexpr Colour kTrackLight = Rgb(236, 238, 241);
constexpr Colour kThumbLight = Rgb(192, 197, 204);
constexpr Colour kMenuColumn = Rgb(238, 241, 245);
constexpr Colour kMenuBody = Rgb(252, 252, 253);
constexpr Colour kMenuLine = Rgb(222, 226, 232);
constexpr Colour kRowDark = Rgb(70, 77, 87);
constexpr Colour kRowLight = Rgb(226, 238, 252);
constexpr Colour kPdfRed = Rgb(224, 76, 64);
constexpr Colour kPptOrange = Rgb(232, 128, 44);
constexpr Colour kDocBlue = Rgb(48, 116, 214);
constexpr Colour kImageGreen = Rgb(46, 160, 98);
// The document list's name bar, which the type tags sit at the left end of.
constexpr Colour kNameBar{75, 84, 95, 200};
constexpr Colour kDeleteGrey = Rgb(150, 156, 166);
constexpr Colour kTitleBar = Rgb(38, 43, 48);
constexpr Colour kTitleGlyph = Rgb(190, 196, 204);
constexpr Colour kTitlePlate = Rgb(62, 69, 78);
constexpr Colour kLivePane = Rgb(38, 43, 48);
constexpr Colour kLiveRed = Rgb(226, 72, 64);
constexpr Colour kBandTop = Rgb(52, 148, 244);
constexpr Colour kBandBottom = Rgb(30, 112, 212);
constexpr Colour kIconGrey = Rgb(150, 156, 166);
// The login dialog's band: pixels from its top.
constexpr double kLoginBandHeight = 64;
constexpr Colour kCrossGrey = Rgb(153, 153, 153);
constexpr Colour kWeChatGreen = Rgb(26, 173, 25);
constexpr Colour kWeiboRed = Rgb(230, 22, 45);
constexpr Colour kQZoneYellow = Rgb(245, 170, 20);
constexpr Colour kTabIdle = Rgb(140, 148, 160);
constexpr Colour kAppletBack = Rgb(77, 96, 130);
constexpr Colour kKey = Rgb(255, 0, 255);  // left out when a button draws its bitmap
constexpr Colour kPlayBar = Rgb(54, 50, 65);
constexpr Colour kKindIdle = Rgb(120, 128, 140);

enum class Kind {
  Button,   // rounded label button; each frame a shade darker than the one before
  Logo,     // the program's mark: a blue tile with a play sign
  Cross,    // close cross
  Fill,     // one colour
  ThumbV,   // vertical scroll thumb: a bar with one-pixel end caps
  ThumbH,   // horizontal scroll thumb
  ArrowUp,  // arrow square of a scrollbar
  ArrowDown,
  ArrowLeft,
  ArrowRight,
  Separator,  // a one-pixel line across the middle
  MenuArrow,  // submenu arrow
  Check,      // check mark
  Badge,      // document type badge
  Delete,     // round delete button
  Round,      // a filled disc with a short white label (share targets)
  Tab,        // a tab's mark: a glyph over its name, in the foreground colour
  // Title-bar glyphs: a thin light line drawing on the bar's colour; the
  // pointer-over frames have a lighter rounded plate behind the glyph.
  TitleClose,
  TitleMax,
  TitleRestore,
  TitleMin,
  TitleSettings,
  TitleShare,
  // Pictures of the live video surface (written as the file's extension says).
  IdlePicture,      // the program's mark on the dark pane
  SharingPicture,   // a screen with a share arrow
  NoRenderPicture,  // a screen crossed out
  // The login dialog.
  LoginBackdrop,  // white page under a blue band with the program's name
  BandClose,      // close cross on the band, normal and hover frames
  BandMinimize,   // minimise bar on the band, normal and hover frames
  PersonIcon,     // the account row's mark
  LockIcon,       // the password row's mark
  ScanHelp,       // a phone scanning a code
  // The screen-sharing applet: a white tool glyph (named by the label) on
  // the key colour, drawn without smoothing so no edge blends with the key;
  // and the colour menu's swatches, one 16-pixel image per colour.
  ShareTool,
  ColourStrip,
  // The source dialogs of the live video.
  CameraGlyph,    // a camera body with its lens
  PictureGlyph,   // a framed landscape
  PlayGlyph,      // play triangle
  PauseGlyph,     // two bars
  VolumeGlyph,    // a loudspeaker with one wave
  PersonPicture,  // head and shoulders on a light page
  SettingsGlyph,  // the title bar's gear, on the page without a frame
  // The document list.
  WhiteboardPicture,  // a white board with a faint grid and a marker stroke
  // The answer sheet and its statistics: strips of two equal frames (the
  // selected look in the foreground colour, the unselected one in grey).
  AnswerRadio,    // a ring, filled in the middle when selected
  AnswerKind,     // a rounded card with the options over the kind's name
  AnswerCheck,    // a rounded box with a check mark when selected
  AnswerMark,     // the correct-answer check mark, nothing when unselected
  AnswerPicture,  // a disc with the answer's sign (label) for true and false
  // The document pane: the colour picker's pen widths (a dot as wide as the
  // label says), the floating page buttons (a dark disc with a chevron
  // pointing as the label says) and the panel tabs (a half pill at the
  // label's edge, the chevron towards where the panel goes).
  PenWidth,
  FloatPage,
  FloatShrink,
  // The side panel: the participants' online mark (head and shoulders), the
  // face button's smiley and the record list's small labelled buttons (an
  // outlined pill with its label, in the foreground colour).
  OnlineMark,
  FaceGlyph,
  RecordButton,
  // The embedded objects of the chat content: the picture's small round
  // button (normal, hover, pressed, disabled frames), the file card's light
  // and blue backgrounds (nine-grid, 6-pixel corners) and the file icon
  // with its type (the label) on a folded sheet.
  ChatRoundButton,
  ChatCardLight,
  ChatCardBlue,
  ChatFileIcon,
  // The mark toolbar: a tool glyph named by the label on the toolbar's
  // colour; the white (pointer-in, pressed) frames stand on a lighter plate.
  DocTool,
  // The chat's faces (label: the face's index, which picks its look) and
  // emoji (label: the emoji's name), round and drawn on transparency.
  ChatFace,
  ChatEmoji,
  // The chat view: the send button's plate (an icon with alpha, the caption
  // drawn over it by the button) and the mute-chat box, unticked or ticked
  // (label "on"), its words beside it, two equal frames on the chat's colour.
  ChatSendPlate,
  ChatMuteBox,
  // The left column's add button (a plus and the label, at rest and under
  // the pointer) and the picture of a document row while its file uploads.
  DocAddButton,
  UploadPlaceholder,
  // The chat message view: a line's small labelled pill (the role badges and
  // the mute, unmute and kick buttons), and the scrollbar: a sheet of 8-pixel
  // cells, one column per state (normal, hover, pressed, disabled), rows of
  // the up arrow, the down arrow, the thumb and the bare rail; arrows in the
  // foreground grey, the thumb in the background grey.
  ChatPill,
  ChatScrollSheet,
  // The input box's scrollbar (the same sheet, its hover and pressed states
  // darker, the disabled one lighter) and the popup menu's white plate with
  // a one-pixel frame in the foreground colour (a nine-grid of 2-pixel edges).
  SendScrollSheet,
  MenuPlate,
};

struct Art {
  const char* path;  // under the program folder
  int width, height;
  int frames;
  Kind kind;
  Colour fg, bg;
  const char* label;
};

// Every file the program draws from. Later windows add their rows here.
const Art kArt[] = {
    // Buttons of the message and prompt boxes (two states side by side).
    {"res/bitmap/491.png", 156, 30, 2, Kind::Button, kBlue, kBoxBackground, "确定"},
    {"res/bitmap/492.png", 156, 30, 2, Kind::Button, kButtonGrey, kBoxBackground, "取消"},
    {"res/bitmap/503.png", 156, 30, 2, Kind::Button, kBlue, kBoxBackground, "发布"},
    {"res/bitmap/638.png", 156, 30, 2, Kind::Button, kBlue, kBoxBackground, "重新推流"},
    {"res/bitmap/639.png", 156, 30, 2, Kind::Button, kBlue, kBoxBackground, "结束直播"},
    {"res/bitmap/607.png", 200, 30, 2, Kind::Button, kBlue, kBoxBackground, "开始新直播"},
    {"res/bitmap/606.png", 176, 30, 2, Kind::Button, kButtonGrey, kBoxBackground, "继续直播"},
    {"res/bitmap/628.png", 18, 18, 1, Kind::Logo, kBlue, kCaptionLight, nullptr},
    // The program's icon, which the desktop shows for its windows (taskbar,
    // window switcher).
    {"res/icon/128.png", 48, 48, 1, Kind::Logo, kBlue, kNone, nullptr},
    // Close crosses: icons with alpha, and bitmaps on their caption bars.
    {"res/icon/602.png", 12, 12, 1, Kind::Cross, kCrossLight, kNone, nullptr},
    {"res/icon/493.png", 12, 12, 1, Kind::Cross, kTextDark, kNone, nullptr},
    {"res/bitmap/602.png", 12, 12, 1, Kind::Cross, kCrossLight, kCaptionDark, nullptr},
    {"res/bitmap/493.png", 12, 12, 1, Kind::Cross, kTextDark, kCaptionLight, nullptr},
    {"res/png/video_doc_delete.png", 16, 16, 1, Kind::Delete, kDeleteGrey, kNone, nullptr},
    // Document list.
    {"res/png/doclist/doclist_pdf.png", 48, 24, 1, Kind::Badge, kPdfRed, kNameBar, "PDF"},
    {"res/png/doclist/doclist_ppt.png", 48, 24, 1, Kind::Badge, kPptOrange, kNameBar, "PPT"},
    {"res/png/doclist/doclist_doc.png", 48, 24, 1, Kind::Badge, kDocBlue, kNameBar, "DOC"},
    {"res/png/doclist/doclist_jpg.png", 48, 24, 1, Kind::Badge, kImageGreen, kNameBar, "JPG"},
    {"res/png/doclist/doclist_jpeg.png", 48, 24, 1, Kind::Badge, kImageGreen, kNameBar, "JPEG"},
    {"res/png/doclist/doclist_png.png", 48, 24, 1, Kind::Badge, kImageGreen, kNameBar, "PNG"},
    {"res/png/doclist/doclist_delete.png", 24, 24, 1, Kind::Delete, kDeleteGrey, kNone, nullptr},
    // Skin: vertical scrollbars (dark lists) and their arrows.
    {"skins/default/ScrollBar/scrollbar_bkg.png", 14, 30, 1, Kind::Fill, kTrackDark, kNone,
     nullptr},
    {"skins/default/ScrollBar/scrollbar_arrowup_normal.png", 14, 14, 1, Kind::ArrowUp, kGlyphDark,
     kTrackDark, nullptr},
    {"skins/default/ScrollBar/scrollbar_arrowup_highlight.png", 14, 14, 1, Kind::ArrowUp,
     kCaptionLight, kTrackDarkHover, nullptr},
    {"skins/default/ScrollBar/scrollbar_arrowup_down.png", 14, 14, 1, Kind::ArrowUp, kWhite,
     kTrackDarkDown, nullptr},
    {"skins/default/ScrollBar/scrollbar_arrowdown_normal.png", 14, 14, 1, Kind::ArrowDown,
     kGlyphDark, kTrackDark, nullptr},
    {"skins/default/ScrollBar/scrollbar_arrowdown_highlight.png", 14, 14, 1, Kind::ArrowDown,
     kCaptionLight, kTrackDarkHover, nullptr},
    {"skins/default/ScrollBar/scrollbar_arrowdown_down.png", 14, 14, 1, Kind::ArrowDown, kWhite,
     kTrackDarkDown, nullptr},
    {"skins/default/ScrollBar/scrollbar_bar_down.png", 14, 30, 1, Kind::ThumbV, kThumbDark,
     kTrackDark, nullptr},
    {"skins/default/ScrollBar/scrollbar_bkg_word.png", 7, 30, 1, Kind::Fill, kTrackLight, kNone,
     nullptr},
    {"skins/default/ScrollBar/scrollbarg_word.png", 7, 30, 1, Kind::ThumbV, kThumbLight,
     kTrackLight, nullptr},
    // Horizontal scrollbar.
    {"skins/default/ScrollBar/scrollbar_horz_bkg.png", 30, 14, 1, Kind::Fill, kTrackDark, kNone,
     nullptr},
    {"skins/default/ScrollBar/scrollbar_arrowleft_normal.png", 14, 14, 1, Kind::ArrowLeft,
     kGlyphDark, kTrackDark, nullptr},
    {"skins/default/ScrollBar/scrollbar_arrowleft_highlight.png", 14, 14, 1, Kind::ArrowLeft,
     kCaptionLight, kTrackDarkHover, nullptr},
    {"skins/default/ScrollBar/scrollbar_arrowleft_down.png", 14, 14, 1, Kind::ArrowLeft, kWhite,
     kTrackDarkDown, nullptr},
    {"skins/default/ScrollBar/scrollbar_arrowright_normal.png", 14, 14, 1, Kind::ArrowRight,
     kGlyphDark, kTrackDark, nullptr},
    {"skins/default/ScrollBar/scrollbar_arrowright_highlight.png", 14, 14, 1, Kind::ArrowRight,
     kCaptionLight, kTrackDarkHover, nullptr},
    {"skins/default/ScrollBar/scrollbar_arrowright_down.png", 14, 14, 1, Kind::ArrowRight, kWhite,
     kTrackDarkDown, nullptr},
    {"skins/default/ScrollBar/scrollbar_horzbar_normal.png", 30, 14, 1, Kind::ThumbH, kThumbDark,
     kTrackDark, nullptr},
    {"skins/default/ScrollBar/scrollbar_horzbar_highlight.png", 30, 14, 1, Kind::ThumbH,
     kThumbDarkHover, kTrackDark, nullptr},
    {"skins/default/ScrollBar/scrollbar_horzbar_down.png", 30, 14, 1, Kind::ThumbH, kThumbDarkDown,
     kTrackDark, nullptr},
    // Document list and thumbnail scrollbars.
    {"skins/default/ScrollBar/scrollbar_doclist_bkg.png", 6, 30, 1, Kind::Fill, kTrackDark, kNone,
     nullptr},
    {"skins/default/ScrollBar/scrollbar_doclist_down.png", 6, 30, 1, Kind::ThumbV, kThumbDark,
     kTrackDark, nullptr},
    {"skins/default/ScrollBar/scrollbar_docthumb_down.png", 12, 30, 1, Kind::ThumbV, kThumbDark,
     kTrackDark, nullptr},
    // Popup menus: light, with the blue selection.
    {"skins/default/Menu/menu_left_bg.png", 28, 24, 1, Kind::Fill, kMenuColumn, kNone, nullptr},
    {"skins/default/Menu/menu_right_bg.png", 8, 24, 1, Kind::Fill, kMenuBody, kNone, nullptr},
    {"skins/default/Menu/menu_selected.png", 8, 24, 1, Kind::Fill, kBlue, kNone, nullptr},
    {"skins/default/Menu/menu_separtor.png", 8, 3, 1, Kind::Separator, kMenuLine, kMenuBody,
     nullptr},
    {"skins/default/Menu/menu_arrow.png", 7, 7, 1, Kind::MenuArrow, kTextDark, kNone, nullptr},
    {"skins/default/Menu/menu_check.png", 12, 12, 1, Kind::Check, kTextDark, kNone, nullptr},
    // List rows under the pointer or selected.
    {"skins/default/ListCtrl/listitem_even.png", 8, 28, 1, Kind::Fill, kRowDark, kNone, nullptr},
    {"skins/default/ListCtrl/listitem_even_wrod.png", 8, 40, 1, Kind::Fill, kRowLight, kNone,
     nullptr},
    // Main window title bar: the logo, then each button's glyph at rest and
    // under the pointer (the plate marks the one under the pointer).
    {"res/bitmap/486.png", 16, 16, 1, Kind::Logo, kBlue, kTitleBar, nullptr},
    {"res/bitmap/446.png", 31, 31, 1, Kind::TitleClose, kTitleGlyph, kTitleBar, nullptr},
    {"res/bitmap/447.png", 31, 31, 1, Kind::TitleClose, kWhite, kTitlePlate, nullptr},
    {"res/bitmap/448.png", 31, 31, 1, Kind::TitleMax, kTitleGlyph, kTitleBar, nullptr},
    {"res/bitmap/449.png", 31, 31, 1, Kind::TitleMax, kWhite, kTitlePlate, nullptr},
    {"res/bitmap/640.png", 31, 31, 1, Kind::TitleRestore, kTitleGlyph, kTitleBar, nullptr},
    {"res/bitmap/641.png", 31, 31, 1, Kind::TitleRestore, kWhite, kTitlePlate, nullptr},
    {"res/bitmap/450.png", 31, 31, 1, Kind::TitleMin, kTitleGlyph, kTitleBar, nullptr},
    {"res/bitmap/451.png", 31, 31, 1, Kind::TitleMin, kWhite, kTitlePlate, nullptr},
    {"res/bitmap/452.png", 31, 31, 1, Kind::TitleSettings, kTitleGlyph, kTitleBar, nullptr},
    {"res/bitmap/453.png", 31, 31, 1, Kind::TitleSettings, kWhite, kTitlePlate, nullptr},
    {"res/bitmap/595.png", 31, 31, 1, Kind::TitleShare, kTitleGlyph, kTitleBar, nullptr},
    {"res/bitmap/596.png", 31, 31, 1, Kind::TitleShare, kWhite, kTitlePlate, nullptr},
    // The live-room dialog's start and save buttons.
    {"res/bitmap/599.png", 220, 32, 2, Kind::Button, kBlue, kBoxBackground, "开始直播"},
    {"res/bitmap/620.png", 220, 32, 2, Kind::Button, kBlue, kBoxBackground, "保存修改"},
    // Live video: the start/stop and source buttons, and the surface's pictures.
    {"res/bitmap/482.png", 194, 32, 2, Kind::Button, kBlue, kLivePane, "开始直播"},
    {"res/bitmap/561.png", 194, 32, 2, Kind::Button, kLiveRed, kLivePane, "结束直播"},
    {"res/bitmap/483.png", 194, 32, 2, Kind::Button, kButtonGrey, kLivePane, "摄像头"},
    {"res/bitmap/563.png", 194, 32, 2, Kind::Button, kButtonGrey, kLivePane, "视频文件"},
    {"res/bitmap/564.png", 194, 32, 2, Kind::Button, kButtonGrey, kLivePane, "图片"},
    {"res/bitmap/565.png", 194, 32, 2, Kind::Button, kButtonGrey, kLivePane, "屏幕共享"},
    {"res/picture/video_default_img.jpg", 640, 360, 1, Kind::IdlePicture, kBlue, kLivePane,
     nullptr},
    {"res/picture/video_default.bmp", 320, 180, 1, Kind::IdlePicture, kBlue, kLivePane, nullptr},
    {"res/picture/video_screen_nodirect.bmp", 320, 180, 1, Kind::NoRenderPicture, kGlyphDark,
     kLivePane, nullptr},
    {"res/picture/video_creen_sharing.bmp", 320, 180, 1, Kind::SharingPicture, kBlue, kLivePane,
     nullptr},
    // The screen-sharing applet: its stop button (pointer out, in), the six
    // tools and the colour menu's swatches.
    {"res/bitmap/524.png", 66, 20, 1, Kind::Button, kLiveRed, kAppletBack, "停止共享"},
    {"res/bitmap/525.png", 66, 20, 1, Kind::Button, Rgb(244, 100, 92), kAppletBack, "停止共享"},
    {"res/bitmap/526.png", 20, 20, 1, Kind::ShareTool, kWhite, kKey, "colour"},
    {"res/bitmap/527.png", 20, 20, 1, Kind::ShareTool, kWhite, kKey, "mouse"},
    {"res/bitmap/528.png", 20, 20, 1, Kind::ShareTool, kWhite, kKey, "clear"},
    {"res/bitmap/529.png", 20, 20, 1, Kind::ShareTool, kWhite, kKey, "delete"},
    {"res/bitmap/530.png", 20, 20, 1, Kind::ShareTool, kWhite, kKey, "pen"},
    {"res/bitmap/531.png", 20, 20, 1, Kind::ShareTool, kWhite, kKey, "rect"},
    {"res/bitmap/532.png", 128, 16, 8, Kind::ColourStrip, kTextDark, kKey, nullptr},
    // The login dialog: its page, the band's buttons, the login button, the
    // input rows' marks and the picture beside the QR code.
    {"res/bitmap/315.png", 490, 306, 1, Kind::LoginBackdrop, kWhite, kWhite, "维墨直播客户端"},
    {"res/bitmap/314.png", 54, 26, 2, Kind::BandClose, kWhite, kNone, nullptr},
    {"res/bitmap/316.png", 54, 26, 2, Kind::BandMinimize, kWhite, kNone, nullptr},
    {"res/bitmap/317.png", 600, 38, 2, Kind::Button, kBlue, kWhite, "登录"},
    {"res/bitmap/584.png", 16, 16, 1, Kind::PersonIcon, kIconGrey, kWhite, nullptr},
    {"res/bitmap/583.png", 16, 16, 1, Kind::LockIcon, kIconGrey, kWhite, nullptr},
    {"res/png/login_qrcode_hellp.png", 152, 152, 1, Kind::ScanHelp, kBlue, kWhite, "扫一扫登录"},
    // Share dialog: close, copy and the three share targets.
    {"res/icon/590.png", 10, 10, 1, Kind::Cross, kCrossGrey, kNone, nullptr},
    {"res/icon/591.png", 59, 23, 1, Kind::Button, kBlue, kWhite, "复制"},
    {"res/icon/592.png", 38, 38, 1, Kind::Round, kQZoneYellow, kNone, "空间"},
    {"res/icon/593.png", 38, 38, 1, Kind::Round, kWeiboRed, kNone, "微博"},
    {"res/icon/594.png", 38, 38, 1, Kind::Round, kWeChatGreen, kNone, "微信"},
    // Navigation bar tabs and the more popup: lit (pointer in, selected) and idle.
    {"res/icon/454.png", 48, 44, 1, Kind::Tab, kBlue, kNone, "聊天"},
    {"res/icon/455.png", 48, 44, 1, Kind::Tab, kTabIdle, kNone, "聊天"},
    {"res/icon/456.png", 48, 44, 1, Kind::Tab, kBlue, kNone, "用户"},
    {"res/icon/457.png", 48, 44, 1, Kind::Tab, kTabIdle, kNone, "用户"},
    {"res/icon/458.png", 48, 44, 1, Kind::Tab, kBlue, kNone, "答题"},
    {"res/icon/459.png", 48, 44, 1, Kind::Tab, kTabIdle, kNone, "答题"},
    {"res/icon/460.png", 48, 44, 1, Kind::Tab, kBlue, kNone, "广播"},
    {"res/icon/461.png", 48, 44, 1, Kind::Tab, kTabIdle, kNone, "广播"},
    {"res/icon/626.png", 48, 44, 1, Kind::Tab, kBlue, kNone, "更多"},
    {"res/icon/625.png", 48, 44, 1, Kind::Tab, kTabIdle, kNone, "更多"},
    {"res/icon/604.png", 48, 44, 1, Kind::Tab, kBlue, kNone, "我的"},
    {"res/icon/603.png", 48, 44, 1, Kind::Tab, kTabIdle, kNone, "我的"},
    // Live video source dialogs (camera, picture, media file): caption icons,
    // buttons, the preview's idle picture and the playback bar.
    {"res/bitmap/554.png", 15, 15, 1, Kind::CameraGlyph, kBlue, kCaptionLight, nullptr},
    {"res/bitmap/555.png", 15, 15, 1, Kind::PictureGlyph, kBlue, kCaptionLight, nullptr},
    {"res/bitmap/556.png", 15, 15, 1, Kind::PlayGlyph, kBlue, kCaptionLight, nullptr},
    {"res/bitmap/545.png", 148, 32, 2, Kind::Button, kBlue, kWhite, "确定"},
    {"res/bitmap/547.png", 500, 282, 1, Kind::IdlePicture, kBlue, kLivePane, nullptr},
    {"res/bitmap/533.png", 14, 14, 1, Kind::ArrowDown, kCrossGrey, kWhite, nullptr},
    {"res/bitmap/589.png", 24, 24, 1, Kind::SettingsGlyph, kIconGrey, kWhite, nullptr},
    {"res/bitmap/557.png", 70, 32, 1, Kind::Button, kBlue, kWhite, "选择"},
    {"res/bitmap/548.png", 74, 28, 1, Kind::Button, kBlue, kCaptionLight, "添加文件"},
    {"res/bitmap/550.png", 74, 28, 1, Kind::Button, kButtonGrey, kCaptionLight, "清空列表"},
    {"res/bitmap/549.png", 68, 26, 1, Kind::Button, kBlue, kWhite, "添加"},
    {"res/bitmap/608.png", 20, 20, 1, Kind::PauseGlyph, kWhite, kPlayBar, nullptr},
    {"res/bitmap/609.png", 20, 20, 1, Kind::PlayGlyph, kWhite, kPlayBar, nullptr},
    {"res/bitmap/621.png", 16, 16, 1, Kind::VolumeGlyph, kWhite, kPlayBar, nullptr},
    {"res/picture/video_doc_person.bmp", 500, 282, 1, Kind::PersonPicture, kIconGrey,
     Rgb(238, 241, 245), nullptr},
    // Live status bar and the video and audio settings dialog: the live and
    // idle badges, the frame-rate steps, the microphone test button.
    {"res/bitmap/480.png", 62, 21, 1, Kind::Button, kLiveRed, kLivePane, "直播中"},
    {"res/bitmap/485.png", 62, 21, 1, Kind::Button, kButtonGrey, kLivePane, "未直播"},
    {"res/bitmap/534.png", 14, 14, 1, Kind::ArrowUp, kCrossGrey, kWhite, nullptr},
    {"res/bitmap/546.png", 14, 14, 1, Kind::ArrowDown, kCrossGrey, kWhite, nullptr},
    {"res/bitmap/629.png", 148, 30, 2, Kind::Button, kButtonGrey, kWhite, "测试中"},
    {"res/bitmap/630.png", 148, 30, 2, Kind::Button, kBlue, kWhite, "测试"},
    // Document list and page view.
    {"res/png/doclist/doclist_whitebroad.jpg", 412, 210, 1, Kind::WhiteboardPicture,
     Rgb(47, 128, 237), kWhite, nullptr},
    // The answer sheet and the answer statistics.
    {"res/bitmap/4460.png", 28, 14, 2, Kind::AnswerRadio, kBlue, kBoxBackground, nullptr},
    {"res/bitmap/4461.png", 28, 14, 2, Kind::AnswerRadio, kKindIdle, kBoxBackground, nullptr},
    {"res/bitmap/4462.png", 140, 56, 2, Kind::AnswerKind, kBlue, kBoxBackground, "对  错\n判断题"},
    {"res/bitmap/4463.png", 140, 56, 2, Kind::AnswerKind, kKindIdle, kBoxBackground,
     "对  错\n判断题"},
    {"res/bitmap/4464.png", 140, 56, 2, Kind::AnswerKind, kBlue, kBoxBackground, "ABC\n3个选项"},
    {"res/bitmap/4465.png", 140, 56, 2, Kind::AnswerKind, kKindIdle, kBoxBackground,
     "ABC\n3个选项"},
    {"res/bitmap/4466.png", 140, 56, 2, Kind::AnswerKind, kBlue, kBoxBackground, "ABCD\n4个选项"},
    {"res/bitmap/4467.png", 140, 56, 2, Kind::AnswerKind, kKindIdle, kBoxBackground,
     "ABCD\n4个选项"},
    {"res/bitmap/4468.png", 140, 56, 2, Kind::AnswerKind, kBlue, kBoxBackground, "ABCDE\n5个选项"},
    {"res/bitmap/4469.png", 140, 56, 2, Kind::AnswerKind, kKindIdle, kBoxBackground,
     "ABCDE\n5个选项"},
    {"res/bitmap/4470.png", 34, 17, 2, Kind::AnswerCheck, kBlue, kBoxBackground, "on"},
    {"res/bitmap/4471.png", 34, 17, 2, Kind::AnswerCheck, kKindIdle, kBoxBackground, nullptr},
    {"res/bitmap/4472.png", 28, 14, 2, Kind::AnswerCheck, kBlue, kBoxBackground, "on"},
    {"res/bitmap/4473.png", 28, 14, 2, Kind::AnswerCheck, kKindIdle, kBoxBackground, nullptr},
    {"res/bitmap/4474.png", 220, 32, 2, Kind::Button, kBlue, kBoxBackground, "发布"},
    {"res/bitmap/4475.png", 220, 32, 2, Kind::Button, kLiveRed, kBoxBackground, "结束答题"},
    {"res/bitmap/4476.png", 220, 32, 2, Kind::Button, kButtonGrey, kBoxBackground, "关闭"},
    {"res/bitmap/4477.png", 18, 18, 1, Kind::AnswerPicture, Rgb(97, 177, 248), kBoxBackground,
     "true"},
    {"res/bitmap/4478.png", 18, 18, 1, Kind::AnswerPicture, Rgb(246, 104, 94), kBoxBackground,
     "false"},
    {"res/bitmap/4479.png", 28, 14, 2, Kind::AnswerMark, Rgb(15, 209, 159), kBoxBackground, "on"},
    {"res/bitmap/4480.png", 28, 14, 2, Kind::AnswerMark, kKindIdle, kBoxBackground, nullptr},
    // The mark toolbar's colour picker: pen widths 2, 4, 6, then the colours.
    {"color/color_17.bmp", 24, 24, 1, Kind::PenWidth, kTextDark, Rgb(234, 238, 245), "2"},
    {"color/color_18.bmp", 24, 24, 1, Kind::PenWidth, kTextDark, Rgb(234, 238, 245), "4"},
    {"color/color_19.bmp", 24, 24, 1, Kind::PenWidth, kTextDark, Rgb(234, 238, 245), "6"},
    {"color/color_1.bmp", 13, 13, 1, Kind::Fill, Rgb(0, 0, 0), kNone, nullptr},
    {"color/color_2.bmp", 13, 13, 1, Kind::Fill, Rgb(128, 128, 128), kNone, nullptr},
    {"color/color_3.bmp", 13, 13, 1, Kind::Fill, Rgb(128, 0, 0), kNone, nullptr},
    {"color/color_4.bmp", 13, 13, 1, Kind::Fill, Rgb(247, 136, 58), kNone, nullptr},
    {"color/color_5.bmp", 13, 13, 1, Kind::Fill, Rgb(48, 132, 48), kNone, nullptr},
    {"color/color_6.bmp", 13, 13, 1, Kind::Fill, Rgb(56, 90, 211), kNone, nullptr},
    {"color/color_7.bmp", 13, 13, 1, Kind::Fill, Rgb(128, 0, 128), kNone, nullptr},
    {"color/color_8.bmp", 13, 13, 1, Kind::Fill, Rgb(0, 153, 153), kNone, nullptr},
    {"color/color_9.bmp", 13, 13, 1, Kind::Fill, Rgb(255, 255, 255), kNone, nullptr},
    {"color/color_10.bmp", 13, 13, 1, Kind::Fill, Rgb(192, 192, 192), kNone, nullptr},
    {"color/color_11.bmp", 13, 13, 1, Kind::Fill, Rgb(251, 56, 56), kNone, nullptr},
    {"color/color_12.bmp", 13, 13, 1, Kind::Fill, Rgb(255, 255, 0), kNone, nullptr},
    {"color/color_13.bmp", 13, 13, 1, Kind::Fill, Rgb(153, 204, 0), kNone, nullptr},
    {"color/color_14.bmp", 13, 13, 1, Kind::Fill, Rgb(56, 148, 228), kNone, nullptr},
    {"color/color_15.bmp", 13, 13, 1, Kind::Fill, Rgb(243, 27, 243), kNone, nullptr},
    {"color/color_16.bmp", 13, 13, 1, Kind::Fill, Rgb(22, 220, 220), kNone, nullptr},
    // The page view's floating buttons, with their own transparency.
    {"res/png/doclist/indent_left_btn.png", 50, 50, 1, Kind::FloatPage, Rgb(20, 24, 30), kNone,
     "left"},
    {"res/png/doclist/indent_left_btn_in.png", 50, 50, 1, Kind::FloatPage, kBlue, kNone, "left"},
    {"res/png/doclist/indent_right_btn.png", 50, 50, 1, Kind::FloatPage, Rgb(20, 24, 30), kNone,
     "right"},
    {"res/png/doclist/indent_right_btn_in.png", 50, 50, 1, Kind::FloatPage, kBlue, kNone, "right"},
    {"res/png/doccontent/shrink_left_btn_hide.png", 20, 56, 1, Kind::FloatShrink, kThumbDark, kNone,
     "left <"},
    {"res/png/doccontent/shrink_left_btn_show.png", 20, 56, 1, Kind::FloatShrink, kThumbDark, kNone,
     "left >"},
    {"res/png/doccontent/shrink_right_btn_hide.png", 20, 56, 1, Kind::FloatShrink, kThumbDark,
     kNone, "right >"},
    {"res/png/doccontent/shrink_right_btn_show.png", 20, 56, 1, Kind::FloatShrink, kThumbDark,
     kNone, "right <"},
    // The side panel: participant list, face button, past broadcasts.
    {"res/bitmap/487.png", 10, 10, 1, Kind::OnlineMark, kCaptionLight, kLivePane, nullptr},
    {"res/png/actor_jiaoshi.png", 30, 15, 1, Kind::Badge, kBlue, kNone, "主讲"},
    {"res/png/actor_zhuli.png", 30, 15, 1, Kind::Badge, kImageGreen, kNone, "助教"},
    {"res/icon/623.png", 20, 20, 1, Kind::FaceGlyph, kTabIdle, kLivePane, nullptr},
    {"res/icon/624.png", 20, 20, 1, Kind::FaceGlyph, kQZoneYellow, kLivePane, nullptr},
    {"res/png/record_down.png", 48, 11, 1, Kind::RecordButton, kBlue, kLivePane, "下载"},
    {"res/png/record_start.png", 48, 11, 1, Kind::RecordButton, Rgb(15, 209, 159), kLivePane,
     "播放"},
    // The chat content's embedded objects (picture, file cards, metafile).
    {"res/dui/img/tabbtn_close.png", 64, 16, 4, Kind::ChatRoundButton, kWhite, kThumbDark, nullptr},
    {"res/dui/img/rich_file_bk.png", 24, 24, 1, Kind::ChatCardLight, kWhite, Rgb(214, 218, 224),
     nullptr},
    {"res/dui/img/rich_hb_bk.png", 24, 24, 1, Kind::ChatCardBlue, kBlue, kNone, nullptr},
    {"res/dui/img/file_icon_text.png", 36, 45, 1, Kind::ChatFileIcon, kDocBlue, kNone, "TXT"},
    // The mark toolbar's tools, pages and zoom: pointer out, then pointer in.
    {"res/icon/5001.png", 24, 24, 1, Kind::DocTool, kGlyphDark, kTitleBar, "pen"},
    {"res/icon/5021.png", 24, 24, 1, Kind::DocTool, kWhite, kTitleBar, "pen"},
    {"res/icon/5002.png", 24, 24, 1, Kind::DocTool, kGlyphDark, kTitleBar, "rect"},
    {"res/icon/5022.png", 24, 24, 1, Kind::DocTool, kWhite, kTitleBar, "rect"},
    {"res/icon/5003.png", 24, 24, 1, Kind::DocTool, kGlyphDark, kTitleBar, "circle"},
    {"res/icon/5023.png", 24, 24, 1, Kind::DocTool, kWhite, kTitleBar, "circle"},
    {"res/icon/5004.png", 24, 24, 1, Kind::DocTool, kGlyphDark, kTitleBar, "line"},
    {"res/icon/5024.png", 24, 24, 1, Kind::DocTool, kWhite, kTitleBar, "line"},
    {"res/icon/5005.png", 24, 24, 1, Kind::DocTool, kGlyphDark, kTitleBar, "text"},
    {"res/icon/5025.png", 24, 24, 1, Kind::DocTool, kWhite, kTitleBar, "text"},
    {"res/icon/5006.png", 24, 24, 1, Kind::DocTool, kGlyphDark, kTitleBar, "eraser"},
    {"res/icon/5026.png", 24, 24, 1, Kind::DocTool, kWhite, kTitleBar, "eraser"},
    {"res/icon/5007.png", 24, 24, 1, Kind::DocTool, kGlyphDark, kTitleBar, "clear"},
    {"res/icon/5027.png", 24, 24, 1, Kind::DocTool, kWhite, kTitleBar, "clear"},
    {"res/icon/5008.png", 24, 24, 1, Kind::DocTool, kGlyphDark, kTitleBar, "prev"},
    {"res/icon/5028.png", 24, 24, 1, Kind::DocTool, kWhite, kTitleBar, "prev"},
    {"res/icon/5009.png", 24, 24, 1, Kind::DocTool, kGlyphDark, kTitleBar, "next"},
    {"res/icon/5029.png", 24, 24, 1, Kind::DocTool, kWhite, kTitleBar, "next"},
    {"res/icon/5010.png", 24, 24, 1, Kind::DocTool, kGlyphDark, kTitleBar, "zoomin"},
    {"res/icon/5030.png", 24, 24, 1, Kind::DocTool, kWhite, kTitleBar, "zoomin"},
    {"res/icon/5011.png", 24, 24, 1, Kind::DocTool, kGlyphDark, kTitleBar, "zoomout"},
    {"res/icon/5031.png", 24, 24, 1, Kind::DocTool, kWhite, kTitleBar, "zoomout"},
    {"res/icon/5012.png", 24, 24, 1, Kind::DocTool, kGlyphDark, kTitleBar, "fit"},
    {"res/icon/5032.png", 24, 24, 1, Kind::DocTool, kWhite, kTitleBar, "fit"},
    // The chat's faces and a small set of emoji (the message view, the input box
    // and the face picker).
    {"face/0.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "0"},
    {"face/1.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "1"},
    {"face/2.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "2"},
    {"face/3.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "3"},
    {"face/4.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "4"},
    {"face/5.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "5"},
    {"face/6.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "6"},
    {"face/7.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "7"},
    {"face/8.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "8"},
    {"face/9.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "9"},
    {"face/10.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "10"},
    {"face/11.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "11"},
    {"face/12.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "12"},
    {"face/13.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "13"},
    {"face/14.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "14"},
    {"face/15.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "15"},
    {"face/16.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "16"},
    {"face/17.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "17"},
    {"face/18.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "18"},
    {"face/19.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "19"},
    {"face/20.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "20"},
    {"face/21.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "21"},
    {"face/22.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "22"},
    {"face/23.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "23"},
    {"face/24.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "24"},
    {"face/25.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "25"},
    {"face/26.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "26"},
    {"face/27.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "27"},
    {"face/28.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "28"},
    {"face/29.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "29"},
    {"face/30.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "30"},
    {"face/31.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "31"},
    {"face/32.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "32"},
    {"face/33.png", 24, 24, 1, Kind::ChatFace, Rgb(255, 204, 51), kNone, "33"},
    {"emoji/0x1f600.png", 24, 24, 1, Kind::ChatEmoji, Rgb(255, 204, 51), kNone, "grin"},
    {"emoji/0x1f602.png", 24, 24, 1, Kind::ChatEmoji, Rgb(255, 204, 51), kNone, "joy"},
    {"emoji/0x1f60d.png", 24, 24, 1, Kind::ChatEmoji, Rgb(255, 204, 51), kNone, "love"},
    {"emoji/0x1f622.png", 24, 24, 1, Kind::ChatEmoji, Rgb(255, 204, 51), kNone, "cry"},
    {"emoji/0x1f44d.png", 24, 24, 1, Kind::ChatEmoji, Rgb(255, 204, 51), kNone, "thumb"},
    {"emoji/0x1f44d0x1f3fb.png", 24, 24, 1, Kind::ChatEmoji, Rgb(255, 204, 51), kNone, "thumb light"},
    {"emoji/0x1f44f.png", 24, 24, 1, Kind::ChatEmoji, Rgb(255, 204, 51), kNone, "clap"},
    {"emoji/0x2764.png", 24, 24, 1, Kind::ChatEmoji, Rgb(255, 204, 51), kNone, "heart"},
    {"emoji/0x1f339.png", 24, 24, 1, Kind::ChatEmoji, Rgb(255, 204, 51), kNone, "rose"},
    {"emoji/0x1f389.png", 24, 24, 1, Kind::ChatEmoji, Rgb(255, 204, 51), kNone, "party"},
    // The chat view: send button plates (hover, normal) and the mute-chat box.
    {"res/icon/478.png", 72, 31, 1, Kind::ChatSendPlate, Rgb(74, 160, 246), kNone, nullptr},
    {"res/icon/479.png", 72, 31, 1, Kind::ChatSendPlate, kBlue, kNone, nullptr},
    {"res/bitmap/489.png", 132, 12, 2, Kind::ChatMuteBox, kGlyphDark, kTitleBar, "off"},
    {"res/bitmap/490.png", 132, 12, 2, Kind::ChatMuteBox, kBlue, kTitleBar, "on"},
    // The left column: the documents' add button and the uploading row's picture.
    {"res/bitmap/613.png", 92, 14, 2, Kind::DocAddButton, kGlyphDark, kLivePane, "添加"},
    {"res/png/doclist/doclist_image.png", 412, 210, 1, Kind::UploadPlaceholder, kBlue,
     Rgb(232, 236, 242), nullptr},
    // The chat message view: the presenter's and the assistants' badges, the
    // rule under each line, a viewer line's mute, unmute and kick buttons and
    // the view's scrollbar.
    {"res/dui/img/chat_host_face.png", 30, 15, 1, Kind::ChatPill, kBlue, kNone, "主讲"},
    {"res/dui/img/chat_ass_face.png", 30, 15, 1, Kind::ChatPill, kImageGreen, kNone, "助教"},
    {"res/dui/img/chat_line.png", 300, 12, 1, Kind::Separator, Rgb(58, 64, 71), kNone, nullptr},
    {"res/dui/img/chat_mute.png", 48, 15, 1, Kind::ChatPill, kButtonGrey, kNone, "禁言"},
    {"res/dui/img/chat_unmute.png", 48, 15, 1, Kind::ChatPill, kPptOrange, kNone, "解禁"},
    {"res/dui/img/chat_kick.png", 24, 15, 1, Kind::ChatPill, kPdfRed, kNone, "踢出"},
    {"res/dui/img/common_vscroll.png", 32, 32, 4, Kind::ChatScrollSheet, Rgb(146, 146, 146),
     Rgb(95, 95, 95), nullptr},
    // The chat input box's scrollbar and the chat panel's popup menu.
    {"res/dui/img/send_vscroll.png", 32, 32, 4, Kind::SendScrollSheet, Rgb(136, 136, 136),
     Rgb(200, 200, 200), nullptr},
    {"res/dui/img/menu_bkg.png", 12, 12, 1, Kind::MenuPlate, Rgb(208, 208, 208), kWhite, nullptr},
};

void Source(cairo_t* cr, const Colour& c, double scale = 1.0) {
  auto ch = [scale](double v) { return std::clamp(v * scale, 0.0, 255.0) / 255.0; };
  cairo_set_source_rgba(cr, ch(c.r), ch(c.g), ch(c.b), c.a / 255.0);
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// The configuration with the aliases is made current before the font map
// exists: a font map made first loads the default configuration on a thread
// of its own, racing this one.
PangoFontMap* FontMap(const char* aliases) {
  FcConfig* cfg = FcInitLoadConfigAndFonts();
  if (cfg && !FcConfigParseAndLoad(cfg, reinterpret_cast<const FcChar8*>(aliases), FcTrue))
    std::fprintf(stderr, "artgen: cannot read font aliases %s\n", aliases);
  if (cfg) FcConfigSetCurrent(cfg);
  PangoFontMap* map = pango_cairo_font_map_new();
  if (cfg && PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), cfg);
  if (cfg) FcConfigDestroy(cfg);
  return map;
}

// Centres one line of text in the box.
void Label(cairo_t* cr, PangoFontMap* map, const char* text, double x, double y, double w, double h,
           double px, bool bold, const Colour& c) {
  PangoContext* ctx = pango_font_map_create_context(map);
  cairo_font_options_t* opts = cairo_font_options_create();
  cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_ON);
  pango_cairo_context_set_font_options(ctx, opts);
  cairo_font_options_destroy(opts);
  pango_cairo_context_set_resolution(ctx, 96);
  PangoLayout* layout = pango_layout_new(ctx);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, "微软雅黑");
  pango_font_description_set_weight(desc, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(desc, px * PANGO_SCALE);
  pango_layout_set_font_description(layout, desc);
  pango_layout_set_text(layout, text, -1);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  // Horizontally by the advance, vertically by the ink, so CJK and Latin
  // labels both sit in the optical middle.
  double tx = std::round(x + (w - logical.width) / 2.0 - logical.x);
  double ty = std::round(y + (h - ink.height) / 2.0 - ink.y);
  cairo_move_to(cr, tx, ty);
  Source(cr, c);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(desc);
  g_object_unref(layout);
  g_object_unref(ctx);
}

void Triangle(cairo_t* cr, double x0, double y0, double x1, double y1, double x2, double y2) {
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_line_to(cr, x2, y2);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void Cross(cairo_t* cr, double cx, double cy, double half, double width) {
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, cx - half, cy - half);
  cairo_line_to(cr, cx + half, cy + half);
  cairo_move_to(cr, cx + half, cy - half);
  cairo_line_to(cr, cx - half, cy + half);
  cairo_stroke(cr);
}

void DrawLoginArt(cairo_t* cr, PangoFontMap* map, const Art& a);

// One title-bar glyph of about 14 pixels in the middle of the square.
void TitleGlyph(cairo_t* cr, const Art& a) {
  const double w = a.width, h = a.height, cx = w / 2, cy = h / 2, r = 7;
  if (a.bg.r != kTitleBar.r) {  // the pointer-over frame: the plate on the bar
    Source(cr, kTitleBar);
    cairo_paint(cr);
    RoundedRect(cr, 1, 1, w - 2, h - 2, 4);
    Source(cr, a.bg);
    cairo_fill(cr);
  }
  Source(cr, a.fg);
  cairo_set_line_width(cr, 1.5);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  switch (a.kind) {
    case Kind::TitleClose:
      Cross(cr, cx, cy, 5.5, 1.6);
      break;
    case Kind::TitleMax:
      cairo_rectangle(cr, cx - 6.25, cy - 5.25, 12.5, 10.5);
      cairo_stroke(cr);
      break;
    case Kind::TitleRestore:
      cairo_rectangle(cr, cx - 6.25, cy - 2.25, 9.5, 8.5);
      cairo_stroke(cr);
      cairo_move_to(cr, cx - 3.25, cy - 2.5);
      cairo_line_to(cr, cx - 3.25, cy - 5.25);
      cairo_line_to(cr, cx + 6.25, cy - 5.25);
      cairo_line_to(cr, cx + 6.25, cy + 3.25);
      cairo_line_to(cr, cx + 3.5, cy + 3.25);
      cairo_stroke(cr);
      break;
    case Kind::TitleMin:
      cairo_move_to(cr, cx - 6, cy + 0.75);
      cairo_line_to(cr, cx + 6, cy + 0.75);
      cairo_stroke(cr);
      break;
    case Kind::TitleSettings: {
      // A gear: eight teeth around a ring.
      for (int i = 0; i < 8; ++i) {
        const double t = i * M_PI / 4;
        cairo_move_to(cr, cx + std::cos(t) * 4.5, cy + std::sin(t) * 4.5);
        cairo_line_to(cr, cx + std::cos(t) * r, cy + std::sin(t) * r);
      }
      cairo_set_line_width(cr, 2.2);
      cairo_stroke(cr);
      cairo_set_line_width(cr, 1.5);
      cairo_arc(cr, cx, cy, 4.5, 0, 2 * M_PI);
      cairo_stroke(cr);
      cairo_arc(cr, cx, cy, 1.8, 0, 2 * M_PI);
      cairo_stroke(cr);
      break;
    }
    case Kind::TitleShare:
      // Three linked dots.
      cairo_move_to(cr, cx + 4.5, cy - 4.5);
      cairo_line_to(cr, cx - 4.5, cy);
      cairo_line_to(cr, cx + 4.5, cy + 4.5);
      cairo_stroke(cr);
      for (auto [x, y] : {std::pair{cx + 4.5, cy - 4.5}, {cx - 4.5, cy}, {cx + 4.5, cy + 4.5}}) {
        cairo_arc(cr, x, y, 2.3, 0, 2 * M_PI);
        cairo_fill(cr);
      }
      break;
    default:
      break;
  }
}

// The tab glyphs, drawn in the upper part of a tab's mark by its name.
void TabGlyph(cairo_t* cr, const Art& a) {
  const std::string name = a.label;
  const double cx = a.width / 2.0, top = 3, size = a.height * 0.5;
  Source(cr, a.fg);
  cairo_set_line_width(cr, 1.6);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  if (name == "聊天") {  // a speech bubble
    RoundedRect(cr, cx - 10, top + 1, 20, 14, 3);
    cairo_stroke(cr);
    Triangle(cr, cx - 5, top + 14, cx + 1, top + 14, cx - 6, top + 20);
  } else if (name == "用户" || name == "我的") {  // a head over shoulders
    cairo_arc(cr, cx, top + 6, 4.5, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_arc(cr, cx, top + 21, 9, M_PI, 2 * M_PI);
    cairo_stroke(cr);
    if (name == "我的") {
      cairo_arc(cr, cx + 9, top + 4, 2, 0, 2 * M_PI);
      cairo_fill(cr);
    }
  } else if (name == "答题") {  // a sheet with a tick
    cairo_rectangle(cr, cx - 8, top + 0.5, 16, size - 1);
    cairo_stroke(cr);
    cairo_move_to(cr, cx - 4, top + 10);
    cairo_line_to(cr, cx - 1, top + 13);
    cairo_line_to(cr, cx + 5, top + 6);
    cairo_stroke(cr);
  } else if (name == "广播") {  // a loudspeaker
    cairo_move_to(cr, cx - 9, top + 7);
    cairo_line_to(cr, cx - 4, top + 7);
    cairo_line_to(cr, cx + 4, top + 2);
    cairo_line_to(cr, cx + 4, top + 18);
    cairo_line_to(cr, cx - 4, top + 13);
    cairo_line_to(cr, cx - 9, top + 13);
    cairo_close_path(cr);
    cairo_stroke(cr);
    cairo_arc(cr, cx + 5, top + 10, 5, -M_PI / 3, M_PI / 3);
    cairo_stroke(cr);
  } else {  // three dots
    for (int i = -1; i <= 1; ++i)
      cairo_arc(cr, cx + i * 7, top + 10, 2.2, 0, 2 * M_PI), cairo_fill(cr);
  }
}

// The applet's tool glyphs on a 20-pixel square, without smoothing.
void ShareToolGlyph(cairo_t* cr, const Art& a) {
  const std::string name = a.label;
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  Source(cr, a.fg);
  cairo_set_line_width(cr, 2);
  if (name == "mouse") {
    // An arrow pointer.
    cairo_move_to(cr, 6, 2);
    cairo_line_to(cr, 6, 16);
    cairo_line_to(cr, 9, 13);
    cairo_line_to(cr, 11, 18);
    cairo_line_to(cr, 13, 17);
    cairo_line_to(cr, 11, 12);
    cairo_line_to(cr, 15, 12);
    cairo_close_path(cr);
    cairo_fill(cr);
  } else if (name == "pen") {
    // A pencil leaning right, its tip at the lower left.
    cairo_set_line_width(cr, 4);
    cairo_move_to(cr, 7, 13);
    cairo_line_to(cr, 15, 5);
    cairo_stroke(cr);
    Triangle(cr, 3, 17, 4, 12, 8, 16);
  } else if (name == "rect") {
    cairo_rectangle(cr, 4, 5, 12, 10);
    cairo_stroke(cr);
  } else if (name == "delete") {
    // A bin: lid, handle and body with two ribs.
    cairo_rectangle(cr, 3, 4, 14, 2);
    cairo_rectangle(cr, 8, 2, 4, 2);
    cairo_fill(cr);
    cairo_rectangle(cr, 6, 8, 8, 9);
    cairo_stroke(cr);
    cairo_rectangle(cr, 9, 9, 2, 7);
    cairo_fill(cr);
  } else if (name == "clear") {
    // A framed page with a cross over it.
    cairo_rectangle(cr, 4, 3, 12, 14);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 2.5);
    cairo_move_to(cr, 7, 6);
    cairo_line_to(cr, 13, 14);
    cairo_move_to(cr, 13, 6);
    cairo_line_to(cr, 7, 14);
    cairo_stroke(cr);
  } else if (name == "colour") {
    // Four colour squares.
    const Colour quarters[] = {Rgb(255, 0, 0), Rgb(0, 200, 0), Rgb(0, 96, 255), Rgb(255, 220, 0)};
    for (int i = 0; i < 4; ++i) {
      Source(cr, kWhite);
      cairo_rectangle(cr, 3 + (i % 2) * 7, 3 + (i / 2) * 7, 7, 7);
      cairo_fill(cr);
      Source(cr, quarters[i]);
      cairo_rectangle(cr, 4 + (i % 2) * 7, 4 + (i / 2) * 7, 5, 5);
      cairo_fill(cr);
    }
  }
}

// The glyphs and pictures of the live video's source dialogs.
void DrawSourceArt(cairo_t* cr, const Art& a) {
  const double w = a.width, h = a.height;
  Source(cr, a.fg);
  switch (a.kind) {
    case Kind::CameraGlyph:
      RoundedRect(cr, 1, h * 0.3, w * 0.62, h * 0.45, 1.5);
      cairo_fill(cr);
      Triangle(cr, w * 0.66, h * 0.52, w - 1, h * 0.3, w - 1, h * 0.75);
      break;
    case Kind::PictureGlyph:
      cairo_set_line_width(cr, 1.4);
      cairo_rectangle(cr, 1.5, 2.5, w - 3, h - 5);
      cairo_stroke(cr);
      Triangle(cr, 3, h - 3.5, w * 0.45, h * 0.42, w * 0.72, h - 3.5);
      cairo_arc(cr, w * 0.72, h * 0.36, 1.5, 0, 2 * M_PI);
      cairo_fill(cr);
      break;
    case Kind::PlayGlyph:
      Triangle(cr, w * 0.3, h * 0.2, w * 0.3, h * 0.8, w * 0.8, h * 0.5);
      break;
    case Kind::PauseGlyph:
      cairo_rectangle(cr, w * 0.28, h * 0.22, w * 0.14, h * 0.56);
      cairo_rectangle(cr, w * 0.58, h * 0.22, w * 0.14, h * 0.56);
      cairo_fill(cr);
      break;
    case Kind::VolumeGlyph:
      cairo_move_to(cr, 1.5, h * 0.38);
      cairo_line_to(cr, w * 0.28, h * 0.38);
      cairo_line_to(cr, w * 0.55, h * 0.15);
      cairo_line_to(cr, w * 0.55, h * 0.85);
      cairo_line_to(cr, w * 0.28, h * 0.62);
      cairo_line_to(cr, 1.5, h * 0.62);
      cairo_close_path(cr);
      cairo_fill(cr);
      cairo_set_line_width(cr, 1.3);
      cairo_arc(cr, w * 0.58, h / 2, w * 0.28, -M_PI / 3, M_PI / 3);
      cairo_stroke(cr);
      break;
    case Kind::SettingsGlyph: {
      // The title glyph over the page already painted: as on the bar, no plate.
      Art gear = a;
      gear.kind = Kind::TitleSettings;
      gear.bg = kTitleBar;
      TitleGlyph(cr, gear);
      break;
    }
    case Kind::PersonPicture: {
      const double cx = w / 2, unit = h / 10;
      cairo_arc(cr, cx, unit * 3.6, unit * 1.5, 0, 2 * M_PI);
      cairo_fill(cr);
      cairo_arc(cr, cx, unit * 8.6, unit * 3, M_PI, 2 * M_PI);
      cairo_fill(cr);
      break;
    }
    default:
      break;
  }
}

// The whiteboard's row picture in the document list.
void DrawDocListArt(cairo_t* cr, const Art& a) {
  const double w = a.width, h = a.height;
  cairo_set_source_rgb(cr, 0.90, 0.92, 0.95);
  cairo_set_line_width(cr, 1);
  for (double x = 20.5; x < w; x += 20) {
    cairo_move_to(cr, x, 0);
    cairo_line_to(cr, x, h);
  }
  for (double y = 20.5; y < h; y += 20) {
    cairo_move_to(cr, 0, y);
    cairo_line_to(cr, w, y);
  }
  cairo_stroke(cr);
  Source(cr, a.fg);
  cairo_set_line_width(cr, 6);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, w * 0.2, h * 0.65);
  cairo_curve_to(cr, w * 0.35, h * 0.2, w * 0.5, h * 0.9, w * 0.65, h * 0.45);
  cairo_curve_to(cr, w * 0.72, h * 0.3, w * 0.78, h * 0.35, w * 0.82, h * 0.4);
  cairo_stroke(cr);
}

// The answer dialogs' image buttons and pictures (strips repeat one frame)
// and the document pane's pictures. False for the kinds of other windows.
bool DrawAnswerArt(cairo_t* cr, PangoFontMap* map, const Art& a) {
  switch (a.kind) {
    case Kind::AnswerRadio:
    case Kind::AnswerKind:
    case Kind::AnswerCheck:
    case Kind::AnswerMark:
    case Kind::AnswerPicture:
      break;
    case Kind::PenWidth: {
      const double d = 2 * std::atof(a.label);
      Source(cr, a.fg);
      cairo_arc(cr, a.width / 2.0, a.height / 2.0, d / 2, 0, 2 * M_PI);
      cairo_fill(cr);
      return true;
    }
    case Kind::FloatPage:
    case Kind::FloatShrink: {
      const double w = a.width, h = a.height;
      const std::string label = a.label;
      const bool left = label.rfind("left", 0) == 0;
      // The chevron points left for "left" pages and "<" tabs.
      const bool pointsLeft = a.kind == Kind::FloatPage ? left : label.back() == '<';
      if (a.kind == Kind::FloatPage) {
        cairo_arc(cr, w / 2, h / 2, w / 2 - 1, 0, 2 * M_PI);
        Colour disc = a.fg;
        disc.a = 150;
        Source(cr, disc);
        cairo_fill(cr);
      } else {
        // A pill cut by the window's edge on the panel's side.
        RoundedRect(cr, left ? -w : 0, 0, 2 * w, h, w * 0.9);
        Colour tab = a.fg;
        tab.a = 210;
        Source(cr, tab);
        cairo_fill(cr);
      }
      const double cx = w / 2, cy = h / 2, arm = a.kind == Kind::FloatPage ? 8 : 5;
      const double dx = pointsLeft ? arm / 2 : -arm / 2;
      Source(cr, kWhite);
      cairo_set_line_width(cr, a.kind == Kind::FloatPage ? 3 : 2);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_move_to(cr, cx + dx, cy - arm);
      cairo_line_to(cr, cx - dx, cy);
      cairo_line_to(cr, cx + dx, cy + arm);
      cairo_stroke(cr);
      return true;
    }
    default:
      return false;
  }
  const double fw = double(a.width) / a.frames, h = a.height;
  const bool on = a.label && std::string(a.label) == "on";
  // A check mark in the frame's middle, in the current source.
  auto tick = [&](double lineWidth) {
    cairo_set_line_width(cr, lineWidth);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, fw * 0.22, h * 0.52);
    cairo_line_to(cr, fw * 0.42, h * 0.74);
    cairo_line_to(cr, fw * 0.8, h * 0.28);
    cairo_stroke(cr);
  };
  for (int f = 0; f < a.frames; ++f) {
    cairo_save(cr);
    cairo_translate(cr, f * fw, 0);
    cairo_rectangle(cr, 0, 0, fw, h);
    cairo_clip(cr);
    Source(cr, a.fg);
    switch (a.kind) {
      case Kind::AnswerRadio:
        cairo_set_line_width(cr, 1.4);
        cairo_arc(cr, fw / 2, h / 2, fw / 2 - 1.2, 0, 2 * M_PI);
        cairo_stroke(cr);
        if (a.fg.r == kBlue.r) {
          cairo_arc(cr, fw / 2, h / 2, fw / 2 - 4, 0, 2 * M_PI);
          cairo_fill(cr);
        }
        break;
      case Kind::AnswerKind: {
        const std::string text = a.label;
        const size_t cut = text.find('\n');
        const bool lit = a.fg.r == kBlue.r;
        RoundedRect(cr, 1, 1, fw - 2, h - 2, 5);
        if (lit) {
          cairo_fill(cr);
        } else {
          cairo_set_line_width(cr, 1.2);
          cairo_stroke(cr);
        }
        const Colour ink = lit ? kWhite : kGlyphDark;
        Label(cr, map, text.substr(0, cut).c_str(), 0, 6, fw, 24, 15, true, ink);
        Label(cr, map, text.substr(cut + 1).c_str(), 0, 30, fw, 20, 12, false, ink);
        break;
      }
      case Kind::AnswerCheck:
        RoundedRect(cr, 1, 1, fw - 2, h - 2, 2.5);
        if (on) {
          cairo_fill(cr);
          Source(cr, kWhite);
        } else {
          cairo_set_line_width(cr, 1.2);
          cairo_stroke(cr);
        }
        if (on) tick(1.8);
        break;
      case Kind::AnswerMark:
        if (on) tick(2.2);
        break;
      case Kind::AnswerPicture:
        cairo_arc(cr, fw / 2, h / 2, fw / 2 - 0.5, 0, 2 * M_PI);
        cairo_fill(cr);
        Source(cr, kWhite);
        cairo_set_line_width(cr, 2);
        if (std::string(a.label) == "true") {
          tick(2);
        } else {
          Cross(cr, fw / 2, h / 2, fw * 0.2, 2);
        }
        break;
      default:
        break;
    }
    cairo_restore(cr);
  }
  return true;
}

// The side panel's marks and buttons; false for any other kind.
bool DrawSidePanelArt(cairo_t* cr, PangoFontMap* map, const Art& a) {
  const double w = a.width, h = a.height;
  switch (a.kind) {
    case Kind::OnlineMark:
      Source(cr, a.fg);
      cairo_arc(cr, w / 2, h * 0.3, h * 0.22, 0, 2 * M_PI);
      cairo_fill(cr);
      cairo_arc(cr, w / 2, h + 0.5, h * 0.48, M_PI, 2 * M_PI);
      cairo_fill(cr);
      return true;
    case Kind::FaceGlyph: {
      const double cx = w / 2, cy = h / 2, r = w / 2 - 1.5;
      Source(cr, a.fg);
      cairo_set_line_width(cr, 1.5);
      cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
      cairo_stroke(cr);
      cairo_arc(cr, cx - r * 0.38, cy - r * 0.25, r * 0.13, 0, 2 * M_PI);
      cairo_arc(cr, cx + r * 0.38, cy - r * 0.25, r * 0.13, 0, 2 * M_PI);
      cairo_fill(cr);
      cairo_arc(cr, cx, cy + r * 0.05, r * 0.5, M_PI * 0.15, M_PI * 0.85);
      cairo_stroke(cr);
      return true;
    }
    case Kind::RecordButton:
      // The row leaves the button only 11 pixels: a filled pill with white
      // text reads at that height where an outline with coloured text blurs.
      RoundedRect(cr, 0, 0, w, h, h / 2);
      Source(cr, a.fg);
      cairo_fill(cr);
      Label(cr, map, a.label, 0, 0, w, h, 10, true, kWhite);
      return true;
    default:
      return false;
  }
}

// The chat content's embedded objects; false for other kinds.
bool DrawChatObjectArt(cairo_t* cr, PangoFontMap* map, const Art& a) {
  const double w = a.width, h = a.height;
  switch (a.kind) {
    case Kind::ChatRoundButton: {
      // A disc in the background colour (lighter when hovered, darker when
      // pressed, faded when disabled) with a cross in the foreground.
      const double fw = w / a.frames;
      const double shade[] = {1.0, 1.25, 0.8, 1.0};
      const double alpha[] = {0.85, 0.95, 0.95, 0.35};
      for (int f = 0; f < a.frames; ++f) {
        Colour disc = a.bg;
        disc.a = 255 * alpha[f];
        cairo_arc(cr, f * fw + fw / 2, h / 2, fw / 2 - 0.5, 0, 2 * M_PI);
        Source(cr, disc, shade[f]);
        cairo_fill(cr);
        Source(cr, a.fg);
        Cross(cr, f * fw + fw / 2, h / 2, fw * 0.2, 1.4);
      }
      return true;
    }
    case Kind::ChatCardLight:
    case Kind::ChatCardBlue:
      // A rounded card; the light one has a thin border in the background
      // colour.
      RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, 5);
      Source(cr, a.fg);
      cairo_fill_preserve(cr);
      if (a.bg.a > 0) {
        Source(cr, a.bg);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
      }
      cairo_new_path(cr);
      return true;
    case Kind::ChatFileIcon: {
      // A white sheet with a folded corner, its edge and the type band in
      // the foreground colour.
      const double fold = 10, x0 = 3, y0 = 1, x1 = w - 3, y1 = h - 1;
      cairo_move_to(cr, x0, y0);
      cairo_line_to(cr, x1 - fold, y0);
      cairo_line_to(cr, x1, y0 + fold);
      cairo_line_to(cr, x1, y1);
      cairo_line_to(cr, x0, y1);
      cairo_close_path(cr);
      Source(cr, kWhite);
      cairo_fill_preserve(cr);
      Source(cr, a.fg);
      cairo_set_line_width(cr, 1.2);
      cairo_stroke(cr);
      cairo_move_to(cr, x1 - fold, y0);
      cairo_line_to(cr, x1 - fold, y0 + fold);
      cairo_line_to(cr, x1, y0 + fold);
      cairo_stroke(cr);
      cairo_rectangle(cr, x0, h * 0.55, x1 - x0, 13);
      cairo_fill(cr);
      Label(cr, map, a.label, x0, h * 0.55, x1 - x0, 13, 9, true, kWhite);
      return true;
    }
    default:
      return false;
  }
}

// The mark toolbar's glyphs, 24 pixels square.
void DrawDocToolArt(cairo_t* cr, PangoFontMap* map, const Art& a) {
  const std::string name = a.label;
  const bool lit = a.fg.r == kWhite.r && a.fg.g == kWhite.g;
  if (lit) {
    RoundedRect(cr, 0.5, 0.5, 23, 23, 4);
    Source(cr, kTitlePlate);
    cairo_fill(cr);
  }
  Source(cr, a.fg);
  cairo_set_line_width(cr, 1.6);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // A magnifier for the zoom glyphs: the lens and its handle.
  auto lens = [&] {
    cairo_arc(cr, 10.5, 10.5, 5.5, 0, 2 * M_PI);
    cairo_move_to(cr, 14.5, 14.5);
    cairo_line_to(cr, 19, 19);
    cairo_stroke(cr);
  };
  if (name == "pen") {
    cairo_move_to(cr, 6, 18);
    cairo_line_to(cr, 7, 14.5);
    cairo_line_to(cr, 15.5, 6);
    cairo_line_to(cr, 18, 8.5);
    cairo_line_to(cr, 9.5, 17);
    cairo_close_path(cr);
    cairo_stroke(cr);
  } else if (name == "rect") {
    cairo_rectangle(cr, 5.5, 7.5, 13, 9);
    cairo_stroke(cr);
  } else if (name == "circle") {
    cairo_arc(cr, 12, 12, 6.5, 0, 2 * M_PI);
    cairo_stroke(cr);
  } else if (name == "line") {
    cairo_move_to(cr, 6, 18);
    cairo_line_to(cr, 18, 6);
    cairo_stroke(cr);
  } else if (name == "text") {
    Label(cr, map, "T", 0, 0, 24, 24, 16, true, a.fg);
  } else if (name == "eraser") {
    cairo_move_to(cr, 5, 15);
    cairo_line_to(cr, 12, 8);
    cairo_line_to(cr, 17, 13);
    cairo_line_to(cr, 12, 18);
    cairo_line_to(cr, 8, 18);
    cairo_close_path(cr);
    cairo_stroke(cr);
    cairo_move_to(cr, 9, 11);
    cairo_line_to(cr, 14, 16);
    cairo_move_to(cr, 12, 18);
    cairo_line_to(cr, 19, 18);
    cairo_stroke(cr);
  } else if (name == "clear") {
    // A waste bin: lid, handle and a body with two lines.
    cairo_move_to(cr, 5.5, 7.5);
    cairo_line_to(cr, 18.5, 7.5);
    cairo_move_to(cr, 10, 7.5);
    cairo_line_to(cr, 10, 5.5);
    cairo_line_to(cr, 14, 5.5);
    cairo_line_to(cr, 14, 7.5);
    cairo_move_to(cr, 7.5, 9);
    cairo_line_to(cr, 8.5, 18.5);
    cairo_line_to(cr, 15.5, 18.5);
    cairo_line_to(cr, 16.5, 9);
    cairo_move_to(cr, 10.5, 11);
    cairo_line_to(cr, 10.5, 16);
    cairo_move_to(cr, 13.5, 11);
    cairo_line_to(cr, 13.5, 16);
    cairo_stroke(cr);
  } else if (name == "prev" || name == "next") {
    const double dx = name == "prev" ? 3 : -3;
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, 12 + dx, 6);
    cairo_line_to(cr, 12 - dx, 12);
    cairo_line_to(cr, 12 + dx, 18);
    cairo_stroke(cr);
  } else if (name == "zoomin" || name == "zoomout") {
    lens();
    cairo_move_to(cr, 8, 10.5);
    cairo_line_to(cr, 13, 10.5);
    if (name == "zoomin") {
      cairo_move_to(cr, 10.5, 8);
      cairo_line_to(cr, 10.5, 13);
    }
    cairo_stroke(cr);
  } else if (name == "fit") {
    // Four corners of a frame around a small square: the page fitted.
    for (int corner = 0; corner < 4; ++corner) {
      const double x = corner % 2 ? 19 : 5, y = corner / 2 ? 19 : 5;
      const double sx = corner % 2 ? -1 : 1, sy = corner / 2 ? -1 : 1;
      cairo_move_to(cr, x, y + 4 * sy);
      cairo_line_to(cr, x, y);
      cairo_line_to(cr, x + 4 * sx, y);
    }
    cairo_stroke(cr);
    cairo_rectangle(cr, 9.5, 9.5, 5, 5);
    cairo_stroke(cr);
  }
}

// The chat's faces and emoji: a round yellow face whose eyes, mouth and
// marks follow the face index, or the emoji its label names.
bool DrawChatArt(cairo_t* cr, const Art& a) {
  if (a.kind != Kind::ChatFace && a.kind != Kind::ChatEmoji) return false;
  const double w = a.width, cx = w / 2, cy = a.height / 2, r = w * 0.44;
  const std::string name = a.label;
  const Colour dark = Rgb(120, 72, 20), red = Rgb(222, 52, 60), blue = Rgb(70, 160, 235);
  const Colour skin = name == "thumb light" ? Rgb(250, 214, 176) : a.fg;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  auto disc = [&](double x, double y, double rad, const Colour& c) {
    cairo_arc(cr, x, y, rad, 0, 2 * M_PI);
    Source(cr, c);
    cairo_fill(cr);
  };
  auto heart = [&](double x, double y, double s, const Colour& c) {
    cairo_move_to(cr, x, y + s * 0.9);
    cairo_curve_to(cr, x - s * 1.3, y, x - s * 0.7, y - s * 0.9, x, y - s * 0.3);
    cairo_curve_to(cr, x + s * 0.7, y - s * 0.9, x + s * 1.3, y, x, y + s * 0.9);
    Source(cr, c);
    cairo_fill(cr);
  };
  auto stroke = [&](double width, const Colour& c) {
    cairo_set_line_width(cr, width);
    Source(cr, c);
    cairo_stroke(cr);
  };
  auto face = [&] {
    cairo_pattern_t* p = cairo_pattern_create_radial(cx - r * 0.3, cy - r * 0.4, r * 0.1, cx, cy, r);
    cairo_pattern_add_color_stop_rgb(p, 0, 1.0, 0.92, 0.55);
    cairo_pattern_add_color_stop_rgb(p, 1, a.fg.r / 255, a.fg.g / 255, a.fg.b / 255);
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    stroke(1, Rgb(214, 150, 30));
  };
  const double ex = r * 0.38, ey = cy - r * 0.22, my = cy + r * 0.3;
  // Eyes: 0 dots, 1 happy arcs, 2 a wink, 3 tall ovals, 4 closed lines.
  auto eyes = [&](int kind) {
    for (int side = -1; side <= 1; side += 2) {
      const double x = cx + side * ex;
      if (kind == 0 || (kind == 2 && side < 0)) {
        disc(x, ey, r * 0.11, dark);
      } else if (kind == 1 || kind == 2) {
        cairo_arc(cr, x, ey + r * 0.06, r * 0.14, M_PI * 1.1, M_PI * 1.9);
        stroke(1.3, dark);
      } else if (kind == 3) {
        cairo_save(cr);
        cairo_translate(cr, x, ey);
        cairo_scale(cr, 0.7, 1.2);
        disc(0, 0, r * 0.12, dark);
        cairo_restore(cr);
      } else {
        cairo_move_to(cr, x - r * 0.14, ey);
        cairo_line_to(cr, x + r * 0.14, ey);
        stroke(1.3, dark);
      }
    }
  };
  // Mouths: 0 smile, 1 grin, 2 "o", 3 flat, 4 frown, 5 tongue, 6 wave.
  auto mouth = [&](int kind) {
    switch (kind) {
      case 0:
      case 5:
        cairo_arc(cr, cx, my - r * 0.2, r * 0.38, M_PI * 0.2, M_PI * 0.8);
        stroke(1.4, dark);
        if (kind == 5) disc(cx + r * 0.08, my + r * 0.2, r * 0.14, red);
        break;
      case 1:
        cairo_move_to(cr, cx - r * 0.45, my - r * 0.08);
        cairo_arc_negative(cr, cx, my - r * 0.08, r * 0.45, M_PI, 0);
        cairo_close_path(cr);
        Source(cr, dark);
        cairo_fill(cr);
        cairo_rectangle(cr, cx - r * 0.34, my - r * 0.06, r * 0.68, r * 0.12);
        Source(cr, kWhite);
        cairo_fill(cr);
        break;
      case 2:
        disc(cx, my, r * 0.16, dark);
        break;
      case 3:
        cairo_move_to(cr, cx - r * 0.3, my);
        cairo_line_to(cr, cx + r * 0.3, my);
        stroke(1.4, dark);
        break;
      case 4:
        cairo_arc(cr, cx, my + r * 0.32, r * 0.32, M_PI * 1.2, M_PI * 1.8);
        stroke(1.4, dark);
        break;
      default:
        cairo_move_to(cr, cx - r * 0.36, my);
        cairo_curve_to(cr, cx - r * 0.12, my - r * 0.18, cx + r * 0.12, my + r * 0.18, cx + r * 0.36, my);
        stroke(1.4, dark);
        break;
    }
  };
  if (a.kind == Kind::ChatFace) {
    const int i = std::atoi(a.label);
    face();
    eyes(i % 5);
    mouth((i / 5) % 7);
    if (i % 3 == 2) {
      disc(cx - r * 0.62, cy + r * 0.12, r * 0.14, Rgb(246, 140, 140));
      disc(cx + r * 0.62, cy + r * 0.12, r * 0.14, Rgb(246, 140, 140));
    }
    if (i % 7 == 6) disc(cx + r * 0.72, cy - r * 0.55, r * 0.13, blue);
    return true;
  }
  if (name == "grin" || name == "joy" || name == "love" || name == "cry") {
    face();
    if (name == "love") {
      heart(cx - ex, ey, r * 0.2, red);
      heart(cx + ex, ey, r * 0.2, red);
    } else {
      eyes(name == "cry" ? 0 : 1);
    }
    mouth(name == "cry" ? 4 : 1);
    if (name == "joy" || name == "cry") {
      disc(cx - ex - r * 0.1, ey + r * 0.3, r * 0.12, blue);
      if (name == "joy") disc(cx + ex + r * 0.1, ey + r * 0.3, r * 0.12, blue);
    }
    return true;
  }
  if (name == "thumb" || name == "thumb light" || name == "clap") {
    auto hand = [&](double x, double y, double angle) {
      cairo_save(cr);
      cairo_translate(cr, x, y);
      cairo_rotate(cr, angle);
      RoundedRect(cr, -w * 0.22, -w * 0.05, w * 0.44, w * 0.4, w * 0.08);
      Source(cr, skin);
      cairo_fill_preserve(cr);
      stroke(1, Rgb(190, 130, 40));
      RoundedRect(cr, -w * 0.2, -w * 0.38, w * 0.14, w * 0.38, w * 0.07);
      Source(cr, skin);
      cairo_fill_preserve(cr);
      stroke(1, Rgb(190, 130, 40));
      cairo_restore(cr);
    };
    if (name == "clap") {
      hand(cx - w * 0.08, cy + w * 0.06, -0.35);
      hand(cx + w * 0.1, cy + w * 0.04, 0.35);
      for (int k = -1; k <= 1; ++k) {
        cairo_move_to(cr, cx + k * w * 0.14, w * 0.1);
        cairo_line_to(cr, cx + k * w * 0.18, w * 0.02);
      }
      stroke(1.2, Rgb(214, 150, 30));
    } else {
      hand(cx + w * 0.04, cy + w * 0.06, 0);
      cairo_rectangle(cr, w * 0.12, cy - w * 0.02, w * 0.12, w * 0.36);
      Source(cr, Rgb(45, 140, 240));
      cairo_fill(cr);
    }
    return true;
  }
  if (name == "heart") {
    heart(cx, cy, w * 0.34, red);
    return true;
  }
  if (name == "rose") {
    cairo_move_to(cr, cx, cy);
    cairo_line_to(cr, cx, w * 0.95);
    stroke(1.6, Rgb(60, 150, 70));
    disc(cx + w * 0.12, w * 0.72, w * 0.08, Rgb(60, 150, 70));
    disc(cx, cy - w * 0.12, w * 0.26, red);
    cairo_arc(cr, cx, cy - w * 0.12, w * 0.13, 0, M_PI * 1.5);
    stroke(1, Rgb(160, 28, 40));
    return true;
  }
  // A party cone with its confetti.
  Source(cr, Rgb(250, 170, 40));
  Triangle(cr, w * 0.12, w * 0.9, w * 0.34, w * 0.34, w * 0.68, w * 0.68);
  const Colour bits[] = {red, blue, Rgb(60, 170, 90), Rgb(170, 90, 220)};
  for (int k = 0; k < 4; ++k) disc(w * (0.55 + 0.1 * k), w * (0.15 + 0.12 * (k % 2)) + k, w * 0.06, bits[k]);
  return true;
}

// The chat view's send plate and mute box.
void DrawChatViewArt(cairo_t* cr, PangoFontMap* map, const Art& a) {
  const double w = a.width, h = a.height;
  if (a.kind == Kind::ChatSendPlate) {
    RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, 4);
    Source(cr, a.fg);
    cairo_fill(cr);
    return;
  }
  const double fw = w / a.frames;
  const bool on = std::string(a.label) == "on";
  for (int f = 0; f < a.frames; ++f) {
    const double x = f * fw;
    if (on) {
      cairo_rectangle(cr, x + 1, 1, 10, 10);
      Source(cr, a.fg);
      cairo_fill(cr);
      Source(cr, kWhite);
      cairo_set_line_width(cr, 1.6);
      cairo_move_to(cr, x + 3, 6);
      cairo_line_to(cr, x + 5.2, 8.4);
      cairo_line_to(cr, x + 9, 3.4);
      cairo_stroke(cr);
    } else {
      cairo_rectangle(cr, x + 1.5, 1.5, 9, 9);
      Source(cr, a.fg);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    }
    Label(cr, map, "全体禁言", x + 14, 0, fw - 14, h, 11, false, kTitleGlyph);
  }
}

// The left column's add button and the uploading row's picture. False for
// the kinds of other windows.
bool DrawUploadArt(cairo_t* cr, PangoFontMap* map, const Art& a) {
  const double w = a.width, h = a.height;
  if (a.kind == Kind::DocAddButton) {
    const double fw = w / a.frames;
    for (int f = 0; f < a.frames; ++f) {
      // At rest in the light grey, under the pointer in the accent blue.
      const Colour c = f == 0 ? a.fg : kBlue;
      const double x = f * fw, cy = h / 2;
      Source(cr, c);
      cairo_set_line_width(cr, 1.6);
      cairo_move_to(cr, x + 3, cy);
      cairo_line_to(cr, x + 13, cy);
      cairo_move_to(cr, x + 8, cy - 5);
      cairo_line_to(cr, x + 8, cy + 5);
      cairo_stroke(cr);
      Label(cr, map, a.label, x + 14, 0, fw - 14, h, 12, false, c);
    }
    return true;
  }
  if (a.kind != Kind::UploadPlaceholder) return false;
  // A sheet with a folded corner and grey lines, an upward arrow over it.
  const double sw = h * 0.52, sh = h * 0.68, sx = (w - sw) / 2, sy = (h - sh) / 2, fold = sw * 0.26;
  cairo_move_to(cr, sx, sy);
  cairo_line_to(cr, sx + sw - fold, sy);
  cairo_line_to(cr, sx + sw, sy + fold);
  cairo_line_to(cr, sx + sw, sy + sh);
  cairo_line_to(cr, sx, sy + sh);
  cairo_close_path(cr);
  Source(cr, kWhite);
  cairo_fill_preserve(cr);
  Source(cr, Rgb(196, 202, 212));
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
  cairo_move_to(cr, sx + sw - fold, sy);
  cairo_line_to(cr, sx + sw - fold, sy + fold);
  cairo_line_to(cr, sx + sw, sy + fold);
  cairo_stroke(cr);
  Source(cr, Rgb(214, 219, 227));
  for (int i = 0; i < 4; ++i) {
    cairo_rectangle(cr, sx + 14, sy + fold + 12 + i * 14, sw - 28 - (i % 2) * 18, 5);
    cairo_fill(cr);
  }
  const double ax = w / 2, ay = sy + sh - 8;
  Source(cr, a.fg);
  cairo_arc(cr, ax, ay, 22, 0, 2 * M_PI);
  cairo_fill(cr);
  Source(cr, kWhite);
  Triangle(cr, ax - 11, ay - 1, ax + 11, ay - 1, ax, ay - 13);
  cairo_rectangle(cr, ax - 4, ay - 2, 8, 14);
  cairo_fill(cr);
  return true;
}

// The chat message view's pills and scrollbar sheet, on transparency. False
// for the kinds of other windows.
bool DrawChatLineArt(cairo_t* cr, PangoFontMap* map, const Art& a) {
  if (a.kind == Kind::ChatPill) {
    RoundedRect(cr, 0.5, 0.5, a.width - 1, a.height - 1, 3);
    Source(cr, a.fg);
    cairo_fill(cr);
    Label(cr, map, a.label, 0, 0, a.width, a.height, 10, false, kWhite);
    return true;
  }
  if (a.kind == Kind::MenuPlate) {
    Source(cr, a.fg);
    cairo_paint(cr);
    Source(cr, a.bg);
    cairo_rectangle(cr, 1, 1, a.width - 2, a.height - 2);
    cairo_fill(cr);
    return true;
  }
  if (a.kind != Kind::ChatScrollSheet && a.kind != Kind::SendScrollSheet) return false;
  const double cell = a.width / a.frames;
  // Normal, hover, pressed, disabled: on the dark message view the same grey
  // lighter, then darker; on the light input box darker, then lighter.
  const double lighter[] = {0, 25, 51, -20}, darker[] = {0, -32, -64, 24};
  const double* lift = a.kind == Kind::ChatScrollSheet ? lighter : darker;
  auto shade = [&](const Colour& c, int state) {
    return Rgb(int(c.r + lift[state]), int(c.g + lift[state]), int(c.b + lift[state]));
  };
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  for (int state = 0; state < a.frames; ++state) {
    const double x = state * cell;
    Source(cr, shade(a.fg, state));
    for (int i = 0; i < 4; ++i) {  // the arrows: rows of 2, 4, 6 and 8 pixels
      cairo_rectangle(cr, x + 3 - i, 2 + i, 2 + 2 * i, 1);
      cairo_rectangle(cr, x + 3 - i, cell + 5 - i, 2 + 2 * i, 1);
    }
    cairo_fill(cr);
    Source(cr, shade(a.bg, state));
    cairo_rectangle(cr, x + 1, 2 * cell, cell - 2, cell);
    cairo_fill(cr);
  }
  return true;
}

void Draw(cairo_t* cr, PangoFontMap* map, const Art& a) {
  if (DrawChatLineArt(cr, map, a)) return;  // their background is their own
  if (DrawChatObjectArt(cr, map, a)) return;  // their background is their own
  const double w = a.width, h = a.height;
  if (a.bg.a > 0 && a.kind != Kind::ThumbV && a.kind != Kind::ThumbH) {
    Source(cr, a.bg);
    cairo_paint(cr);
  }
  if (a.kind == Kind::ChatSendPlate || a.kind == Kind::ChatMuteBox) return DrawChatViewArt(cr, map, a);
  if (a.kind == Kind::WhiteboardPicture) return DrawDocListArt(cr, a);
  if (a.kind == Kind::DocTool) return DrawDocToolArt(cr, map, a);
  if (DrawAnswerArt(cr, map, a)) return;
  if (DrawSidePanelArt(cr, map, a)) return;
  if (DrawChatArt(cr, a)) return;
  if (DrawUploadArt(cr, map, a)) return;
  switch (a.kind) {
    case Kind::Button: {
      const double fw = w / a.frames;
      for (int f = 0; f < a.frames; ++f) {
        const double x = f * fw, shade = 1.0 - 0.14 * f;
        // A faint top-to-bottom light on the face, the label in white.
        cairo_pattern_t* face = cairo_pattern_create_linear(0, 0, 0, h);
        auto stop = [&](double at, double lift) {
          auto ch = [&](double v) { return std::clamp(v * shade * lift, 0.0, 255.0) / 255.0; };
          cairo_pattern_add_color_stop_rgb(face, at, ch(a.fg.r), ch(a.fg.g), ch(a.fg.b));
        };
        stop(0, 1.06);
        stop(1, 0.95);
        RoundedRect(cr, x + 1, 1, fw - 2, h - 2, 4);
        cairo_set_source(cr, face);
        cairo_fill(cr);
        cairo_pattern_destroy(face);
        Label(cr, map, a.label, x, 0, fw, h, 14, false, kWhite);
      }
      break;
    }
    case Kind::Logo:
      // A margin of two pixels: the caption bars show the logo centred in a
      // 15-pixel slot, which cuts one to two pixels off each side.
      RoundedRect(cr, 2, 2, w - 4, h - 4, 3);
      Source(cr, a.fg);
      cairo_fill(cr);
      Source(cr, kWhite);
      Triangle(cr, w * 0.38, h * 0.27, w * 0.38, h * 0.73, w * 0.76, h * 0.5);
      break;
    case Kind::Cross:
      Source(cr, a.fg);
      Cross(cr, w / 2, h / 2, w * 0.3, 1.6);
      break;
    case Kind::Fill:
      Source(cr, a.fg);
      cairo_paint(cr);
      break;
    case Kind::ThumbV:
    case Kind::ThumbH: {
      // The track shows beside the bar; the first and last pixel rows (or
      // columns) are the end caps the nine-grid keeps unstretched.
      const bool vert = a.kind == Kind::ThumbV;
      const double thick = vert ? w : h, len = vert ? h : w;
      const double inset = thick >= 10 ? 3 : (thick >= 7 ? 1 : 0);
      Source(cr, a.bg);
      cairo_paint(cr);
      Source(cr, a.fg);
      if (vert)
        cairo_rectangle(cr, inset, 1, w - 2 * inset, len - 2);
      else
        cairo_rectangle(cr, 1, inset, len - 2, h - 2 * inset);
      cairo_fill(cr);
      Source(cr, a.fg, 0.86);
      if (vert) {
        cairo_rectangle(cr, inset + 1, 0, w - 2 * inset - 2, 1);
        cairo_rectangle(cr, inset + 1, len - 1, w - 2 * inset - 2, 1);
      } else {
        cairo_rectangle(cr, 0, inset + 1, 1, h - 2 * inset - 2);
        cairo_rectangle(cr, len - 1, inset + 1, 1, h - 2 * inset - 2);
      }
      cairo_fill(cr);
      break;
    }
    case Kind::ArrowUp:
      Source(cr, a.fg);
      Triangle(cr, w / 2, h * 0.34, w * 0.25, h * 0.64, w * 0.75, h * 0.64);
      break;
    case Kind::ArrowDown:
      Source(cr, a.fg);
      Triangle(cr, w / 2, h * 0.66, w * 0.25, h * 0.36, w * 0.75, h * 0.36);
      break;
    case Kind::ArrowLeft:
      Source(cr, a.fg);
      Triangle(cr, w * 0.34, h / 2, w * 0.64, h * 0.25, w * 0.64, h * 0.75);
      break;
    case Kind::ArrowRight:
      Source(cr, a.fg);
      Triangle(cr, w * 0.66, h / 2, w * 0.36, h * 0.25, w * 0.36, h * 0.75);
      break;
    case Kind::Separator:
      Source(cr, a.fg);
      cairo_rectangle(cr, 0, std::floor(h / 2), w, 1);
      cairo_fill(cr);
      break;
    case Kind::MenuArrow:
      Source(cr, a.fg);
      Triangle(cr, 1.5, 0.5, 1.5, h - 0.5, w - 1, h / 2);
      break;
    case Kind::Check:
      Source(cr, a.fg);
      cairo_set_line_width(cr, 1.8);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_move_to(cr, w * 0.18, h * 0.52);
      cairo_line_to(cr, w * 0.42, h * 0.76);
      cairo_line_to(cr, w * 0.84, h * 0.26);
      cairo_stroke(cr);
      break;
    case Kind::Badge:
      if (a.bg.a > 0) {
        // A tag on a bar: the bar's colour around it and room before the text that follows.
        Source(cr, a.bg);
        cairo_paint(cr);
        RoundedRect(cr, 3, 3, w - 10, h - 6, 3);
        Source(cr, a.fg);
        cairo_fill(cr);
        Label(cr, map, a.label, 3, 3, w - 10, h - 6, 11, true, kWhite);
        break;
      }
      RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, 4);
      Source(cr, a.fg);
      cairo_fill(cr);
      Label(cr, map, a.label, 0, 0, w, h, 12, true, kWhite);
      break;
    case Kind::IdlePicture: {
      const double side = h * 0.36, x = (w - side) / 2, y = (h - side) / 2;
      RoundedRect(cr, x, y, side, side, side * 0.18);
      Source(cr, a.fg);
      cairo_fill(cr);
      Source(cr, kWhite);
      Triangle(cr, x + side * 0.38, y + side * 0.27, x + side * 0.38, y + side * 0.73,
               x + side * 0.76, y + side * 0.5);
      break;
    }
    case Kind::SharingPicture:
    case Kind::NoRenderPicture: {
      // A screen on a stand, then the share arrow or a cross on it.
      const double sw = h * 0.62, sh = h * 0.4, x = (w - sw) / 2, y = h * 0.22;
      cairo_set_line_width(cr, 3);
      Source(cr, a.fg);
      RoundedRect(cr, x, y, sw, sh, 4);
      cairo_stroke(cr);
      cairo_rectangle(cr, w / 2 - 2, y + sh, 4, h * 0.08);
      cairo_rectangle(cr, w / 2 - sw * 0.2, y + sh + h * 0.08, sw * 0.4, 3);
      cairo_fill(cr);
      const double cx = w / 2, cy = y + sh / 2;
      if (a.kind == Kind::NoRenderPicture) {
        Source(cr, kLiveRed);
        Cross(cr, cx, cy, sh * 0.22, 4);
      } else {
        cairo_set_line_width(cr, 4);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(cr, cx - sh * 0.3, cy + sh * 0.22);
        cairo_curve_to(cr, cx - sh * 0.3, cy - sh * 0.1, cx, cy - sh * 0.14, cx + sh * 0.2,
                       cy - sh * 0.14);
        cairo_stroke(cr);
        Triangle(cr, cx + sh * 0.38, cy - sh * 0.14, cx + sh * 0.16, cy - sh * 0.34, cx + sh * 0.16,
                 cy + sh * 0.06);
      }
      break;
    }
    case Kind::Delete:
      cairo_arc(cr, w / 2, h / 2, w / 2 - 0.5, 0, 2 * M_PI);
      Source(cr, a.fg);
      cairo_fill(cr);
      Source(cr, kWhite);
      Cross(cr, w / 2, h / 2, w * 0.18, w >= 20 ? 2.0 : 1.4);
      break;
    case Kind::Round:
      cairo_arc(cr, w / 2, h / 2, w / 2 - 0.5, 0, 2 * M_PI);
      Source(cr, a.fg);
      cairo_fill(cr);
      Label(cr, map, a.label, 0, 0, w, h, 12, true, kWhite);
      break;
    case Kind::Tab:
      TabGlyph(cr, a);
      Label(cr, map, a.label, 0, h * 0.58, w, h * 0.42, 12, false, a.fg);
      break;
    case Kind::TitleClose:
    case Kind::TitleMax:
    case Kind::TitleRestore:
    case Kind::TitleMin:
    case Kind::TitleSettings:
    case Kind::TitleShare:
      TitleGlyph(cr, a);
      break;
    case Kind::ShareTool:
      ShareToolGlyph(cr, a);
      break;
    case Kind::ColourStrip: {
      // Red, green, blue, orange, yellow, cyan, purple (a step off the key
      // colour, so it stays), black; each framed in the dark text colour.
      const Colour swatches[] = {Rgb(255, 0, 0),   Rgb(0, 255, 0),   Rgb(0, 0, 255),
                                 Rgb(255, 156, 0), Rgb(255, 255, 0), Rgb(0, 255, 255),
                                 Rgb(254, 0, 254), Rgb(0, 0, 0)};
      cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
      for (int i = 0; i < a.frames; ++i) {
        Source(cr, a.fg);
        cairo_rectangle(cr, i * 16 + 2, 2, 12, 12);
        cairo_fill(cr);
        Source(cr, swatches[i % 8]);
        cairo_rectangle(cr, i * 16 + 3, 3, 10, 10);
        cairo_fill(cr);
      }
      break;
    }
    case Kind::CameraGlyph:
    case Kind::PictureGlyph:
    case Kind::PlayGlyph:
    case Kind::PauseGlyph:
    case Kind::VolumeGlyph:
    case Kind::PersonPicture:
    case Kind::SettingsGlyph:
      DrawSourceArt(cr, a);
      break;
    default:
      DrawLoginArt(cr, map, a);
      break;
  }
}

// The band of the login dialog over the rectangle, as the backdrop has it.
void Band(cairo_t* cr, double x, double w, double shade) {
  const double h = kLoginBandHeight;
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
  auto stop = [&](double at, const Colour& c) {
    cairo_pattern_add_color_stop_rgb(p, at, c.r * shade / 255, c.g * shade / 255,
                                     c.b * shade / 255);
  };
  stop(0, kBandTop);
  stop(1, kBandBottom);
  cairo_rectangle(cr, x, 0, w, h);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

void DrawLoginArt(cairo_t* cr, PangoFontMap* map, const Art& a) {
  const double w = a.width, h = a.height;
  switch (a.kind) {
    case Kind::LoginBackdrop:
      Band(cr, 0, w, 1.0);
      // The name on the band; the version label goes under it.
      Label(cr, map, a.label, 18, 10, 170, 28, 18, true, kWhite);
      Source(cr, Rgb(232, 236, 242));
      cairo_rectangle(cr, 0, h - 1, w, 1);
      cairo_rectangle(cr, 0, 0, 1, h);
      cairo_rectangle(cr, w - 1, 0, 1, h);
      cairo_fill(cr);
      break;
    case Kind::BandClose:
    case Kind::BandMinimize: {
      const double fw = w / a.frames;
      for (int f = 0; f < a.frames; ++f) {
        const double x = f * fw;
        Band(cr, x, fw, f == 0 ? 1.0 : 0.82);
        Source(cr, a.fg);
        if (a.kind == Kind::BandClose) {
          Cross(cr, x + fw / 2, h / 2, 4.5, 1.6);
        } else {
          cairo_rectangle(cr, x + fw / 2 - 5, h / 2, 10, 1.6);
          cairo_fill(cr);
        }
      }
      break;
    }
    case Kind::PersonIcon:
      Source(cr, a.fg);
      cairo_arc(cr, w / 2, 5, 3.2, 0, 2 * M_PI);
      cairo_fill(cr);
      cairo_arc(cr, w / 2, 16, 6.5, M_PI, 2 * M_PI);
      cairo_fill(cr);
      break;
    case Kind::LockIcon:
      Source(cr, a.fg);
      cairo_set_line_width(cr, 1.6);
      cairo_arc(cr, w / 2, 6.5, 3.5, M_PI, 2 * M_PI);
      cairo_line_to(cr, w / 2 + 3.5, 8);
      cairo_move_to(cr, w / 2 - 3.5, 8);
      cairo_line_to(cr, w / 2 - 3.5, 6.5);
      cairo_stroke(cr);
      RoundedRect(cr, 2.5, 7.5, w - 5, 8, 1.5);
      cairo_fill(cr);
      Source(cr, kWhite);
      cairo_rectangle(cr, w / 2 - 0.8, 10, 1.6, 3);
      cairo_fill(cr);
      break;
    case Kind::ScanHelp: {
      // A phone whose screen frames a code, a scan line across it.
      const double pw = 78, ph = 132, px = (w - pw) / 2, py = 6;
      RoundedRect(cr, px, py, pw, ph, 10);
      Source(cr, Rgb(64, 70, 80));
      cairo_fill(cr);
      cairo_rectangle(cr, px + 5, py + 14, pw - 10, ph - 30);
      Source(cr, Rgb(236, 244, 253));
      cairo_fill(cr);
      Source(cr, a.fg);
      cairo_set_line_width(cr, 2);
      const double fx = px + 16, fy = py + 26, fs = pw - 32, c = 9;
      for (int i = 0; i < 4; ++i) {
        const double cx = i % 2 ? fx + fs : fx, cy = i / 2 ? fy + fs : fy;
        const double dx = i % 2 ? -c : c, dy = i / 2 ? -c : c;
        cairo_move_to(cr, cx + dx, cy);
        cairo_line_to(cr, cx, cy);
        cairo_line_to(cr, cx, cy + dy);
      }
      cairo_stroke(cr);
      Source(cr, Rgb(226, 64, 64));
      cairo_rectangle(cr, fx + 3, fy + fs * 0.55, fs - 6, 1.6);
      cairo_fill(cr);
      Label(cr, map, a.label, px + 5, py + ph - 42, pw - 10, 22, 11, false, Rgb(64, 70, 80));
      Source(cr, Rgb(120, 126, 136));
      cairo_arc(cr, w / 2, py + ph - 8, 3, 0, 2 * M_PI);
      cairo_fill(cr);
      break;
    }
    default:
      break;
  }
}

// Writes the surface as BMP or JPEG (by the path's extension), else PNG.
bool WriteFile(cairo_surface_t* s, const std::filesystem::path& out) {
  const std::string ext = out.extension().string();
  if (ext != ".bmp" && ext != ".jpg")
    return cairo_surface_write_to_png(s, out.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_flush(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* px = cairo_image_surface_get_data(s);
  std::vector<unsigned char> rgb(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned char* p = px + y * stride + x * 4;  // B, G, R, X
      unsigned char* q = &rgb[(size_t(y) * w + x) * 3];
      q[0] = p[2];
      q[1] = p[1];
      q[2] = p[0];
    }
  return ext == ".bmp" ? stbi_write_bmp(out.c_str(), w, h, 3, rgb.data()) != 0
                       : stbi_write_jpg(out.c_str(), w, h, 3, rgb.data(), 92) != 0;
}

// Whether the file needs an alpha channel: anything drawn on no background.
bool HasAlpha(const Art& a) {
  return (a.bg.a == 0 && a.kind != Kind::Fill && a.kind != Kind::Button &&
          a.kind < Kind::IdlePicture && a.kind != Kind::BandClose &&
          a.kind != Kind::BandMinimize) ||
         a.kind == Kind::FloatPage || a.kind == Kind::FloatShrink ||
         a.kind == Kind::ChatFace || a.kind == Kind::ChatEmoji ||
         a.kind == Kind::ChatPill || a.kind == Kind::ChatScrollSheet ||
         a.kind == Kind::SendScrollSheet;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <font aliases .conf> <program folder>\n", argv[0]);
    return 2;
  }
  PangoFontMap* map = FontMap(argv[1]);
  const std::filesystem::path root = argv[2];
  int failures = 0;
  for (const Art& a : kArt) {
    const std::filesystem::path out = root / a.path;
    std::error_code ec;
    std::filesystem::create_directories(out.parent_path(), ec);
    cairo_surface_t* s = cairo_image_surface_create(
        HasAlpha(a) ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, a.width, a.height);
    cairo_t* cr = cairo_create(s);
    Draw(cr, map, a);
    cairo_destroy(cr);
    if (!WriteFile(s, out)) {
      std::fprintf(stderr, "artgen: cannot write %s\n", out.c_str());
      ++failures;
    }
    cairo_surface_destroy(s);
  }
  g_object_unref(map);
  return failures ? 1 : 0;
}

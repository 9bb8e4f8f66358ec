// FFmpeg reached through the media layer's late imports: nothing of it is
// mapped until the first call, and the calls then reach it with their
// arguments and results intact (a media file opened, sized and timed).
#include <gtest/gtest.h>
#include <link.h>

#include <cstring>
#include <string>

#include "media_clip.h"
#include "temp_home.h"
#include "winbase/lazy_imports.h"
#include "winmedia/video_preview.h"

namespace {

bool Mapped(const char* name) {
  struct Search {
    const char* name;
    bool found;
  } search{name, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_name && std::strstr(info->dlpi_name, s->name)) s->found = true;
        return 0;
      },
      &search);
  return search.found;
}

}  // namespace

TEST(LateFfmpeg, OpenedOnTheFirstCallAndCalledWithItsArguments) {
  testsupport::TempHome home;
  const std::string clip = home.path() + "/clip.mp4";
  ASSERT_TRUE(testsupport::MakeClip(clip, 3, "testsrc2=size=160x96:rate=5"));
  // Each test runs in a process of its own under ctest; run with the others
  // in one process, an earlier test may have opened it already.
  if (!Mapped("libavformat.so")) {
    mediapreview::PreviewPlayer idle;
    EXPECT_FALSE(Mapped("libavformat.so")) << "a player that opens nothing needs no FFmpeg";
  }

  mediapreview::PreviewPlayer player;
  ASSERT_TRUE(player.OpenFile(clip, false));
  EXPECT_TRUE(Mapped("libavformat.so"));
  EXPECT_TRUE(Mapped("libavcodec.so"));
  EXPECT_EQ(player.Width(), 160);
  EXPECT_EQ(player.Height(), 96);
  EXPECT_NEAR(double(player.Duration()) / 1e7, 3.0, 0.25);
  player.Close();

  // Binding again, as the login dialog's worker does, changes nothing.
  winbase::BindLazyImports();
  mediapreview::PreviewPlayer again;
  ASSERT_TRUE(again.OpenFile(clip, false));
  EXPECT_EQ(again.Width(), 160);
  mediapreview::PreviewPlayer missing;
  EXPECT_FALSE(missing.OpenFile(home.path() + "/missing.mp4", false));
}

// Preview, audio, media-file controls, CPU usage and the image check.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "saldo_internal.h"
#include "winbase/paths.h"

namespace saldenna {

// The host's screen-share mode (3) records the microphone together with the system sound. The
// default mode and unknown numbers record the microphone alone.
_liveAudioCaptureMode MapAudioCaptureMode(int hostMode) {
  switch (hostMode) {
    case 2:
      return LiveAudioCapture_SystemSound;
    case 3:
      return LiveAudioCapture_MicrophoneAndSystemSound;
    default:
      return LiveAudioCapture_Microphone;
  }
}

_liveMediaControlMode MapMediaControlMode(int hostMode) {
  switch (hostMode) {
    case 1:
      return LiveMediaControl_HighQuality;
    case 2:
      return LiveMediaControl_Smooth;
    default:
      return LiveMediaControl_Standard;
  }
}

// Only 1 and 2 pick a single kind; 0, negative and unknown numbers address video and audio
// together.
_liveMedia_Type MapMediaType(int hostType) {
  if (hostType == 1) return LiveMedia_Video;
  if (hostType == 2) return LiveMedia_Audio;
  return LiveMedia_All;
}

// Host numbers 0 to 3 are cast straight to the engine's enum, so the two numberings must stay in
// step. Anything else, such as 4 or -1, falls back to the screen.
_liveMediaSrc_type MapRenderSrcType(int srcType) {
  return srcType >= 0 && srcType <= 3 ? static_cast<_liveMediaSrc_type>(srcType)
                                      : LiveMediaSrc_Screen;
}

// Unlike MapRenderSrcType(), 0 is not cast here but takes the screen fallback along with the
// numbers out of range.
_liveMediaSrc_type MapRenderStatusSrcType(int srcType) {
  return srcType >= 1 && srcType <= 3 ? static_cast<_liveMediaSrc_type>(srcType)
                                      : LiveMediaSrc_Screen;
}

// Reads up to index 4, so the buffer must hold at least five bytes. The path matters only for the
// JPEG type, where the engine must accept the file as well as the two leading bytes matching. With
// the "any" type, FF D8 alone is enough.
bool CheckImageSignature(const unsigned char* b, int type, const char* path) {
  if (type == LiveWebcastImage_Jpeg)
    return b[0] == 0xFF && b[1] == 0xD8 && zvlive_check_jpeg_supported(path);
  if (type == LiveWebcastImage_Png) return b[0] == 0x89 && b[1] == 0x50;
  auto two = [&](unsigned char x, unsigned char y) { return b[0] == x && b[1] == y; };
  if (two(0xFF, 0xD8)) return true;  // JPEG
  if (two(0x42, 0x4D)) return true;  // BMP
  if (two(0x89, 0x50)) return true;  // PNG
  // The fourth byte is not compared: "GIF89a" passes on G, I, F and the 9 at index 4.
  if (b[0] == 0x47 && b[1] == 0x49 && b[2] == 0x46 && (b[4] == 0x39 || b[4] == 0x37))
    return true;                                        // GIF89a, GIF87a
  if (two(0x4D, 0x4D) || two(0x49, 0x49)) return true;  // TIFF
  // These three tests look only at the third and fifth bytes. A header of 00 00 01 00 01 passes
  // here, whatever its other bytes are.
  if (b[2] == 0x01 && b[4] == 0x01) return true;
  if (b[2] == 0x02 && b[4] == 0x00) return true;
  if (b[2] == 0x02 && b[4] == 0x01) return true;
  if (b[0] == 0x0A) return true;  // PCX
  if (std::memcmp(b, "FORM", 4) == 0) return true;
  if (std::memcmp(b, "RIFF", 4) == 0) return true;
  return false;
}

}  // namespace saldenna

using namespace saldenna;

int CSaldenna::SetLiveWebcastDisplay(HWND view, bool flag) {
  if (!view) {
    SaldoDebugLog(SALDO_TAG "SetLiveWebcastDisplay displayView is NUll Return");
    return -1;
  }
  // The engine's answer is not passed on; 0 tells the host only that the view was not null.
  zvlive_set_display(view, flag);
  return 0;
}

int CSaldenna::SetLiveWebcastRender(HWND view, int srcType, bool flag) {
  if (!view) {
    SaldoDebugLog(SALDO_TAG "SetLiveWebcasRender displayView is NUll Return");
    return -1;
  }
  zvlive_set_preview_hwnd(view, MapRenderSrcType(srcType), flag);
  return 0;
}

int CSaldenna::SetLiveWebcastRenderStatus(bool isStopPreview, int srcType) {
  SaldoDebugLog(SALDO_TAG "SetLiveWebcastRenderStatus isStopPreview = %d; srcType = %d",
                isStopPreview ? 1 : 0, srcType);
  // The host says whether to stop the preview while the engine is told whether to show it, hence
  // the negation: isStopPreview = true sends false.
  zvlive_control_preview_mode(!isStopPreview, MapRenderStatusSrcType(srcType));
  return 0;
}

int CSaldenna::StartCameraDisplay(HWND view) {
  if (!view) {
    SaldoDebugLog(SALDO_TAG "StartCameraDisplay view_display is NUll Return");
    return -1;
  }
  // The engine's code reaches the host unchanged, whereas SetAudioCaptureDevice() folds every
  // failure into -1.
  return zvlive_start_camera_display(view);
}

int CSaldenna::StopCameraDisplay() {
  SaldoDebugLog(SALDO_TAG "StopCameraDisplay");
  zvlive_stop_camera_display();
  return 0;
}

int CSaldenna::SetDefaultVideoJpegPath(char* path) {
  // Only the log line replaces a null path, since "%s" must not receive one; the engine is still
  // given the null.
  SaldoDebugLog(SALDO_TAG "SetDefaultVideoJpegPath jpegPath=%s", path ? path : "(null)");
  return zvlive_set_mute_pic_path(path);
}

int CSaldenna::MuteMedia(bool isMute, int mediaType) {
  SaldoDebugLog(SALDO_TAG "MuteMedia isMute=%d mediaType=%d", isMute ? 1 : 0, mediaType);
  return zvlive_mute_media(isMute, MapMediaType(mediaType));
}

int CSaldenna::SetAudioCaptureDevice(int deviceId) {
  SALDO_GUARD(SALDO_TAG " SetAudioCaptureDevice saldoInstance is NUll return", -1);
  SaldoDebugLog(SALDO_INNER_TAG " InternalSetAudioCaptureDevice() deviceId= %d", deviceId);
  return zvlive_set_audio_capture_device(deviceId) == 0 ? 0 : -1;
}

int CSaldenna::SetAudioCaptureMode(_live_audio_capture_mode mode) {
  SaldoDebugLog(SALDO_TAG "SetAudioCaptureMode AudioCaptureMode = %d", static_cast<int>(mode));
  return zvlive_set_audio_capture_mode(MapAudioCaptureMode(mode));
}

int CSaldenna::EnableAudioNS(bool enable) {
  SALDO_GUARD(SALDO_TAG " EnableAudioNS saldoInstance is NUll return", -1);
  return zvlive_enable_audio_ns(enable);
}

int CSaldenna::AdjustingAudioOutPut(float level) {
  SALDO_GUARD(SALDO_TAG " AdjustingAudioOutPut saldoInstance is NUll return", -1);
  return zvlive_adjusting_audio_output(level);
}

int CSaldenna::MediaFilePlayOrPause() {
  SALDO_GUARD(SALDO_TAG " MediaFilePlayOrPause saldoInstance is NUll return", -1);
  return zvlive_media_file_play_pause();
}

int CSaldenna::MediaFileSeek(unsigned percent) {
  SALDO_GUARD(SALDO_TAG " MediaFileSeek saldoInstance is NUll return", -1);
  return zvlive_media_file_seek(percent);
}

int CSaldenna::SetMediaControlMode(_live_webcast_mediactl_mode mode) {
  SALDO_GUARD(SALDO_TAG " SetMediaControlMode saldoInstance is NUll return", -1);
  return zvlive_set_media_control_mode(MapMediaControlMode(mode));
}

int CSaldenna::GetPlayingFileDuration(char* out, char* path) {
  SALDO_GUARD(SALDO_TAG " GetPlayingFileDuration saldoInstance is NUll return", -1);
  return zvlive_get_playing_file_duration(out, path);
}

int CSaldenna::SetMediaBitrate(int bitrate) {
  SALDO_GUARD(SALDO_TAG " SetMediaBitrate saldoInstance is NUll return", -1);
  return zvlive_set_media_bitrate(bitrate);
}

int CSaldenna::ShowVideoCaptureDeviceSettingDialog(int deviceId, HWND parent, int a, int b) {
  SALDO_GUARD(SALDO_TAG " ShowVideoCaptureDeviceSettingDialog saldoInstance is NUll return", -1);
  return zvlive_show_video_capture_setting_dialog(deviceId, parent, a, b);
}

double CSaldenna::GetCPUUsage() {
  SALDO_GUARD(SALDO_TAG " GetCPUUsage saldoInstance is NUll return", 0.0);
  // The mutex stays held through the sampling, because SampleNow() reads and replaces the previous
  // sample and two callers at once would mix them up.
  std::lock_guard<std::mutex> lk(InstanceMutex());
  // Loaded again under the mutex, as the guard above ran before the lock was taken.
  CSaldoInstance* instance = saldoInstance.load();
  if (!instance || !instance->sampler) {
    SaldoDebugLog(SALDO_INNER_TAG " InternalGetCPUUsage failed usage is null return");
    return 0.0;
  }
  // The figure covers the time since the previous call, so a second caller shortens the span the
  // first one measures.
  return instance->sampler->SampleNow();
}

// Judges the file by its first ten bytes; a null path or a file that cannot be opened gives false.
bool CSaldenna::CheckImageFormatAndIntegrity(char* path, _live_webcast_Image_Type type) {
  SALDO_GUARD(SALDO_TAG " CheckImageFormatAndIntegrity saldoInstance is NUll return", false);
  SaldoDebugLog(SALDO_INNER_TAG
                " InternalCheckImageFormatAndIntegrity filePath= %s , imageType = %d",
                path ? path : "(null)", static_cast<int>(type));
  if (!path) return false;
  FILE* f = winbase::OpenFile(path, "rb");
  if (!f) return false;
  // The zero fill gives a short file defined bytes to compare. An empty file stays all zero,
  // matches no signature and is refused for each type.
  unsigned char head[10] = {0};
  size_t got = std::fread(head, 1, sizeof(head), f);
  (void)got;  // a shorter file leaves the rest zero
  // Closed before the check, which may hand the same path to the engine.
  std::fclose(f);
  return CheckImageSignature(head, type, path);
}

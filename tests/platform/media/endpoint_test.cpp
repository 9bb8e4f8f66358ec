// The playback endpoint through the COM class registry: the chain a caller
// walks to the master volume, each step's failure, and every object released.
#include <gtest/gtest.h>

#include "audioclient.h"
#include "endpointvolume.h"
#include "mmdeviceapi.h"
#include "winmedia/media_testing.h"

namespace {

using winmedia_testing::EndpointStep;

// Walks from the enumerator to the device to its volume or audio client, comparing the HRESULT and
// the out pointer at each step. The fixture initialises COM on the test's thread; its teardown
// uninitialises COM, expects no endpoint object alive and then resets the synthetic devices. What
// a test sets through SetPlaybackEndpoint is shared state that this reset keeps from the next
// test. Interfaces are held as raw pointers, so a test must release what it obtains or the
// teardown count fails.
class Endpoint : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override {
    CoUninitialize();
    EXPECT_EQ(winmedia_testing::LiveEndpointObjects(), 0);
    winmedia_testing::ResetDevices();
  }
  IMMDeviceEnumerator* NewEnumerator() {
    IMMDeviceEnumerator* e = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL,
                                  IID_IMMDeviceEnumerator, reinterpret_cast<void**>(&e));
    return SUCCEEDED(hr) ? e : nullptr;
  }
};

TEST_F(Endpoint, DefaultPlaybackVolume) {
  IMMDeviceEnumerator* e = NewEnumerator();
  ASSERT_NE(e, nullptr);
  IMMDevice* device = nullptr;
  ASSERT_EQ(e->GetDefaultAudioEndpoint(eRender, eMultimedia, &device), S_OK);
  IAudioEndpointVolume* volume = nullptr;
  IAudioClient* client = nullptr;
  ASSERT_EQ(device->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr,
                             reinterpret_cast<void**>(&volume)),
            S_OK);
  ASSERT_EQ(
      device->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client)),
      S_OK);
  // Starts out pointing at itself, so the null check below proves that the refused Activate
  // cleared it.
  void* other = &other;
  EXPECT_EQ(device->Activate(IID_IMMDeviceEnumerator, CLSCTX_ALL, nullptr, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);

  EXPECT_EQ(volume->SetMasterVolumeLevelScalar(0.25f, nullptr), S_OK);
  // Values outside 0 to 1 are refused without effect: the level still reads 0.25 afterwards and
  // one set is counted.
  EXPECT_EQ(volume->SetMasterVolumeLevelScalar(1.5f, nullptr), E_INVALIDARG);
  EXPECT_EQ(volume->SetMasterVolumeLevelScalar(-0.1f, nullptr), E_INVALIDARG);
  float level = 0;
  EXPECT_EQ(volume->GetMasterVolumeLevelScalar(&level), S_OK);
  EXPECT_EQ(level, 0.25f);
  EXPECT_EQ(winmedia_testing::PlaybackLevelSets(), 1);
  // The enumerator, the device, the volume and the client make four; the refused Activate left no
  // object behind.
  EXPECT_EQ(winmedia_testing::LiveEndpointObjects(), 4);

  // Only a playback endpoint exists.
  IMMDevice* capture = device;
  // capture starts as a copy of device, so a cleared pointer shows. The copy holds no reference of
  // its own; device is still released below.
  EXPECT_EQ(e->GetDefaultAudioEndpoint(eCapture, eConsole, &capture), E_NOTFOUND);
  EXPECT_EQ(capture, nullptr);
  client->Release();
  volume->Release();
  device->Release();
  e->Release();
}

TEST_F(Endpoint, EachStepCanFail) {
  winmedia_testing::SetPlaybackEndpoint(true, EndpointStep::CreateEnumerator);
  EXPECT_EQ(NewEnumerator(), nullptr);

  // With no endpoint the enumerator can still be created; the lookup is what fails.
  winmedia_testing::SetPlaybackEndpoint(false, EndpointStep::None);
  IMMDeviceEnumerator* e = NewEnumerator();
  ASSERT_NE(e, nullptr);
  IMMDevice* device = nullptr;
  EXPECT_EQ(e->GetDefaultAudioEndpoint(eRender, eMultimedia, &device), E_NOTFOUND);

  struct Case {
    EndpointStep step;
    const IID* iid;
  } cases[] = {{EndpointStep::ActivateVolume, &IID_IAudioEndpointVolume},
               {EndpointStep::ActivateClient, &IID_IAudioClient}};
  for (const Case& c : cases) {
    winmedia_testing::SetPlaybackEndpoint(true, c.step);
    ASSERT_EQ(e->GetDefaultAudioEndpoint(eRender, eMultimedia, &device), S_OK);
    void* out = nullptr;
    EXPECT_EQ(device->Activate(*c.iid, CLSCTX_ALL, nullptr, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
    // The next round overwrites device, so a reference kept here would be lost and counted as live
    // in the teardown.
    device->Release();
  }
  e->Release();
}

// Uses TEST rather than the fixture, whose SetUp would have initialised COM.
TEST(EndpointWithoutCom, CreationNeedsAnInitialisedThread) {
  void* e = nullptr;
  EXPECT_EQ(
      CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, &e),
      CO_E_NOTINITIALIZED);
}

}  // namespace

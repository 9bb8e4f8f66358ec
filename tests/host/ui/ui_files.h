#pragma once
// Small files and folders for the toolkit's tests.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "atlimage.h"
#include "winbase/process.h"
#include "winui/test.h"

namespace uitest {

// A w x h PNG of one colour; with alpha below 255 it is a 32-bit image with
// an alpha channel, else a 24-bit one.
inline bool WriteSolidPng(const std::string& path, int w, int h, BYTE r, BYTE g, BYTE b,
                          BYTE alpha = 255) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  if (alpha != 255) {
    // Written as straight RGBA, byte for byte.
    test::Image img;
    img.width = w, img.height = h;
    const BYTE pixel[4] = {r, g, b, alpha};
    img.rgba.resize(size_t(w) * h * 4);
    for (size_t i = 0; i < img.rgba.size(); ++i) img.rgba[i] = pixel[i % 4];
    return img.SavePng(path);
  }
  CImage img;
  if (!img.Create(w, -h, 24)) return false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.SetPixel(x, y, RGB(r, g, b));
  return SUCCEEDED(img.Save(path.c_str()));
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Where pictures for a person to look at go.
inline std::string OutputFolder() {
  const char* env = std::getenv("TALVENOR_TEST_OUTPUT");
  std::string folder =
      env && *env ? std::string(env) : winbase::ProgramFolder() + "/../test-output";
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace uitest

#include "devices.h"

namespace winmedia {
namespace {
std::mutex g_lock;
}  // namespace

Locked::Locked() : lock_(g_lock) {
  static Devices* devices = new Devices();  // lives to the end, past every static
  devices_ = devices;
}

std::atomic<int>& LiveObjects() {
  static std::atomic<int> live{0};
  return live;
}

}  // namespace winmedia

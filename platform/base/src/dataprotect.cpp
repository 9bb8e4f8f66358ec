#include "winbase/dataprotect.h"

#include <errno.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "winbase/debug.h"
#include "winbase/error.h"
#include "winbase/paths.h"

namespace winbase {
namespace {

constexpr char kPrefix[] = "dp1:";
// Written once the key has sealed a value: from then on a damaged key file is
// an error to report, never a file to replace.
constexpr char kSealedMarker[] = "/data-protection.sealed";

std::string KeyFolder() { return GetKnownFolder(KnownFolder::LocalAppData) + "/talvenor-keys"; }

std::string KeyPath() { return KeyFolder() + "/data-protection.key"; }

bool ReadAll(int fd, unsigned char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, buf + got, n - got);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool WriteAll(int fd, const unsigned char* buf, size_t n) {
  size_t put = 0;
  while (put < n) {
    ssize_t w = ::write(fd, buf + put, n - put);
    if (w <= 0) return false;
    put += static_cast<size_t>(w);
  }
  return true;
}

enum class KeyFile { Ok, Missing, WrongSize, Refused };

// Reads the key when the file is the user's own, private and of the key's size.
KeyFile ReadKey(unsigned char key[crypto_secretbox_KEYBYTES], off_t* size) {
  int fd = ::open(KeyPath().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? KeyFile::Missing : KeyFile::Refused;
  struct stat st;
  KeyFile result = KeyFile::Refused;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
      (st.st_mode & 077) == 0) {
    *size = st.st_size;
    if (st.st_size != static_cast<off_t>(crypto_secretbox_KEYBYTES))
      result = KeyFile::WrongSize;
    else if (ReadAll(fd, key, crypto_secretbox_KEYBYTES))
      result = KeyFile::Ok;
  }
  ::close(fd);
  return result;
}

bool HasSealed() {
  struct stat st;
  return ::stat((KeyFolder() + kSealedMarker).c_str(), &st) == 0;
}

void MarkSealed() {
  if (HasSealed()) return;
  int fd = ::open((KeyFolder() + kSealedMarker).c_str(),
                  O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
}

void ReportDamagedKey(off_t size) {
  std::string line = "data protection: the key file " + KeyPath() + " holds " +
                     std::to_string(static_cast<long long>(size)) + " bytes instead of " +
                     std::to_string(crypto_secretbox_KEYBYTES) +
                     "; values sealed with it cannot be opened, and it is kept as it is\n";
  OutputDebugStringA(line.c_str());
  SetLastError(ERROR_FILE_CORRUPT);
}

// A fresh key, written beside the key file and renamed over it, so a crash
// never leaves a short key behind.
bool WriteNewKey(unsigned char key[crypto_secretbox_KEYBYTES]) {
  std::string temp = KeyFolder() + "/.data-protection.key.XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  crypto_secretbox_keygen(key);
  bool ok =
      ::fchmod(fd, 0600) == 0 && WriteAll(fd, key, crypto_secretbox_KEYBYTES) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), KeyPath().c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// Loads the user's key. Sealing creates it (mode 0600) on first use, and
// replaces a key file of the wrong size while nothing was sealed yet; opening
// a sealed value never makes a key.
bool LoadKey(unsigned char key[crypto_secretbox_KEYBYTES], bool sealing) {
  static std::mutex m;
  std::lock_guard<std::mutex> lk(m);
  if (sodium_init() < 0) return false;
  off_t size = 0;
  KeyFile state = ReadKey(key, &size);
  if (state == KeyFile::Ok) return true;
  if (state == KeyFile::Refused || !sealing) {
    if (state == KeyFile::WrongSize) ReportDamagedKey(size);
    return false;
  }
  CreateFolders(GetKnownFolder(KnownFolder::LocalAppData));
  // The key's folder is the user's alone.
  if (::mkdir(KeyFolder().c_str(), 0700) != 0 && errno != EEXIST) return false;
  ::chmod(KeyFolder().c_str(), 0700);
  // Another process of this user may be making the key too: one at a time,
  // and whoever comes second uses the first one's key.
  int folder = ::open(KeyFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  bool ok = false;
  if (::flock(folder, LOCK_EX) == 0) {
    state = ReadKey(key, &size);
    if (state == KeyFile::Ok)
      ok = true;
    else if (state == KeyFile::WrongSize && HasSealed())
      ReportDamagedKey(size);
    else if (state != KeyFile::Refused)
      ok = WriteNewKey(key);
  }
  ::close(folder);
  return ok;
}

}  // namespace

std::string ProtectString(const std::string& plain) {
  unsigned char key[crypto_secretbox_KEYBYTES];
  if (!LoadKey(key, true)) return std::string();
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                 plain.size());
  randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                        box.data(), key);
  sodium_memzero(key, sizeof(key));
  MarkSealed();
  std::string out(sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return kPrefix + out;
}

bool UnprotectString(const std::string& sealed, std::string* plain) {
  if (!plain || sealed.compare(0, sizeof(kPrefix) - 1, kPrefix) != 0) return false;
  std::string b64 = sealed.substr(sizeof(kPrefix) - 1);
  std::vector<unsigned char> box(b64.size());
  size_t len = 0;
  if (sodium_init() < 0 ||
      sodium_base642bin(box.data(), box.size(), b64.c_str(), b64.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
    return false;
  unsigned char key[crypto_secretbox_KEYBYTES];
  if (!LoadKey(key, false)) return false;
  std::string out(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()),
                                      box.data() + crypto_secretbox_NONCEBYTES,
                                      len - crypto_secretbox_NONCEBYTES, box.data(), key);
  sodium_memzero(key, sizeof(key));
  if (rc != 0) return false;
  MarkSealed();
  *plain = std::move(out);
  return true;
}

}  // namespace winbase

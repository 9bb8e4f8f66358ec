#include "winbase/dataprotect.h"

#include <errno.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "winbase/paths.h"

namespace winbase {
namespace {

constexpr char kPrefix[] = "dp1:";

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

// Loads the user's key, creating it (mode 0600) on first use.
bool LoadKey(unsigned char key[crypto_secretbox_KEYBYTES]) {
  static std::mutex m;
  std::lock_guard<std::mutex> lk(m);
  if (sodium_init() < 0) return false;
  std::string path = KeyPath();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::getuid() && (st.st_mode & 077) == 0 &&
              ReadAll(fd, key, crypto_secretbox_KEYBYTES);
    ::close(fd);
    return ok;
  }
  CreateFolders(GetKnownFolder(KnownFolder::LocalAppData));
  // The key's folder is the user's alone.
  if (::mkdir(KeyFolder().c_str(), 0700) != 0 && errno != EEXIST) return false;
  ::chmod(KeyFolder().c_str(), 0700);
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  crypto_secretbox_keygen(key);
  bool ok = ::write(fd, key, crypto_secretbox_KEYBYTES) ==
            static_cast<ssize_t>(crypto_secretbox_KEYBYTES);
  ::close(fd);
  if (!ok) ::unlink(path.c_str());
  return ok;
}

}  // namespace

std::string ProtectString(const std::string& plain) {
  unsigned char key[crypto_secretbox_KEYBYTES];
  if (!LoadKey(key)) return std::string();
  std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                 plain.size());
  randombytes_buf(box.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                        box.data(), key);
  sodium_memzero(key, sizeof(key));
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
  if (!LoadKey(key)) return false;
  std::string out(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()),
                                      box.data() + crypto_secretbox_NONCEBYTES,
                                      len - crypto_secretbox_NONCEBYTES, box.data(), key);
  sodium_memzero(key, sizeof(key));
  if (rc != 0) return false;
  *plain = std::move(out);
  return true;
}

}  // namespace winbase

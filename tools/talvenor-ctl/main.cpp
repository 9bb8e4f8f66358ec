// talvenor-ctl: drives a running Talvenor from the shell through its
// automation endpoint (the socket TALVENOR_AUTOMATION names in the user's
// runtime folder): lists windows, clicks, types, presses keys and takes
// snapshots.
#include <json/json.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: talvenor-ctl [--socket PATH] COMMAND [ARGUMENTS]\n"
    "  list                     the program's windows: hwnd, class, title, rectangle\n"
    "  click X Y [HWND]         a left click at screen X,Y (client X,Y of HWND)\n"
    "  type TEXT                TEXT typed into the focused window\n"
    "  key NAME                 a key: Enter, Escape, Tab, F5, a, ...\n"
    "  snapshot FILE [HWND]     the screen (or one window) as a PNG file\n"
    "  send JSON                one request as it is; the reply is printed\n"
    "The socket: --socket, else TALVENOR_AUTOMATION (a name in $XDG_RUNTIME_DIR or a\n"
    "path), else talvenor-automation.sock in $XDG_RUNTIME_DIR.\n";

// Gives the exit status 1 for main to return; wrong usage exits with 2 instead.
int Fail(const std::string& message) {
  std::fprintf(stderr, "talvenor-ctl: %s\n", message.c_str());
  return 1;
}

// An explicit path is taken as it is, and so is a name starting with a slash. Any other name is
// joined to the runtime folder: "a.sock" with /run/user/1000 gives /run/user/1000/a.sock. Without
// a runtime folder the result is empty, which Exchange refuses.
std::string SocketPath(const char* given) {
  if (given) return given;
  const char* name = std::getenv("TALVENOR_AUTOMATION");
  std::string n = name && *name ? name : "talvenor-automation.sock";
  if (n[0] == '/') return n;
  const char* rt = std::getenv("XDG_RUNTIME_DIR");
  return rt && *rt ? std::string(rt) + "/" + n : std::string();
}

// Base 0 accepts decimal, hexadecimal and octal: "0x1F" is 31 and "010" is 8. The whole text must
// be a number, so "12a" fails. Overflow shows only in errno, hence the reset before the call. *out
// is written even on failure.
bool ParseInt(const std::string& text, long long* out) {
  char* end = nullptr;
  errno = 0;
  *out = std::strtoll(text.c_str(), &end, 0);
  return errno == 0 && end && *end == 0 && !text.empty();
}

std::vector<unsigned char> Base64Decode(const std::string& in) {
  // Room for the largest result: four characters make three bytes, and the extra 3 cover a partial
  // group. Eight characters get 9 bytes, cut to the real length n afterwards.
  std::vector<unsigned char> out(in.size() / 4 * 3 + 3);
  size_t n = 0;
  // sodium_init may be called repeatedly; only a negative result is a failure. Line breaks in the
  // text are skipped, and any other stray character fails the decoding. An empty vector stands for
  // failure as well as for empty input.
  if (sodium_init() < 0 ||
      sodium_base642bin(out.data(), out.size(), in.data(), in.size(), "\r\n", &n, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return {};
  out.resize(n);
  return out;
}

// One request, one reply line.
bool Exchange(const std::string& path, const Json::Value& request, Json::Value* reply,
              std::string* error) {
  sockaddr_un addr{};
  // The path must leave room for its terminating zero, which the copy below includes: with Linux's
  // 108-byte sun_path, 107 characters is the longest accepted.
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    *error = "no usable socket path (set XDG_RUNTIME_DIR, TALVENOR_AUTOMATION or --socket)";
    return false;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    *error = "cannot reach " + path + ": " + std::strerror(errno);
    // Closed only after the message is built, since close may change errno.
    if (fd >= 0) close(fd);
    return false;
  }
  Json::StreamWriterBuilder w;
  // No indentation keeps the request on one line, as the newline added below marks its end;
  // newlines inside strings are escaped by the writer.
  w["indentation"] = "";
  w["emitUTF8"] = true;
  std::string line = Json::writeString(w, request) + "\n";
  for (size_t off = 0; off < line.size();) {
    // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE would end the
    // tool without a message. A send may take only part of the line, so the loop goes on from off.
    ssize_t n = send(fd, line.data() + off, line.size() - off, MSG_NOSIGNAL);
    if (n <= 0) {
      *error = "the program closed the connection";
      close(fd);
      return false;
    }
    off += static_cast<size_t>(n);
  }
  std::string in;
  char buf[65536];
  // A reply may come in several pieces, so reading goes on to the first newline. If the connection
  // ends earlier, what has arrived is parsed as it is; anything after the newline is dropped.
  while (in.find('\n') == std::string::npos) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  Json::CharReaderBuilder r;
  std::istringstream text(in.substr(0, in.find('\n')));
  std::string parseError;
  if (!Json::parseFromStream(r, text, reply, &parseError) || !reply->isObject()) {
    *error = "no reply from the program";
    return false;
  }
  // A missing "ok" reads as false, so such a reply counts as a refusal. *reply stays filled in
  // that case, and main's send command prints it.
  if (!(*reply)["ok"].asBool()) {
    *error = (*reply)["error"].asString();
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const char* socketArg = nullptr;
  // --socket is recognised only ahead of the command. The pointer is taken from argv, not args, so
  // it stays valid after the erase.
  if (args.size() >= 2 && args[0] == "--socket") {
    socketArg = argv[2];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  const std::string& cmd = args[0];
  Json::Value req(Json::objectValue);
  req["id"] = 1;
  long long x = 0, y = 0, hwnd = 0;
  // Argument counts and number parsing are part of each condition: a known command with a bad
  // number, such as "click 10 abc", falls through to the usage text and exit status 2.
  if (cmd == "list" && args.size() == 1) {
    req["cmd"] = "list_windows";
  } else if (cmd == "click" && (args.size() == 3 || args.size() == 4) && ParseInt(args[1], &x) &&
             ParseInt(args[2], &y) && (args.size() == 3 || ParseInt(args[3], &hwnd))) {
    req["cmd"] = "click";
    req["x"] = static_cast<Json::Int64>(x);
    req["y"] = static_cast<Json::Int64>(y);
    // 0 stands for no window, so a given HWND of 0 is left out of the request, just like a missing
    // one.
    if (hwnd) req["hwnd"] = static_cast<Json::Int64>(hwnd);
  } else if (cmd == "type" && args.size() == 2) {
    req["cmd"] = "type";
    req["text"] = args[1];
  } else if (cmd == "key" && args.size() == 2) {
    req["cmd"] = "key";
    req["name"] = args[1];
  } else if (cmd == "snapshot" && (args.size() == 2 || args.size() == 3) &&
             (args.size() == 2 || ParseInt(args[2], &hwnd))) {
    req["cmd"] = "snapshot";
    if (hwnd) req["hwnd"] = static_cast<Json::Int64>(hwnd);
  } else if (cmd == "send" && args.size() == 2) {
    Json::CharReaderBuilder r;
    std::istringstream text(args[1]);
    std::string parseError;
    // The parsed object replaces req whole, including the id set above; the request carries only
    // what the user's text holds.
    if (!Json::parseFromStream(r, text, &req, &parseError) || !req.isObject())
      return Fail("the request is not a JSON object");
  } else {
    std::fputs(kUsage, stderr);
    return 2;
  }

  Json::Value reply;
  std::string error;
  if (!Exchange(SocketPath(socketArg), req, &reply, &error)) {
    // A refused request still shows its full reply on stdout, while the error text goes to stderr.
    if (cmd == "send" && reply.isObject()) std::cout << reply.toStyledString();
    return Fail(error);
  }
  // A reply without "result" gives a null value here: list then prints no rows, and snapshot fails
  // on its empty picture.
  const Json::Value& result = reply["result"];
  if (cmd == "list") {
    for (const auto& w : result) {
      // The indexes below are unsigned because a plain 0 could also mean a null key string and
      // would be ambiguous.
      const Json::Value& r = w["rect"];
      std::printf("%llu\t%s\t\"%s\"\t%d,%d,%d,%d%s\n",
                  static_cast<unsigned long long>(w["hwnd"].asUInt64()),
                  w["class"].asString().c_str(), w["title"].asString().c_str(),
                  r[0u].asInt(), r[1u].asInt(), r[2u].asInt(), r[3u].asInt(),
                  w["visible"].asBool() ? "" : "\thidden");
    }
  } else if (cmd == "snapshot") {
    std::vector<unsigned char> png = Base64Decode(result["png"].asString());
    std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
    if (png.empty() || !out.write(reinterpret_cast<const char*>(png.data()),
                                  static_cast<std::streamsize>(png.size())))
      return Fail("cannot write " + args[1]);
    std::printf("%s: %dx%d\n", args[1].c_str(), result["width"].asInt(), result["height"].asInt());
  } else if (cmd == "send") {
    std::cout << reply.toStyledString();
  }
  return 0;
}

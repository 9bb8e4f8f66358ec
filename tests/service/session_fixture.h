#pragma once
// A registered library against the fake service, and recorders for the
// program's result callbacks (plain function pointers, so one global each).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Ostrel.h"
#include "fake_service.h"
#include "request_frame.h"
#include "service_routes.h"
#include "temp_home.h"

namespace servicetest {

struct Report {
  std::string msg;
  int ret = 0;
  int type = 0;
  int index = 0;
};

class Reports {
 public:
  void add(Report r) {
    std::lock_guard<std::mutex> lk(m_);
    items_.push_back(std::move(r));
    cv_.notify_all();
  }
  bool waitFor(size_t n, int ms = 20000) {
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return items_.size() >= n; });
  }
  std::vector<Report> all() {
    std::lock_guard<std::mutex> lk(m_);
    return items_;
  }
  void clear() {
    std::lock_guard<std::mutex> lk(m_);
    items_.clear();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Report> items_;
};

inline Reports& results() {
  static Reports r;
  return r;
}
inline Reports& logins() {
  static Reports r;
  return r;
}
inline Reports& inits() {
  static Reports r;
  return r;
}

inline void OnResult(char* msg, int ret, int type, int index, int) {
  results().add({msg, ret, type, index});
  delete[] msg;
}
inline void OnLogin(char* msg, int ret, int type) {
  logins().add({msg, ret, type, -1});
  delete[] msg;
}
inline void OnInitSuccess() { inits().add({"success", 0, 0, 0}); }
inline void OnInitFail(int code) { inits().add({"fail", code, 0, 0}); }

inline std::string Text(const char* s) { return s ? s : "(null)"; }
// Takes a returned text buffer (the caller frees it).
inline std::string Take(char* s) {
  std::string out = Text(s);
  delete[] s;
  return out;
}

// Registered, pointed at the fake service, callbacks set; nothing logged in.
class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    results().clear();
    logins().clear();
    inits().clear();
    testsupport::AddServiceRoutes(svc_, account_);
    COstrel::registerSDKWithApp();
    std::string host = svc_.host();
    COstrel::setRootHost(host.data());
    char http[] = "http";
    COstrel::setHttpType(http);
    COstrel::setGetResultCallBack(OnResult);
    COstrel::setLoginResultCallBack(OnLogin);
    ostrel::setOperatorHosts(host, host);
  }
  void TearDown() override {
    COstrel::unInit();
    // No request thread outlives its test.
    EXPECT_TRUE(ostrel::waitForRequestWorkers(30000));
  }

  // Init against the fake service; the code it reported (0 for success).
  int RunInit(const char* room = "u1_r1", const char* pwd = "room-pass", const char* nick = "Tea") {
    size_t before = inits().all().size();
    COstrel::init(const_cast<char*>(room), const_cast<char*>(pwd), const_cast<char*>(nick),
                  OnInitSuccess, OnInitFail);
    std::vector<Report> all = inits().all();
    if (all.size() != before + 1) return -1000;
    return all.back().msg == "success" ? 0 : all.back().ret;
  }

  testsupport::TempHome home_;
  testsupport::ServiceAccount account_;
  testsupport::FakeService svc_;
};

}  // namespace servicetest

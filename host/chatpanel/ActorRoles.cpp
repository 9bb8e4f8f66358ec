#include "ActorRoles.h"

#include <memory>
#include <mutex>
#include <utility>

namespace {

using RoleMap = std::unordered_map<std::string, int>;

// Readers take the current map under the lock and look it up outside it: a
// reply of thousands of members is swapped in whole, never edited in place.
std::mutex g_mutex;
std::shared_ptr<const RoleMap>& Current() {
  static auto* roles = new std::shared_ptr<const RoleMap>(std::make_shared<RoleMap>());
  return *roles;
}

}  // namespace

int QueryActorRole(const std::string& uid) {
  std::shared_ptr<const RoleMap> roles;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    roles = Current();
  }
  auto it = roles->find(uid);
  return it == roles->end() ? kActorRoleUnknown : it->second;
}

void SetActorRoles(RoleMap roles) {
  auto next = std::make_shared<const RoleMap>(std::move(roles));
  std::lock_guard<std::mutex> lock(g_mutex);
  Current().swap(next);
  // The old map goes when its last reader lets go of it.
}

bool IsTrustedChatSender(const std::string& uid) {
  return uid == kSystemSenderId || QueryActorRole(uid) == kActorRoleAssistant;
}

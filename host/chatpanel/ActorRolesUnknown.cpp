// Until the participant list answers who is who, every user is unknown.
#include "ActorRoles.h"

int QueryActorRole(const std::string&) { return -1; }

// The credential check on the console socket. The group's member list is read once at
// start-up, so that an attaching console costs no lookups (and no allocation) in the chat.
#include "platform/posix/peercred.h"

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>

#include <cstring>

bool peerPolicyFor(uid_t owner, const char* groupName, PeerPolicy* policy) {
  *policy = PeerPolicy{};
  policy->owner = owner;
  if (!groupName || !*groupName) return true;
  group* g = getgrnam(groupName);
  if (!g) return false;
  policy->groupAllowed = true;
  policy->group = g->gr_gid;
  // getpwnam may reuse the group's storage: the names are copied out first.
  constexpr int kNameMax = 33;
  char names[kPolicyMaxMembers][kNameMax];
  int count = 0;
  for (char** m = g->gr_mem; m && *m && count < kPolicyMaxMembers; ++m) {
    if (strnlen(*m, kNameMax) >= kNameMax) continue;
    strcpy(names[count++], *m);
  }
  for (int i = 0; i < count; ++i)
    if (passwd* p = getpwnam(names[i])) policy->members[policy->memberCount++] = p->pw_uid;
  return true;
}

bool peerAllowed(const PeerPolicy& policy, uid_t uid, gid_t gid) {
  if (uid == 0 || uid == policy.owner) return true;
  if (!policy.groupAllowed) return false;
  if (gid == policy.group) return true;
  for (int i = 0; i < policy.memberCount; ++i)
    if (policy.members[i] == uid) return true;
  return false;
}

bool peerCredentials(int fd, uid_t* uid, gid_t* gid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  *uid = cred.uid;
  *gid = cred.gid;
  return true;
}

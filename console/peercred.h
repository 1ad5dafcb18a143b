// Who may attach to a door's console: the door's own user, root, and the members of one
// group the sysop names. The decision is a pure function of the peer's credentials.
#pragma once
#include <sys/types.h>

constexpr int kPolicyMaxMembers = 64;

struct PeerPolicy {
  uid_t owner;
  bool groupAllowed;
  gid_t group;
  uid_t members[kPolicyMaxMembers];  // users listed in the group (supplementary members)
  int memberCount;
  int membersLeftOut;  // listed in the group past the first kPolicyMaxMembers, or named too long
};

// The door's user alone; with a group name, also that group (false: no such group). Read from
// /etc/group and /etc/passwd, not the name service: the door is linked statically.
bool peerPolicyFor(uid_t owner, const char* groupName, PeerPolicy* policy);
// The same from the given files.
bool peerPolicyFrom(uid_t owner, const char* groupName, const char* groupFile, const char* passwdFile,
                    PeerPolicy* policy);
bool peerAllowed(const PeerPolicy& policy, uid_t uid, gid_t gid);
// The connected peer's credentials as the kernel took them at connect(); false when unknown.
bool peerCredentials(int fd, uid_t* uid, gid_t* gid);

// The credential check on the console socket. The group's members are read once at start-up,
// so that an attaching console costs no lookups (and no allocation) in the chat.
#include "console/peercred.h"

#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns the text of a group file and a password file into a PeerPolicy, then decides from that
// record alone whether a peer may attach. peerPolicyFrom does all the file reading and keeps only
// numeric ids, so peerAllowed merely compares integers. peerCredentials supplies the uid and gid
// for that comparison and must have returned true before they are used.
constexpr int kLineSize = 4096;
constexpr int kNameMax = 33;

// Splits "a:b:c" in place; returns the number of fields found (at most max).
int fields(char* line, char** out, int max) {
  int n = 0;
  out[n++] = line;
  // Stops splitting at max, so the last field keeps the rest of the line: with max 4, "a:b:c:d:e"
  // ends in "d:e".
  for (char* p = line; *p && n < max; ++p)
    if (*p == ':') {
      *p = 0;
      out[n++] = p + 1;
    }
  return n;
}

bool number(const char* text, unsigned long* value) {
  char* end = nullptr;
  *value = std::strtoul(text, &end, 10);
  // Refuses an empty field and trailing characters: for "20x" end stops at the x.
  return *text && end && *end == 0;
}

void chomp(char* line) { line[std::strcspn(line, "\r\n")] = 0; }

}  // namespace

bool peerPolicyFrom(uid_t owner, const char* groupName, const char* groupFile, const char* passwdFile,
                    PeerPolicy* policy) {
  *policy = PeerPolicy{};
  policy->owner = owner;
  if (!groupName || !*groupName) return true;
  FILE* f = std::fopen(groupFile, "r");
  if (!f) return false;
  char names[kPolicyMaxMembers][kNameMax];
  int count = 0;
  static char line[kLineSize];
  while (std::fgets(line, sizeof line, f)) {
    chomp(line);
    char* field[4];
    unsigned long gid;
    if (fields(line, field, 4) < 4 || std::strcmp(field[0], groupName) != 0 || !number(field[2], &gid)) continue;
    policy->groupAllowed = true;
    policy->group = static_cast<gid_t>(gid);
    // Names are copied out because the password file is read into the same line buffer.
    for (char* m = std::strtok(field[3], ","); m; m = std::strtok(nullptr, ","))
      if (count < kPolicyMaxMembers && std::strlen(m) < kNameMax) std::strcpy(names[count++], m);
      else ++policy->membersLeftOut;
    break;
  }
  std::fclose(f);
  // On this false the policy still holds the owner, with no group allowed.
  if (!policy->groupAllowed) return false;
  if (count == 0) return true;
  f = std::fopen(passwdFile, "r");
  if (!f) return true;  // the primary group still counts
  while (std::fgets(line, sizeof line, f) && policy->memberCount < kPolicyMaxMembers) {
    chomp(line);
    char* field[4];
    unsigned long uid;
    if (fields(line, field, 4) < 3 || !number(field[2], &uid)) continue;
    // The break adds a uid once per password line, even if the group lists the name twice.
    for (int i = 0; i < count; ++i)
      if (std::strcmp(names[i], field[0]) == 0) {
        policy->members[policy->memberCount++] = static_cast<uid_t>(uid);
        break;
      }
  }
  std::fclose(f);
  return true;
}

bool peerPolicyFor(uid_t owner, const char* groupName, PeerPolicy* policy) {
  return peerPolicyFrom(owner, groupName, "/etc/group", "/etc/passwd", policy);
}

bool peerAllowed(const PeerPolicy& policy, uid_t uid, gid_t gid) {
  if (uid == 0 || uid == policy.owner) return true;
  if (!policy.groupAllowed) return false;
  // A primary group match needs no entry in the member list.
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

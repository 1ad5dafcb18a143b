// Host names of tcp: and listen: lines: numeric addresses, the hosts file, and localhost
// without one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/posix/line/hostaddr.h"
#include "tests/support/filebytes.h"

namespace {

// The addresses found, as text with their ports, in order.
std::vector<std::string> found(const char* host, const char* hostsPath) {
  HostAddresses out;
  std::vector<std::string> texts;
  if (!findHostAddresses(host, 2323, &out, hostsPath)) return texts;
  for (int i = 0; i < out.count; ++i) {
    char text[INET6_ADDRSTRLEN] = "?";
    int port = 0;
    if (out.address[i].ss_family == AF_INET) {
      auto* v4 = reinterpret_cast<const sockaddr_in*>(&out.address[i]);
      inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
      port = ntohs(v4->sin_port);
      EXPECT_EQ(out.length[i], sizeof(sockaddr_in));
    } else {
      auto* v6 = reinterpret_cast<const sockaddr_in6*>(&out.address[i]);
      inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
      port = ntohs(v6->sin6_port);
      EXPECT_EQ(out.length[i], sizeof(sockaddr_in6));
    }
    texts.push_back(std::string(text) + " " + std::to_string(port));
  }
  return texts;
}

using Texts = std::vector<std::string>;

TEST(HostAddresses, NumbersNamesAndLocalhost) {
  const std::string hosts = ::testing::TempDir() + "zolvara-hosts-" + std::to_string(getpid());
  filebytes::writeFile(hosts,
                       "# the sysop's hosts file\r\n"
                       "127.0.0.1\tlocalhost\n"
                       "::1     localhost ip6-localhost\n"
                       "10.1.2.3 bbs.example BBS   # the board\n"
                       "   10.1.2.4 node2 \n"
                       "not-an-address broken\n"
                       "10.1.2.5\n");
  const std::string none = hosts + "-missing";
  struct Case {
    const char* host;
    const std::string* hostsPath;
    Texts expected;
  } cases[] = {
      {"127.0.0.1", &none, {"127.0.0.1 2323"}},
      {"::1", &none, {"::1 2323"}},
      {"fe80::1", &none, {"fe80::1 2323"}},
      {"localhost", &hosts, {"127.0.0.1 2323", "::1 2323"}},
      {"localhost", &none, {"127.0.0.1 2323", "::1 2323"}},  // no hosts file at all
      {"LocalHost", &hosts, {"127.0.0.1 2323", "::1 2323"}},
      {"ip6-localhost", &hosts, {"::1 2323"}},
      {"bbs", &hosts, {"10.1.2.3 2323"}},           // an alias, any letter case
      {"node2", &hosts, {"10.1.2.4 2323"}},
      {"the", &hosts, {}},                           // words of a comment are no names
      {"broken", &hosts, {}},                        // its address is no address
      {"bbs.example.org", &hosts, {}},
      {"", &hosts, {}},
      {"127.0.0.256", &none, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(found(c.host, c.hostsPath->c_str()), c.expected) << c.host;
  unlink(hosts.c_str());
}

}  // namespace

/* The floor for a sysop's key: a terminal's bytes relayed to a TCP peer with poll(), read()
   and send(), nothing else. Usage: ref_relay HOST PORT (standard input is the terminal). */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  int s = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {0};
  a.sin_family = AF_INET;
  a.sin_port = htons((unsigned short)atoi(argv[2]));
  if (s < 0 || inet_pton(AF_INET, argv[1], &a.sin_addr) != 1 ||
      connect(s, (struct sockaddr*)&a, sizeof a) != 0)
    return 1;
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  char buf[256];
  for (;;) {
    struct pollfd p[2] = {{0, POLLIN, 0}, {s, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) return 1;
    if (p[1].revents) {
      ssize_t n = recv(s, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0) return 0;
    }
    if (p[0].revents & POLLIN) {
      ssize_t n = read(0, buf, sizeof buf);
      if (n <= 0) return 0;
      if (send(s, buf, (size_t)n, MSG_NOSIGNAL) != n) return 1;
    }
  }
}

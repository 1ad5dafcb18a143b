/* The floor for start-up, calls and memory: a static C program that connects to the bench's
 * loopback listener, writes its first bytes, then waits on the connection until it closes,
 * as an idle door does.
 *   ref_connectwrite HOST PORT */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 3) return 64;
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons((unsigned short)atoi(argv[2]));
  if (inet_pton(AF_INET, argv[1], &a.sin_addr) != 1) return 1;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0 || connect(fd, (struct sockaddr *)&a, sizeof a) != 0) return 1;
  if (write(fd, "hi", 2) != 2) return 1;
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    char buf[256];
    if (poll(&p, 1, -1) < 0) continue;
    if (read(fd, buf, sizeof buf) <= 0) return 0;
  }
}

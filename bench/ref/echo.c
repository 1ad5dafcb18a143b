/* The floor for the echo figures: a C program that sends back every byte it reads, woken
 * by poll().
 *   ref_echo stdio             the line is standard input and output (a pty)
 *   ref_echo tcp HOST PORT     the line is a TCP connection it makes, with TCP_NODELAY
 *   ref_echo tcp HOST PORT hi  the same, saying "hi" first (a floor for start-up) */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char **argv) {
  int in = 0, out = 1;
  if ((argc == 4 || argc == 5) && strcmp(argv[1], "tcp") == 0) {
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons((unsigned short)atoi(argv[3]));
    if (inet_pton(AF_INET, argv[2], &a.sin_addr) != 1) return 1;
    in = out = socket(AF_INET, SOCK_STREAM, 0);
    if (in < 0 || connect(in, (struct sockaddr *)&a, sizeof a) != 0) return 1;
    int one = 1;
    setsockopt(in, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (argc == 5 && write(in, "hi", 2) != 2) return 1;
  } else if (argc != 2 || strcmp(argv[1], "stdio") != 0) {
    return 64;
  }
  char buf[4096];
  for (;;) {
    struct pollfd p = {in, POLLIN, 0};
    if (poll(&p, 1, -1) < 0) continue;
    ssize_t n = read(in, buf, sizeof buf);
    if (n <= 0) return 0;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf + done, (size_t)(n - done));
      if (w <= 0) return 0;
      done += w;
    }
  }
}

/* The floor for idle figures: a process that waits in poll() on its standard input and
 * never wakes. */
#include <poll.h>

int main(void) {
  struct pollfd p = {0, POLLIN, 0};
  for (;;) {
    if (poll(&p, 1, -1) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return 0;
  }
}

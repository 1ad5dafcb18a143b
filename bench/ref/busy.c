/* The ceiling for idle figures: a loop that asks poll() for input without ever waiting. */
#include <poll.h>

int main(void) {
  struct pollfd p = {0, POLLIN, 0};
  for (;;) {
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return 0;
  }
}

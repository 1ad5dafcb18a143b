// The door's screen as a console sees it, for the browser tests to hold the page against:
// attaches to node N of the door directory like `zOLVARA --console N`, takes the first whole
// screen and prints it: 25 rows of text in UTF-8, 25 rows of attributes in hex, the cursor.
#include <poll.h>

#include <cstdio>
#include <cstdlib>

#include "console/client.h"
#include "platform/posix/terminal/cp437.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: web_screendump DOORDIR/ NODE\n");
    return 64;
  }
  NodeDir dir;
  if (consoleFolderOpen(argv[1], &dir, nullptr, 0) != FolderResult::ok) return 1;
  static ConsoleLink link;
  if (consoleLinkNode(dir, std::atoi(argv[2]), kModeAttach, 2000, &link) != LinkResult::ok) return 1;
  while (!link.view.haveScreen) {
    pollfd p{link.fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0 || (consoleLinkRead(&link) & kViewGone)) return 1;
  }
  const LocalScreen& s = link.view.screen;
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) std::fputs(cp437Utf8(s.cells[r][c].ch), stdout);
    std::fputc('\n', stdout);
  }
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) std::printf("%02x", s.cells[r][c].attr);
    std::fputc('\n', stdout);
  }
  std::printf("%d %d\n", s.cursorRow, s.cursorColumn);
  consoleLinkClose(&link);
  return 0;
}

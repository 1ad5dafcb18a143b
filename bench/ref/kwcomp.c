/* The floor for kwcomp: what any compiler of zOLVARA.TXT in the current directory must do at
 * the least. It reads the script once, takes every line that is not a header, a comment or
 * empty as a response, builds a table of 40400 bytes, and writes each file in one write under
 * a temporary name, puts it on the disk and renames it into place. No keyword is parsed and no
 * check made: this is the cost of the system calls and the copying, nothing more. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kTable = 40400, kNdxMax = 200 * 10 * 254 };

static char script[1 << 20];
static char ndx[kNdxMax];
static char table[kTable];

static int put(const char* name, const char* temp, const char* data, size_t length) {
  int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  int ok = write(fd, data, length) == (ssize_t)length && fsync(fd) == 0;
  if (close(fd) != 0) ok = 0;
  return ok && rename(temp, name) == 0 ? 0 : -1;
}

int main(void) {
  int fd = open("zOLVARA.TXT", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  ssize_t size = read(fd, script, sizeof script);
  close(fd);
  if (size < 0) return 1;
  size_t n = 0;
  for (ssize_t at = 0; at < size;) {
    const char* line = script + at;
    const char* end = memchr(line, '\n', (size_t)(size - at));
    size_t length = end ? (size_t)(end - line) + 1 : (size_t)(size - at);
    if (line[0] != '[' && line[0] != ';' && line[0] != '\r' && n + length <= sizeof ndx) {
      memcpy(ndx + n, line, length);
      n += length;
    }
    at += (ssize_t)length;
  }
  table[0] = (char)(n & 0xFF); /* the table depends on the script, as a real one does */
  if (put("zOLVARA.NDX", "zOLVARA.NDX.tmp", ndx, n) != 0) return 2;
  if (put("zOLVARA.KWD", "zOLVARA.KWD.tmp", table, sizeof table) != 0) return 2;
  return 0;
}

// Files as the door finds and reads them.
#include "platform/files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <strings.h>

#include <cerrno>
#include <cstring>

#include "platform/text.h"

bool resolveCaseless(const char* path, char* out, int outSize) {
  FILE* f = std::fopen(path, "rb");
  if (f) {
    std::fclose(f);
    copyCut(out, outSize, path);
    return true;
  }
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  char dir[1024];
  if (slash)
    copyCut(dir, sizeof dir, path, slash - path + 1);
  else
    std::strcpy(dir, "./");
  DIR* d = opendir(dir);
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name) == 0) {
      int dirLen = slash ? static_cast<int>(slash - path + 1) : 0;
      int nameLen = static_cast<int>(std::strlen(e->d_name));
      if (dirLen + nameLen < outSize) {
        std::memcpy(out, path, dirLen);
        std::memcpy(out + dirLen, e->d_name, nameLen + 1);
        found = true;
      }
      break;
    }
  }
  closedir(d);
  return found;
}

namespace {

// A directory opens like a file on Linux and then reads as empty: it is never one of ours.
FILE* openFileOnly(const char* path, const char* mode) {
  FILE* f = std::fopen(path, mode);
  if (f == nullptr) return nullptr;
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    errno = EISDIR;
    return nullptr;
  }
  return f;
}

}  // namespace

FILE* openCaseless(const char* path, const char* mode) {
  if (FILE* f = openFileOnly(path, mode)) return f;
  char real[1024];
  if (!resolveCaseless(path, real, sizeof real)) return nullptr;
  return openFileOnly(real, mode);
}

char* readTextLine(char* buffer, int size, FILE* file) {
  if (size <= 0) return nullptr;
  int n = 0;
  while (n < size - 1) {
    int c = std::getc(file);
    if (c == EOF) break;
    if (c == '\r') {
      int next = std::getc(file);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, file);
      }
    }
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = 0;
  return n > 0 ? buffer : nullptr;
}

void splitPath(const char* path, char* dir, int dirSize, char* name, int nameSize, char* ext,
               int extSize) {
  const char* slash = std::strrchr(path, '/');
  const char* base = slash ? slash + 1 : path;
  copyCut(dir, dirSize, path, base - path);
  const char* dot = std::strrchr(base, '.');
  // A leading dot names a hidden file, not an extension.
  if (dot == base) dot = nullptr;
  const char* end = base + std::strlen(base);
  copyCut(name, nameSize, base, (dot ? dot : end) - base);
  copyCut(ext, extSize, dot ? dot : end, dot ? end - dot : 0);
}

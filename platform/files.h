// Files as the door finds, opens, reads and appends to them: plain descriptors and fixed
// buffers, so that nothing here touches the heap once the door runs; names found whatever
// letter case a sysop copied them with; text-mode lines and path splitting as DOS gave them.
//
// Every file of the door's is opened through openRegularFile: without blocking, and only when
// it is a regular file. A FIFO, a device or a directory under one of the door's names counts
// as missing, so that no open waits for a writer and no read runs on for ever (/dev/zero).
// A symbolic link is followed only when it belongs to the running user or to root: a link
// another user planted in a directory they may write counts as missing, said on stderr.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

// flags as for open (O_RDONLY, or O_WRONLY | O_APPEND | O_CREAT ...); O_NONBLOCK, O_CLOEXEC
// and O_NOCTTY are added. A link to anything but a regular file is never opened at all
// (opening a serial device raises its DTR); anything else that is no regular file is closed
// at once, unread. -1 with errno set when it is missing, cannot be
// opened or is no regular file; EACCES when it is a link of another user's. The look that
// found it regular goes to opened when given, so that nobody looks at the file again.
int openRegularFile(const char* path, int flags, mode_t mode = 0644, struct stat* opened = nullptr);

// The name under which path exists (a link counts as there), also when only its letter case
// differs in the directory. False when there is none (or it does not fit out). Reads the
// directory into a fixed buffer only when the name as written is missing.
bool resolveCaseless(const char* path, char* out, int outSize);

// Opens path for reading, or the name that differs from it only in letter case; opened as
// for openRegularFile.
int openCaselessFile(const char* path, struct stat* opened = nullptr);

// The same as a stdio stream, for readers that go line by line at start-up. mode as for fopen,
// for reading only.
FILE* openCaseless(const char* path, const char* mode);

// Up to size bytes from offset, and never past the file's length as it is now: a file that
// grows meanwhile cannot keep one read going. The count read; 0 at the end or on an error.
size_t readFileAt(int fd, void* buffer, size_t size, uint64_t offset);

// Appends data with one write, so that entries of processes sharing the file (O_APPEND) never
// interleave. A write that is cut short (full disk, file size limit) is cut back to where the
// data began, unless something was appended after it meanwhile: the data is there whole or
// not at all. True when it was written whole.
bool appendWhole(int fd, const void* data, size_t length);

// A file at the process's file size limit must fail its write (EFBIG), not end the process.
void ignoreFileSizeSignal();

// Closes a file (or directory) that has been read. Between holdReadFiles and
// releaseReadFiles (a chat's start-up, up to the caller's first screen) a few are kept open
// and closed by releaseReadFiles instead: closing them is no part of that screen.
void closeReadFile(int fd);
void holdReadFiles();
void releaseReadFiles();

// 0 when the process may write path, or create it in its directory when it is not there
// (path "" is the current directory); otherwise the errno that says why not.
int writeFailure(const char* path);

// True when the file opened (its look from openRegularFile) is the running program's own.
bool isProgramFile(const struct stat& opened);

// Bytes of a file one at a time through a fixed buffer, up to the length it had when opened.
struct ByteReader {
  int fd;
  uint64_t offset;
  uint64_t size;
  uint32_t at;
  uint32_t filled;
  unsigned char buffer[1024];
};

// opened is the file's look from openRegularFile: its length then is where reading ends.
void startReader(ByteReader& reader, int fd, const struct stat& opened);
// The next byte, or -1 at the end.
int readByte(ByteReader& reader);

// Reads one line as DOS text mode does: up to and including a line feed, at most size - 1
// characters, a CR before the LF read as part of the line end (CR LF gives LF).
// Returns buffer, or nullptr at the end of the file with nothing read.
char* readTextLine(char* buffer, int size, FILE* file);

// The same over bytes in memory, from at; at moves past what was read.
char* readTextLine(char* buffer, int size, const char* text, size_t length, size_t& at);

// Splits a path at its last '/' and the last '.' of the name. dir keeps its trailing '/'.
// Each output holds at most the given size including its NUL; parts that do not fit are cut.
void splitPath(const char* path, char* dir, int dirSize, char* name, int nameSize, char* ext,
               int extSize);

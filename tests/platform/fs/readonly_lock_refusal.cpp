// Preloaded into a test: refuses an exclusive flock on a descriptor open for
// reading only, as an NFSv4 client does (EBADF), and passes every other
// lock on to the system.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

extern "C" int flock(int fd, int operation) {
  using Flock = int (*)(int, int);
  static const Flock real = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
  if ((operation & LOCK_EX) && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
    errno = EBADF;
    return -1;
  }
  return real(fd, operation);
}

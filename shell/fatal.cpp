#include "shell/fatal.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace taverix::shell {

void fatal(std::string_view message, std::source_location where) noexcept {
  std::string thread = "main";
  if (static_cast<pid_t>(::syscall(SYS_gettid)) != ::getpid()) {
    char name[32] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 && name[0] != '\0')
      thread = name;
    else
      thread = "<unnamed>";
  }
  std::fprintf(stderr, "thread '%s' failed at %s:%u: %.*s\n", thread.c_str(), where.file_name(),
               static_cast<unsigned>(where.line()), static_cast<int>(message.size()),
               message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace taverix::shell

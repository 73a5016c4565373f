// Runs a function in a child process whose address space is limited (RLIMIT_AS), as
// on a machine short of memory or under a process limit: an allocation that fails
// there must end in an error, not an abort. The test process itself stays unlimited.
//
// AddressSanitizer and ThreadSanitizer reserve terabytes of address space for their
// shadow memory when the process starts, so under them no such limit can hold:
// available() says false and the test is skipped.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace AddressSpaceLimit {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif

inline bool available() { return !Sanitized; }

// The exit status of `body` run in a child limited to `bytes` of address space; -1
// when the child did not exit by itself (an abort, a signal), -2 when none started.
inline int run(rlim_t bytes, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -2;
  if (child == 0) {
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
    // No destructors or exit handlers of the parent's objects run in the child.
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace AddressSpaceLimit

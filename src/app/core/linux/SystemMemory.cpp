#include "SystemMemory.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// MemAvailable counts free memory plus what the kernel can reclaim at once.
uint64_t memAvailable() {
  FILE* file = std::fopen("/proc/meminfo", "r");
  if (file == nullptr) return 0;
  char line[256];
  uint64_t kib = 0;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    unsigned long long value = 0;
    if (std::sscanf(line, "MemAvailable: %llu kB", &value) == 1) {
      kib = value;
      break;
    }
  }
  std::fclose(file);
  return kib * 1024;
}

// An address-space limit caps what this process may take, whatever the system has.
uint64_t addressSpaceLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return uint64_t(limit.rlim_cur);
}

}  // namespace

uint64_t availableMemoryBytes() {
  const uint64_t available = memAvailable();
  const uint64_t cap = addressSpaceLimit();
  if (available == 0) return cap;
  return cap == 0 ? available : std::min(available, cap);
}

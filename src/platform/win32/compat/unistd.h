// MinGW's unistd.h lacks readlink, which the services use on /proc/self/exe to learn the program's
// own path. Until the platform layer hands them that path, answer exactly that one question.
#pragma once
#pragma GCC system_header

#include_next <unistd.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/win32/wide.hpp"

inline ssize_t readlink(const char* path, char* buffer, size_t size) {
  if (std::strcmp(path, "/proc/self/exe") != 0) {
    errno = ENOSYS;
    return -1;
  }
  const std::string own = mirel::win32::to_utf8(mirel::win32::module_path());
  if (own.empty() || own.size() > size) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(buffer, own.data(), own.size());
  return static_cast<ssize_t>(own.size());
}

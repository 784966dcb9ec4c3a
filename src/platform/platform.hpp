// The platform seam: the one bundle of parts a backend gives the shell (event loop, window backend
// loader, instance channel, URL opener, notifier, scheme registrar, process facts), made by
// make_platform. Each backend folder beside this header defines it once (Linux:
// linux_sys::make_linux_platform, which its launcher also hands the user's cache folder); the entry
// point makes the bundle and the shell hands each service its part, so nothing above src/platform
// names a backend.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "services/deep_link/scheme_registrar.hpp"
#include "services/notification/notifier.hpp"
#include "services/opener/url_opener.hpp"
#include "services/single_instance/instance_channel.hpp"
#include "toolkit/app.hpp"

namespace mirel::platform {

// Runs `job` on a new thread named `name` with a stack of `stack_bytes` and waits for it. An error
// (kind thread_start) says why the thread could not be created; `job` has not run then.
using thread_runner = std::function<result<void>(std::size_t stack_bytes, std::string_view name,
                                                 const std::function<void()>& job)>;

struct bundle {
  std::unique_ptr<toolkit::event_loop> loop;
  // Loads the windowing libraries: only a primary instance calls it, once the single-instance
  // question is settled, so a second launch never loads them.
  toolkit::backend_loader load_window_backend;
  std::unique_ptr<services::instance_channel> instance_channel;
  std::unique_ptr<services::url_opener> url_opener;
  std::unique_ptr<services::notifier> notifier;
  std::unique_ptr<services::scheme_registrar> scheme_registrar;
  thread_runner run_on_thread;
  std::vector<std::string> args;     // the command line, program path first
  std::string executable;            // this program's absolute path; empty when unknown
  std::string working_directory;     // empty when unknown
  std::filesystem::path data_home;   // the user's folder for application data
  std::filesystem::path cache_home;  // the user's folder for caches
};

// The running platform's bundle, from the arguments main() received.
bundle make_platform(int argc, char** argv);

}  // namespace mirel::platform

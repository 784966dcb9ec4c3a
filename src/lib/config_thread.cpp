// Building the configuration record on a thread of its own, with a stack of a fixed size.
#include "lib/config_thread.hpp"

#include <optional>
#include <string>

namespace mirel::shell {

result<toolkit::configuration> build_on_config_thread(result<toolkit::configuration> (*build)(),
                                                      const platform::thread_runner& run) {
  std::optional<result<toolkit::configuration>> outcome;
  if (auto started =
          run(config_thread_stack, config_thread_name, [&] { outcome.emplace(build()); });
      !started)
    return make_error("unable to create thread with 8MiB stack: " + started.err().message,
                      error_kind::thread_start);
  if (!outcome) return make_error("the configuration thread ended without a result");
  return std::move(*outcome);
}

}  // namespace mirel::shell

// Whether this machine renders with a GPU or in software, for the webview's acceleration policy.
#pragma once

#include <filesystem>
#include <functional>

namespace mirel::webkit {

enum class renderer { hardware, software };

// Software when the graphics stack is told to render in software (LIBGL_ALWAYS_SOFTWARE, or
// GALLIUM_DRIVER llvmpipe/softpipe), when `dev_dri` holds no render node, or when every render
// node belongs to a virtual driver without a GPU (vgem). `sys_drm` is where the kernel lists the
// nodes' drivers (/sys/class/drm); `env` reads a variable (null when unset).
renderer detect_renderer(const std::filesystem::path& dev_dri, const std::filesystem::path& sys_drm,
                         const std::function<const char*(const char*)>& env);

// The same for this machine.
renderer detect_renderer();

}  // namespace mirel::webkit

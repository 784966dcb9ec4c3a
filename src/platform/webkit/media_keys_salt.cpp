// The salt WebKit keeps in the media-keys folder, which the web process can write.
#include "platform/webkit/media_keys_salt.hpp"

#include <system_error>

namespace mirel::webkit {

void keep_media_keys_salt_a_file(const std::filesystem::path& data_folder) {
  namespace fs = std::filesystem;
  const fs::path salt = data_folder / "mediakeys" / "v1" / "salt";
  std::error_code e;
  const fs::file_type type = fs::symlink_status(salt, e).type();
  if (e || type == fs::file_type::not_found || type == fs::file_type::regular) return;
  // Neither removes what a link names: links are removed themselves, folders with what they hold.
  fs::remove_all(salt, e);
}

}  // namespace mirel::webkit

// The salt WebKit keeps in the media-keys folder, which the web process can write.
#pragma once

#include <filesystem>

namespace mirel::webkit {

// WebKit binds "mediakeys/v1" of the data folder read-write into the web process's sandbox, and
// this process reads the salt file there at every start, for the web process's media-key storage:
// it follows a symbolic link (so a web process could point it at any of the user's files) and
// would wait on a pipe. Anything there other than a regular file is removed, without following
// it, and WebKit makes a new salt. Call it before WebKit is
// given `data_folder`, while no web process runs. Remove this once WebKit keeps the salt out of
// the web process's reach (WebKitGTK 2.50 binds the folder that holds it).
void keep_media_keys_salt_a_file(const std::filesystem::path& data_folder);

}  // namespace mirel::webkit

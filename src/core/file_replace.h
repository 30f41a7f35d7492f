#pragma once
// Replacing a local file by a finished temporary file beside it.

#include <filesystem>

namespace palvoria {

// Renames `temp` over `target` and closes `fd`, the descriptor `temp` was
// created as. Before the rename: the name `temp` must still be that very file
// (a regular file of the same device and inode; otherwise ESTALE), and an
// existing regular `target` passes its permission bits on, so a private file
// stays private when it is replaced; a new target keeps the bits it was
// created with. Returns 0, or the errno value of the first failure, in which
// case the temporary name has been removed.
int replace_with_temp(int fd, const std::filesystem::path& temp, const std::filesystem::path& target);

}  // namespace palvoria

#pragma once
// Why writing into a folder failed, in words that name the folder: a full disk, a used-up
// quota and the file size limit each said as such.

#include <string>

namespace kaleidra::tools {

// The folder of `path` as the messages name it: from the root, the working folder's for a
// bare name.
std::string FolderOf(const std::string& path);

// "no space left on the disk that holds out/ (ENOSPC)", from the errno of a failed write
// or flush in `folder`.
std::string WriteFailure(int error, const std::string& folder);

}  // namespace kaleidra::tools

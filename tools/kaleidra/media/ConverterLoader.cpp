// `kaleidra` opens its conversions from kaleidra-convert.so, installed in ../lib/kaleidra
// beside the program (the build tree has the same layout), the first time a file needs
// one: the commands that convert nothing start without libvips, libsndfile and libmp3lame.

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "tools/kaleidra/media/MediaConverters.h"

namespace kaleidra::tools {

namespace fs = std::filesystem;

const MediaConverters* OpenMediaConverters(std::string& why) {
  static std::once_flag once;
  static const MediaConverters* converters = nullptr;
  static std::string failure;
  std::call_once(once, [] {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) {
      failure = "the builder cannot find its own file: " + error.message();
      return;
    }
    const fs::path plugin = self.parent_path().parent_path() / "lib" / "kaleidra" / "kaleidra-convert.so";
    // Kept open for the process: libvips' threads live as long as it.
    void* handle = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      failure = std::string("the builder's conversions cannot be loaded: ") + dlerror();
      return;
    }
    using Entry = const MediaConverters* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "kaleidra_media_converters"));
    const MediaConverters* table = entry ? entry() : nullptr;
    if (!table || table->version != kMediaConvertersVersion) {
      failure = "the builder's conversions in " + plugin.string() + " belong to another version of the builder";
      return;
    }
    converters = table;
  });
  if (!converters) why = failure;
  return converters;
}

}  // namespace kaleidra::tools

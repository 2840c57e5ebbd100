// kaleidra-convert.so: the conversions of authors' media as a plugin that `kaleidra` opens
// when a file needs one (ConverterLoader.cpp). Its one exported symbol:

#include "tools/kaleidra/media/MediaConverters.h"

extern "C" __attribute__((visibility("default"))) const kaleidra::tools::MediaConverters* kaleidra_media_converters() {
  return &kaleidra::tools::LinkedMediaConverters();
}

#include "tools/kaleidra/media/pictures/JpegTransform.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <turbojpeg.h>

#include "tools/kaleidra/media/pictures/JpegMetadata.h"

namespace kaleidra::tools {
namespace {

// The transform that undoes each EXIF orientation (EXIF 2.3, tag 0x0112): 1 is upright,
// 2 mirrored, 3 turned half round, 4 flipped, 5 transposed, 6 turned a quarter left (it
// shows upright after a quarter turn clockwise), 7 transversed, 8 turned a quarter right.
int UprightOperation(int orientation) {
  switch (orientation) {
    case 2: return TJXOP_HFLIP;
    case 3: return TJXOP_ROT180;
    case 4: return TJXOP_VFLIP;
    case 5: return TJXOP_TRANSPOSE;
    case 6: return TJXOP_ROT90;
    case 7: return TJXOP_TRANSVERSE;
    case 8: return TJXOP_ROT270;
    default: return -1;
  }
}

struct HuffmanErrors {
  jpeg_error_mgr standard;
  std::jmp_buf unwind;
  char message[JMSG_LENGTH_MAX];
};

void LeaveHuffmanPass(j_common_ptr codec) {
  auto* errors = reinterpret_cast<HuffmanErrors*>(codec->err);
  (*codec->err->format_message)(codec, errors->message);
  std::longjmp(errors->unwind, 1);
}

void KeepQuiet(j_common_ptr) {}

// Writes the reader's saved application and comment markers (libjpeg writes JFIF's
// and Adobe's itself when the writer's colour space calls for them).
void CopyMarkers(jpeg_decompress_struct& reader, jpeg_compress_struct& writer) {
  for (jpeg_saved_marker_ptr marker = reader.marker_list; marker; marker = marker->next) {
    const bool jfif = marker->marker == JPEG_APP0 && marker->data_length >= 5 &&
                      std::memcmp(marker->data, "JFIF\0", 5) == 0;
    const bool adobe = marker->marker == JPEG_APP0 + 14 && marker->data_length >= 5 &&
                       std::memcmp(marker->data, "Adobe", 5) == 0;
    if ((jfif && writer.write_JFIF_header) || (adobe && writer.write_Adobe_marker)) continue;
    if (marker->marker == JPEG_APP0 + 1) SetExifOrientationUpright(marker->data, marker->data_length);
    jpeg_write_marker(&writer, marker->marker, marker->data, marker->data_length);
  }
}

// Rewrites the entropy coding with Huffman tables made for this picture: the transform
// writes the standard tables, which cost up to twice the bytes of the author's optimised
// file. The DCT coefficients pass through unchanged.
bool OptimiseHuffmanTables(const Bytes& jpeg, bool keepMarkers, Bytes& out, std::string& why) {
  jpeg_decompress_struct reader;
  jpeg_compress_struct writer;
  std::memset(&reader, 0, sizeof reader);
  std::memset(&writer, 0, sizeof writer);
  HuffmanErrors errors;
  reader.err = writer.err = jpeg_std_error(&errors.standard);
  errors.standard.error_exit = LeaveHuffmanPass;
  errors.standard.output_message = KeepQuiet;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(errors.unwind)) {
    jpeg_destroy_compress(&writer);
    jpeg_destroy_decompress(&reader);
    std::free(buffer);
    why = errors.message;
    return false;
  }
  jpeg_create_decompress(&reader);
  jpeg_create_compress(&writer);
  jpeg_mem_src(&reader, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  if (keepMarkers) {
    jpeg_save_markers(&reader, JPEG_COM, 0xFFFF);
    for (int app = 0; app < 16; ++app) jpeg_save_markers(&reader, JPEG_APP0 + app, 0xFFFF);
  }
  jpeg_read_header(&reader, TRUE);
  jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&reader);
  jpeg_copy_critical_parameters(&reader, &writer);
  writer.optimize_coding = TRUE;
  jpeg_mem_dest(&writer, &buffer, &size);
  jpeg_write_coefficients(&writer, coefficients);
  if (keepMarkers) CopyMarkers(reader, writer);
  jpeg_finish_compress(&writer);
  jpeg_finish_decompress(&reader);
  out.assign(buffer, buffer + size);
  jpeg_destroy_compress(&writer);
  jpeg_destroy_decompress(&reader);
  std::free(buffer);
  return true;
}

}  // namespace

bool TransformJpegUpright(const Bytes& jpeg, int orientation, Bytes& out, std::string& why, bool keepMarkers) {
  const int operation = UprightOperation(orientation);
  if (operation < 0) {
    why = "no transform for orientation " + std::to_string(orientation);
    return false;
  }
  tjhandle handle = tjInitTransform();
  if (!handle) {
    why = tjGetErrorStr2(nullptr);
    return false;
  }
  tjtransform transform{};
  transform.op = operation;
  transform.options = TJXOPT_PERFECT | (keepMarkers ? 0 : TJXOPT_COPYNONE);
  unsigned char* result = nullptr;
  unsigned long resultSize = 0;
  bool done = tjTransform(handle, jpeg.data(), jpeg.size(), 1, &result, &resultSize, &transform, 0) == 0;
  if (done)
    done = OptimiseHuffmanTables(Bytes(result, result + resultSize), keepMarkers, out, why);
  else
    why = tjGetErrorStr2(handle);
  tjFree(result);
  tjDestroy(handle);
  return done;
}

}  // namespace kaleidra::tools

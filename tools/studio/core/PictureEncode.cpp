/*
 * Wraps libjpeg's C interface so that a failure comes back as false instead of ending the process.
 * Both functions install the same error handlers, which save the message and jump back to a setjmp
 * in the calling function, where the codec is destroyed. Code between the setjmp and the last
 * libjpeg call must not create objects with destructors, since the jump would skip them.
 */
#include "tools/studio/core/PictureEncode.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "pictures/JpegToBmp.h"
#include "tools/kaleidra/media/pictures/PictureCheck.h"

namespace kaleidra::studio {
namespace {

struct CodecErrors {
  // Must stay the first member: libjpeg knows only this part, and Leave casts its address back to
  // the whole struct.
  jpeg_error_mgr manager;
  std::jmp_buf leave;
  char message[JMSG_LENGTH_MAX] = {};
};

// libjpeg requires error_exit not to return, and its default handler exits the process. The text
// is formatted before the jump, while the codec still holds the error's details.
[[noreturn]] void Leave(j_common_ptr codec) {
  auto* errors = reinterpret_cast<CodecErrors*>(codec->err);
  codec->err->format_message(codec, errors->message);
  std::longjmp(errors->leave, 1);
}
// Warnings are dropped, so a JPEG that libjpeg merely warns about still counts as read.
void KeepQuiet(j_common_ptr, int) {}

// libjpeg's memory destination's buffer, freed when it goes.
struct Destination {
  // libjpeg allocates this with malloc, hence the free in the destructor.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  ~Destination() { std::free(buffer); }
};

}  // namespace

bool EncodePixels(const uint8_t* rgbx, int width, int height, int quality, tools::Bytes& jpeg, std::string& why) {
  // Multiplied in 64 bits: 65536x65536 would wrap to 0 in 32 and pass the limit.
  if (width < 1 || height < 1 ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kLargestPicturePixels) {
    why = "a picture of " + std::to_string(width) + "x" + std::to_string(height) +
          " pixels: the player's converter takes 1 to " + std::to_string(kLargestPicturePixels) + " pixels";
    return false;
  }
  if (quality < 1 || quality > 100) {
    why = "the quality must be 1 to 100, not " + std::to_string(quality);
    return false;
  }
  Destination destination;
  jpeg_compress_struct codec;
  CodecErrors errors;
  codec.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = Leave;
  errors.manager.emit_message = KeepQuiet;
  jpeg_create_compress(&codec);
  if (setjmp(errors.leave) != 0) {
    jpeg_destroy_compress(&codec);
    why = std::string("libjpeg: ") + errors.message;
    return false;
  }
  jpeg_mem_dest(&codec, &destination.buffer, &destination.size);
  codec.image_width = static_cast<JDIMENSION>(width);
  codec.image_height = static_cast<JDIMENSION>(height);
  // These four input fields have to be set before jpeg_set_defaults, which chooses the JPEG's
  // colour space from in_color_space.
  codec.input_components = 4;
  codec.in_color_space = JCS_EXT_RGBX;
  jpeg_set_defaults(&codec);  // YCbCr, 2x2 sampling of the luma: 4:2:0
  // TRUE holds the quantisation values to 255, which baseline JPEG needs at low qualities.
  jpeg_set_quality(&codec, quality, TRUE);
  codec.optimize_coding = TRUE;
  jpeg_start_compress(&codec, TRUE);
  // Rows follow each other without padding: 1920 pixels take 7680 bytes.
  const size_t stride = static_cast<size_t>(width) * 4;
  while (codec.next_scanline < codec.image_height) {
    // libjpeg's row type is not const, but the compressor only reads the row. The write below
    // advances next_scanline, which ends the loop.
    JSAMPROW row = const_cast<JSAMPROW>(rgbx + stride * codec.next_scanline);
    jpeg_write_scanlines(&codec, &row, 1);
  }
  jpeg_finish_compress(&codec);
  jpeg_destroy_compress(&codec);
  // Buffer and size are final only after jpeg_finish_compress, so the copy comes after it.
  jpeg.assign(destination.buffer, destination.buffer + destination.size);
  const std::string check = tools::CheckPicture("picture", jpeg);
  if (!check.empty()) {
    jpeg.clear();
    why = "the converted picture is refused by the player's converter: " + check;
    return false;
  }
  return true;
}

bool JpegSize(const tools::Bytes& jpeg, int& width, int& height) {
  jpeg_decompress_struct codec;
  CodecErrors errors;
  codec.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = Leave;
  errors.manager.emit_message = KeepQuiet;
  jpeg_create_decompress(&codec);
  // Volatile because it changes after setjmp; an ordinary local could hold an indeterminate value
  // after a jump back. On false, `width` and `height` keep what the caller had in them.
  volatile bool read = false;
  if (setjmp(errors.leave) == 0) {
    jpeg_mem_src(&codec, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    if (jpeg_read_header(&codec, TRUE) == JPEG_HEADER_OK) {
      width = static_cast<int>(codec.image_width);
      height = static_cast<int>(codec.image_height);
      read = true;
    }
  }
  jpeg_destroy_decompress(&codec);
  return read;
}

}  // namespace kaleidra::studio

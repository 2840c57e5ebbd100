#include "pictures/JpegToBmp.h"

#include <csetjmp>
#include <cstddef>
#include <cstring>

#include <jpeglib.h>

#include "pictures/BmpWriter.h"

namespace kaleidra {

namespace {

constexpr int kComMarker = 0xFE;
constexpr int kApp12Marker = 0xEC;
constexpr size_t kBmpBufferSize = 64 * 1024;

static_assert(sizeof(JpegReport::message) == JMSG_LENGTH_MAX, "the report holds one libjpeg message");

// The texts of the converter's own refusals, in the library's message table form: one
// entry per add-on code, null where a code has no text of its own (the writer's refusal
// of four-component pictures prints as the library's "Bogus message code").
constexpr int kAddonMessageCount = kJpegLastAddonMessage - kJpegFirstAddonMessage + 1;
struct AddonMessages {
  const char* table[kAddonMessageCount] = {};
  constexpr AddonMessages() {
    table[kPictureTooLarge - kJpegFirstAddonMessage] =
        "Picture of %d x %d pixels is too large (at most 33554432 pixels, such as 8192 x 4096)";
    table[kTooManyScans - kJpegFirstAddonMessage] = "Picture has more than %d scans";
  }
};
constexpr AddonMessages kAddonMessages;
static_assert(kLargestPicturePixels == 33554432, "the size message names the limit");

void RaiseFatal(j_decompress_ptr decoder, int code) {
  decoder->err->msg_code = code;
  (*decoder->err->error_exit)(reinterpret_cast<j_common_ptr>(decoder));
}

// The library reports its progress through every pass, row by row; a picture whose scans
// go past kMostScans ends there.
void WatchScans(j_common_ptr common) {
  auto decoder = reinterpret_cast<j_decompress_ptr>(common);
  if (decoder->input_scan_number > kMostScans) {
    decoder->err->msg_parm.i[0] = kMostScans;
    RaiseFatal(decoder, kTooManyScans);
  }
}

// The standard error manager, with a way out of the conversion for fatal errors.
// The files live here, volatile, because they are closed after the jump back.
struct ConversionErrors {
  jpeg_error_mgr standard;
  std::jmp_buf unwind;
  JpegReport* report;
  FILE* volatile input;
  volatile bool ownsInput;
  FILE* volatile output;
};

// The standard manager writes the message and then ends the process; here the message is
// written the same way and the conversion returns instead.
void LeaveConversion(j_common_ptr decoder) {
  auto* errors = reinterpret_cast<ConversionErrors*>(decoder->err);
  (*decoder->err->output_message)(decoder);
  std::longjmp(errors->unwind, 1);
}

void KeepMessage(j_common_ptr decoder) {
  auto* errors = reinterpret_cast<ConversionErrors*>(decoder->err);
  errors->report->code = decoder->err->msg_code;
  (*decoder->err->format_message)(decoder, errors->report->message);
}

bool NextSourceByte(j_decompress_ptr decoder, int& byte) {
  jpeg_source_mgr* source = decoder->src;
  if (source->bytes_in_buffer == 0 && !(*source->fill_input_buffer)(decoder)) return false;
  byte = GETJOCTET(*source->next_input_byte++);
  --source->bytes_in_buffer;
  return true;
}

// COM and APP12 markers: their text is of no use to the player, so the marker's bytes are
// consumed and dropped, exactly as far as the marker's length says.
boolean SkipTextMarker(j_decompress_ptr decoder) {
  int high, low;
  if (!NextSourceByte(decoder, high) || !NextSourceByte(decoder, low)) return FALSE;
  for (long remaining = (static_cast<long>(high) << 8 | low) - 2; remaining > 0; --remaining) {
    int ignored;
    if (!NextSourceByte(decoder, ignored)) return FALSE;
  }
  return TRUE;
}

// The conversion, and with no `bmpPath` the same decoding with the rows dropped.
int Convert(const char* jpegPath, const char* bmpPath, FILE* stream, long offset, JpegReport* report) {
  // Zeroed, so that destroying the object is safe even when its creation fails.
  jpeg_decompress_struct decoder;
  std::memset(&decoder, 0, sizeof decoder);
  ConversionErrors errors;
  decoder.err = jpeg_std_error(&errors.standard);
  errors.standard.first_addon_message = kJpegFirstAddonMessage;
  errors.standard.last_addon_message = kJpegLastAddonMessage;
  errors.standard.addon_message_table = kAddonMessages.table;
  errors.standard.error_exit = LeaveConversion;
  errors.report = report;
  if (report) {
    *report = JpegReport{};
    errors.standard.output_message = KeepMessage;
  }
  errors.input = stream;
  errors.ownsInput = false;
  errors.output = nullptr;

  if (setjmp(errors.unwind)) {
    if (report) report->warnings = errors.standard.num_warnings;
    jpeg_destroy_decompress(&decoder);
    if (errors.ownsInput) std::fclose(errors.input);
    if (errors.output) std::fclose(errors.output);
    return kJpegDecodeFailed;
  }

  jpeg_create_decompress(&decoder);
  jpeg_progress_mgr progress{};
  progress.progress_monitor = WatchScans;
  decoder.progress = &progress;
  jpeg_set_marker_processor(&decoder, kComMarker, SkipTextMarker);
  jpeg_set_marker_processor(&decoder, kApp12Marker, SkipTextMarker);

  if (!stream) {
    FILE* opened = std::fopen(jpegPath, "rb");
    if (!opened) {
      jpeg_destroy_decompress(&decoder);
      return kJpegNotOpened;
    }
    errors.input = opened;
    errors.ownsInput = true;
  }
  FILE* input = errors.input;
  std::fseek(input, offset, SEEK_SET);

  FILE* output = nullptr;
  if (bmpPath) {
    output = std::fopen(bmpPath, "wb");
    if (!output) {
      if (errors.ownsInput) std::fclose(input);
      jpeg_destroy_decompress(&decoder);
      return kBmpNotCreated;
    }
    errors.output = output;
    // Millions of single-byte writes go through this buffer: a large one means few writes
    // to the file system.
    std::setvbuf(output, nullptr, _IOFBF, kBmpBufferSize);
  }

  jpeg_stdio_src(&decoder, input);
  jpeg_read_header(&decoder, TRUE);
  if (report) {
    report->width = decoder.image_width;
    report->height = decoder.image_height;
  }
  if (uint64_t{decoder.image_width} * decoder.image_height > kLargestPicturePixels) {
    decoder.err->msg_parm.i[0] = static_cast<int>(decoder.image_width);
    decoder.err->msg_parm.i[1] = static_cast<int>(decoder.image_height);
    RaiseFatal(&decoder, kPictureTooLarge);
  }

  BmpWriter* writer = output ? CreateBmpWriter(&decoder) : CreateRowDroppingWriter(&decoder);
  writer->stream = output;

  jpeg_start_decompress(&decoder);
  (*writer->begin)(&decoder, writer);
  while (decoder.output_scanline < decoder.output_height) {
    JDIMENSION rows = jpeg_read_scanlines(&decoder, writer->rowBuffer, writer->rowsPerCall);
    (*writer->storeRows)(&decoder, writer, rows);
  }
  (*writer->complete)(&decoder, writer);
  jpeg_finish_decompress(&decoder);
  if (report) report->warnings = errors.standard.num_warnings;
  jpeg_destroy_decompress(&decoder);

  if (errors.ownsInput) std::fclose(input);
  if (!output) return kBmpComplete;
  errors.output = nullptr;
  // The rows were flushed and checked already; a failing close still loses the file.
  return std::fclose(output) == 0 ? kBmpComplete : kJpegDecodeFailed;
}

}  // namespace

int ConvertJpegToBmp(const char* jpegPath, const char* bmpPath, FILE* stream, long offset, JpegReport* report) {
  return Convert(jpegPath, bmpPath, stream, offset, report);
}

int CheckJpegConverts(FILE* stream, JpegReport* report) { return Convert(nullptr, nullptr, stream, 0, report); }

}  // namespace kaleidra

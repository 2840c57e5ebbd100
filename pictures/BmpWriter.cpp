/*
 * Collects decoded libjpeg rows and writes them as a BMP file, or drops them behind the same
 * callbacks. The decoder delivers the top row first but the file starts with the bottom one, so
 * each row moves from a one-row buffer into a whole-image array, and headers, gray palette and
 * pixels go out only on completion. The stream starts null and must be set before then. Memory
 * comes from the decoder's image pool, and failures leave through its error handler.
 */
#include "pictures/BmpWriter.h"

#include <cstdint>
#include <cstring>

#include <jerror.h>

#include "platform/ByteOrder.h"

namespace kaleidra {

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr int kGrayColours = 256;

using platform::StoreLe16;
using platform::StoreLe32;

// The rows go out a byte at a time through the stream's buffer. The stream belongs to
// this conversion alone, so it is locked once for all rows rather than once per byte.
#if defined(_WIN32)
inline void LockStream(FILE* stream) { _lock_file(stream); }
inline void UnlockStream(FILE* stream) { _unlock_file(stream); }
inline void PutByte(int byte, FILE* stream) { _putc_nolock(byte, stream); }
#else
inline void LockStream(FILE* stream) { flockfile(stream); }
inline void UnlockStream(FILE* stream) { funlockfile(stream); }
inline void PutByte(int byte, FILE* stream) { putc_unlocked(byte, stream); }
#endif

// By libjpeg's contract error_exit does not return, and callers rely on it: CreateWriter would
// otherwise go on with storeRows unset.
void RaiseFatal(j_decompress_ptr decoder, int code) {
  decoder->err->msg_code = code;
  (*decoder->err->error_exit)(reinterpret_cast<j_common_ptr>(decoder));
}

void BeginRows(j_decompress_ptr, BmpWriter*) {}

// Hands out rows in call order, top row first. The array is requested for one-row access, so the
// pointer holds only until the next access; TRUE marks the row as modified.
JSAMPROW TakeRowForWriting(j_decompress_ptr decoder, BmpWriter* writer) {
  JSAMPARRAY rows = (*decoder->mem->access_virt_sarray)(reinterpret_cast<j_common_ptr>(decoder),
                                                       writer->wholeImage, writer->nextRow, 1, TRUE);
  ++writer->nextRow;
  return rows[0];
}

// Colour rows: red, green, blue samples become blue, green, red.
void StoreColourRows(j_decompress_ptr decoder, BmpWriter* writer, JDIMENSION rows) {
  for (JDIMENSION r = 0; r < rows; ++r) {
    JSAMPLE* __restrict to = TakeRowForWriting(decoder, writer);
    const JSAMPLE* __restrict from = writer->rowBuffer[0];
    const JDIMENSION width = decoder->output_width;
    for (JDIMENSION x = 0; x < width; ++x) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      to += 3;
      from += 3;
    }
    // The loop leaves the pointer just past the last pixel, where the 0 to 3 padding bytes begin;
    // the array is not pre-zeroed.
    std::memset(to, 0, static_cast<size_t>(writer->zeroBytes));
  }
}

void StoreGrayRows(j_decompress_ptr decoder, BmpWriter* writer, JDIMENSION rows) {
  for (JDIMENSION r = 0; r < rows; ++r) {
    JSAMPROW to = TakeRowForWriting(decoder, writer);
    std::memcpy(to, writer->rowBuffer[0], decoder->output_width);
    std::memset(to + decoder->output_width, 0, static_cast<size_t>(writer->zeroBytes));
  }
}

void WriteBlock(j_decompress_ptr decoder, BmpWriter* writer, const uint8_t* bytes, size_t count) {
  if (std::fwrite(bytes, 1, count, writer->stream) != count) RaiseFatal(decoder, JERR_FILE_WRITE);
}

void CompleteFile(j_decompress_ptr decoder, BmpWriter* writer) {
  // The store function doubles as the format flag: any other function here means 8-bit gray with a
  // palette.
  const bool colour = writer->storeRows == StoreColourRows;
  const uint32_t colours = colour ? 0 : kGrayColours;
  const uint32_t headersSize = kFileHeaderSize + kInfoHeaderSize + 4 * colours;
  const uint32_t height = decoder->output_height;

  uint8_t fileHeader[kFileHeaderSize] = {'B', 'M'};
  // A 5 by 2 colour image has 16-byte rows, giving 54 + 16 * 2 = 86 bytes; in gray the palette
  // raises the headers to 54 + 1024 = 1078.
  StoreLe32(fileHeader + 2, headersSize + writer->rowWidth * height);
  StoreLe32(fileHeader + 10, headersSize);

  uint32_t xResolution = 0, yResolution = 0;
  if (decoder->density_unit == 2) {  // dots per centimetre: BMP counts per metre
    xResolution = decoder->X_density * 100u;
    yResolution = decoder->Y_density * 100u;
  }
  uint8_t infoHeader[kInfoHeaderSize] = {};
  StoreLe32(infoHeader + 0, kInfoHeaderSize);
  StoreLe32(infoHeader + 4, decoder->output_width);
  // A positive height declares the rows bottom-up, matching the order of the loop below.
  StoreLe32(infoHeader + 8, height);
  StoreLe16(infoHeader + 12, 1);
  StoreLe16(infoHeader + 14, colour ? 24 : 8);
  StoreLe32(infoHeader + 24, xResolution);
  StoreLe32(infoHeader + 28, yResolution);
  StoreLe32(infoHeader + 32, colours);

  WriteBlock(decoder, writer, fileHeader, sizeof fileHeader);
  WriteBlock(decoder, writer, infoHeader, sizeof infoHeader);

  if (!colour) {
    uint8_t ramp[4 * kGrayColours];
    for (int i = 0; i < kGrayColours; ++i) {
      ramp[4 * i] = ramp[4 * i + 1] = ramp[4 * i + 2] = static_cast<uint8_t>(i);
      ramp[4 * i + 3] = 0;
    }
    // A short write here sets the stream's error indicator, which the flush below reports.
    std::fwrite(ramp, 1, sizeof ramp, writer->stream);
  }

  FILE* stream = writer->stream;
  const JDIMENSION rowWidth = writer->rowWidth;
  // Testing before the decrement lets the unsigned counter run from height - 1 to 0 and stop
  // there.
  for (JDIMENSION row = height; row-- > 0;) {
    JSAMPARRAY rows = (*decoder->mem->access_virt_sarray)(reinterpret_cast<j_common_ptr>(decoder),
                                                         writer->wholeImage, row, 1, FALSE);
    const JSAMPLE* bytes = rows[0];
    LockStream(stream);
    for (JDIMENSION i = 0; i < rowWidth; ++i) PutByte(bytes[i], stream);
    UnlockStream(stream);
  }

  std::fflush(stream);
  // PutByte results go unchecked, but the error indicator is sticky, so one test after the flush
  // covers all rows.
  if (std::ferror(stream)) RaiseFatal(decoder, JERR_FILE_WRITE);
}

void DropRows(j_decompress_ptr, BmpWriter*, JDIMENSION) {}

void CompleteNothing(j_decompress_ptr, BmpWriter*) {}

// What every writer shares: the refusal of other colour spaces, the output's size and
// the row buffer. The writer stores colour rows or gray rows as `storeColour` and
// `storeGray` say.
BmpWriter* CreateWriter(j_decompress_ptr decoder, void (*storeColour)(j_decompress_ptr, BmpWriter*, JDIMENSION),
                        void (*storeGray)(j_decompress_ptr, BmpWriter*, JDIMENSION)) {
  j_common_ptr common = reinterpret_cast<j_common_ptr>(decoder);
  // This is raw pool memory with no constructor run, so the fields are assigned by hand; it is
  // freed with the image.
  auto* writer = static_cast<BmpWriter*>((*decoder->mem->alloc_small)(common, JPOOL_IMAGE, sizeof(BmpWriter)));
  writer->begin = BeginRows;
  writer->complete = CompleteNothing;
  writer->stream = nullptr;
  writer->wholeImage = nullptr;

  if (decoder->out_color_space == JCS_GRAYSCALE)
    writer->storeRows = storeGray;
  else if (decoder->out_color_space == JCS_RGB)
    writer->storeRows = storeColour;
  else
    RaiseFatal(decoder, kBadOutputColourSpace);

  // Computes the output size before decompression starts, so scaling and colour space must already
  // be chosen.
  jpeg_calc_output_dimensions(decoder);

  writer->dataWidth = decoder->output_width * static_cast<JDIMENSION>(decoder->output_components);
  // Rounds up to a multiple of four: 5 colour pixels take 15 bytes, so the row is 16 with 1 of
  // padding.
  writer->rowWidth = (writer->dataWidth + 3) & ~static_cast<JDIMENSION>(3);
  writer->zeroBytes = static_cast<int>(writer->rowWidth - writer->dataWidth);
  writer->rowBuffer = (*decoder->mem->alloc_sarray)(common, JPOOL_IMAGE, writer->rowWidth, 1);
  writer->rowsPerCall = 1;
  writer->nextRow = 0;
  return writer;
}

}  // namespace

BmpWriter* CreateBmpWriter(j_decompress_ptr decoder) {
  BmpWriter* writer = CreateWriter(decoder, StoreColourRows, StoreGrayRows);
  writer->complete = CompleteFile;
  // Must be requested before libjpeg allocates its virtual arrays at the start of decompression.
  writer->wholeImage = (*decoder->mem->request_virt_sarray)(reinterpret_cast<j_common_ptr>(decoder), JPOOL_IMAGE,
                                                            FALSE, writer->rowWidth, decoder->output_height, 1);
  return writer;
}

// Keeps the colour space check and the row buffer but requests no image array; completion does
// nothing, so the stream may stay null.
BmpWriter* CreateRowDroppingWriter(j_decompress_ptr decoder) { return CreateWriter(decoder, DropRows, DropRows); }

}  // namespace kaleidra

// Document output: the finished page as a MacPaint document.
//
// Layout of the document, with nothing between its parts and no trailer:
//
//   offset 0     512 bytes   header, every byte 0x00
//   offset 512   2..73 bytes the encoded row of page row 0 (the top)
//   ...                      the encoded rows of rows 1 to 719, in order
//
// A document is therefore 1952 to 53072 bytes long.
//
// Packed row: the 576 pixels of a page row become 72 bytes. Byte k holds
// pixels 8k..8k+7, pixel 8k in the high bit (0x80). A bit is set for a black
// (non-zero) pixel.
//
// Encoded row: the packed row as PackBits packets, left to right. Each packet
// starts with a count byte n:
//
//   n = 0x00..0x47   (0..71)    literal: the next n + 1 bytes are copied
//   n = 0xB9..0xFE   (-71..-2)  repeat: the next byte stands 1 - n times
//
// Runs of three or more equal bytes become repeat packets; runs of one or two
// join the open literal packet. Packets never cross a row boundary, so every
// encoded row expands to exactly 72 bytes. No other count byte is written.
#ifndef PBM2PNTG_DOCUMENT_H
#define PBM2PNTG_DOCUMENT_H

#include "common.h"

#include <cstdio>

// The longest encoded row: one literal packet holding all 72 bytes.
constexpr int MAX_ENCODED_ROW = ROW_BYTES + 1;

// The stream that the document goes to. The front end sets it to standard
// output; it must pass bytes through untranslated.
extern std::FILE* output_stream;

// Writes the header and the 720 encoded rows of the page to output_stream.
// Bytes go out through putc; the stream is neither flushed nor checked here.
void write_document(const_raster page);

// Packs one page row of PAGE_COLUMNS pixels and writes its encoded form to
// out, which must have room for MAX_ENCODED_ROW bytes. Returns the number of
// bytes written, 2 to 73.
int encode_row(unsigned char* out, const pixel* row);

// Packs one page row of PAGE_COLUMNS pixels into ROW_BYTES bytes.
void pack_row(unsigned char* out, const pixel* row);

#endif

// The parts of the reader behind pbm_read_image: the image's row storage,
// the bitmap and greymap rasters, and the naming of other formats.
#ifndef BITLOOM_FORMATS_H
#define BITLOOM_FORMATS_H

#include "input.h"
#include "reader.h"

// Row storage for an image of width x height pixels, handed out as the rows
// are reached: rows[0 .. allocated) have memory. Each new block doubles the
// rows held, so 2^24 rows take at most 25 blocks.
struct row_store {
    pbm_image* image;
    long width;
    long height;
    long allocated = 0;
};

// Gives the image storage for at least one more row; false where memory runs
// out. Starts the image's storage on the first call.
bool add_rows(row_store& store);

// Reads the raster of a P1 (plain) or P4 (raw) bitmap whose header, up to
// the height, has been read.
pbm_status read_bitmap(source& in, int format, long width, long height, pbm_image* image,
                       pbm_fault* fault);

// Reads a P2, P3, P5, P6 or P7 image whose magic number has been read, and
// dithers it into the image's bitmap by method.
pbm_status read_greymap(source& in, int format, dither_method method, pbm_image* image,
                        pbm_fault* fault);

// Names what the input is where its first bytes show a format that people
// give by mistake, and says what to do in fault->advice and fault->tool;
// returns null where nothing is known. Reads at most a MacPaint document's
// size.
const char* identify(source& in, pbm_fault* fault);

#endif

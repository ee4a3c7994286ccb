// The part of the image that the program puts on the page, as the library
// works it out for the search, which needs it before the program composes
// the page: from the program's own words -l, -r, -t and -b, which pbm_init
// leaves on the command line, and the image's size.
#ifndef BITLOOM_SELECTION_H
#define BITLOOM_SELECTION_H

// One axis's words: whether each edge was given, and its value as the
// program reads it (atoi's reading, saturated to 32 bits).
struct selection_axis {
    bool near_given = false;
    bool far_given = false;
    long long near = 0;
    long long far = 0;
};

struct selection_words {
    selection_axis columns; // -l, -r
    selection_axis rows;    // -t, -b
};

// Reads the words as the program reads its options: from word 1, each word
// that starts with '-' and has a second character, that character naming
// the option and the next word its value; they end at the first other word,
// at "-" alone, and at an option that is not one of the four or has no
// value, where the program stops with its usage.
selection_words read_selection_words(int argc, char* const argv[]);

// The first pixel of the selection along an axis: the near edge, 0 where it
// is not given.
long long selection_start(const selection_axis& axis);

// Settles the axis as the program does, for an image of size pixels along
// it and a page of span: the near edge 0 where not given, the far edge cut
// to span pixels from it, or where not given as far as span and the image
// allow. Whether the result is 2 to span pixels inside the image, with its
// first and last pixel.
bool settle_selection(const selection_axis& axis, long long span, long long size, long long* first,
                      long long* last);

#endif

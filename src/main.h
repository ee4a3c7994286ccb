// Command-line front end: options, input, selection, and the run sequence.
//
//   pbm2pntg [-l left] [-r right] [-b bottom] [-t top] [pbmfile]
//
// The selection, columns left..right and rows top..bottom of the image, is
// worked out from the options, their defaults and the image's size, checked,
// placed on the page (placement.h) and written as a document (document.h).
// A bad command line ends the run in pm_usage, a bad selection in pm_error
// with the message of its axis; nothing is written before all checks pass.
#ifndef PBM2PNTG_MAIN_H
#define PBM2PNTG_MAIN_H

int main(int argc, char* argv[]);

#endif

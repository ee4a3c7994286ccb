// Checks that each file named is a whole MacPaint document: a zero header,
// then 720 rows that each expand to 72 bytes, and nothing after them.
//   check_document FILE...
#include "support.h"

#include <cstdio>
#include <string>

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: check_document FILE...\n");
        return 2;
    }
    int bad = 0;
    for (int i = 1; i < argc; ++i) {
        std::string why;
        if (test::decode_document(test::read_file(argv[i]), &why)) {
            std::printf("%s: a 576 x 720 page\n", argv[i]);
        } else {
            std::printf("%s: not a document: %s\n", argv[i], why.c_str());
            ++bad;
        }
    }
    return bad == 0 ? 0 : 1;
}

#include "bitloom.h"
#include "dither.h"
#include "formats.h"
#include "levels.h"
#include "program_name.h"
#include "reader.h"
#include "selection.h"
#include "system.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

const bitloom_program* program = nullptr;
// The name that messages start with, from word 0; null until pbm_init finds
// one there.
const char* called_name = nullptr;
// What the library words ask of the reader, and the first of them that
// needs a dither method, where one was given.
pbm_read_options read_options;
const char* level_word = nullptr;
// The library words of the run as the messages show them after the
// program's name, such as " --dither=bayer --fit".
std::string run_words;

// The image that pbm_readpbm read, with the levels that the search needs:
// it lives until the run ends, and is kept here so that its memory stays
// reachable.
pbm_image image;

// The program's own words of the selection, which pbm_init leaves for it.
selection_words selection;

// The one file that pm_openr opened, named in the reader's messages.
std::FILE* named_file = nullptr;
const char* file_name = nullptr;

const char* stream_name(std::FILE* file) {
    if (file == stdin)
        return "standard input";
    return file == named_file ? file_name : "input";
}

// The program's own name, as it declares it.
const char* declared_name() {
    return program != nullptr ? program->name : "bitloom";
}

// The name that messages start with: the one word 0 gives, else the declared
// one.
const char* message_name() {
    return called_name != nullptr ? called_name : declared_name();
}

void set_dither(const char* method) {
    read_options.method = dither_method_named(method);
    if (read_options.method == dither_method::none)
        pm_error("unknown dither method '%s'; the methods are %s", method,
                 dither_method_words(" and ").c_str());
}

void set_fit(const char* word) {
    if (std::strcmp(word, "--fit") == 0)
        read_options.fit = fit_mode::shrink;
    else if (std::strcmp(word, "--fit=enlarge") == 0)
        read_options.fit = fit_mode::enlarge;
    else
        pm_error("bad value '%s' for --fit: give --fit or --fit=enlarge", word + 6);
}

// A tone's value: a whole number from -100 to 100, with an optional sign,
// and nothing else.
void set_tone(const char* name, const char* value, int* tone) {
    const char* p = value;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    int n = 0;
    const char* digits = p;
    for (; *p >= '0' && *p <= '9' && n <= 100; ++p)
        n = n * 10 + (*p - '0');
    if (p == digits || *p != '\0' || n > 100)
        pm_error("bad value '%s' for --%s: give a whole number from -100 to 100", value, name);
    *tone = negative ? -n : n;
}

// Whether word is --NAME=VALUE or --NAME; sets *value to what follows the
// '=', or null.
bool is_word(const char* word, const char* name, const char** value) {
    const std::size_t length = std::strlen(name);
    if (std::strncmp(word, "--", 2) != 0 || std::strncmp(word + 2, name, length) != 0)
        return false;
    const char* rest = word + 2 + length;
    if (*rest != '\0' && *rest != '=')
        return false;
    *value = *rest == '=' ? rest + 1 : nullptr;
    return true;
}

// Takes the library's words out of the vector, wherever they stand. A
// method or a tone's value may also be the next word; --fit takes none,
// since its value is optional and the next word may be the file.
void take_library_words(int* argc, char* argv[]) {
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        const char* word = argv[i];
        const char* value = nullptr;
        int* tone = nullptr;
        const char* tone_name = nullptr;
        if (is_word(word, "dither", &value)) {
            if (value == nullptr && i + 1 >= *argc)
                pm_error("--dither needs a method: %s", dither_method_words(" and ").c_str());
            set_dither(value != nullptr ? value : argv[++i]);
            continue;
        }
        if (is_word(word, "fit", &value)) {
            set_fit(word);
            level_word = level_word != nullptr ? level_word : "--fit";
            continue;
        }
        if (is_word(word, "contrast", &value))
            tone = &read_options.contrast, tone_name = "contrast";
        else if (is_word(word, "brightness", &value))
            tone = &read_options.brightness, tone_name = "brightness";
        if (tone == nullptr) {
            argv[kept++] = argv[i];
            continue;
        }
        if (value == nullptr && i + 1 >= *argc)
            pm_error("--%s needs a value: a whole number from -100 to 100", tone_name);
        set_tone(tone_name, value != nullptr ? value : argv[++i], tone);
        level_word = level_word != nullptr            ? level_word
                     : tone == &read_options.contrast ? "--contrast"
                                                      : "--brightness";
    }
    if (kept < *argc)
        argv[kept] = nullptr;
    *argc = kept;

    if (read_options.method != dither_method::none) {
        for (const dither_method_name& name : DITHER_METHODS)
            if (name.method == read_options.method)
                run_words = std::string(" --dither=") + name.word;
        if (read_options.fit != fit_mode::none)
            run_words += read_options.fit == fit_mode::enlarge ? " --fit=enlarge" : " --fit";
        if (read_options.contrast != 0)
            run_words += " --contrast=" + std::to_string(read_options.contrast);
        if (read_options.brightness != 0)
            run_words += " --brightness=" + std::to_string(read_options.brightness);
    }
}

[[noreturn]] void out_of_memory() {
    pm_error("out of memory");
}

// The help's lines are at most this wide, as the program's own help text.
constexpr std::size_t HELP_COLUMNS = 75;

// Prints one library option: its words, and after them, from column 19, its
// description, filled word by word into lines of at most HELP_COLUMNS.
void print_option(const char* words, const std::string& description) {
    constexpr std::size_t indent = 19;
    std::printf("  %-*s", static_cast<int>(indent - 2), words);
    std::size_t column = indent;
    for (std::size_t at = 0; at < description.size();) {
        std::size_t end = description.find(' ', at);
        if (end == std::string::npos)
            end = description.size();
        const std::size_t length = end - at;
        if (column > indent && column + 1 + length > HELP_COLUMNS) {
            std::printf("\n%*s", static_cast<int>(indent), "");
            column = indent;
        } else if (column > indent) {
            std::putchar(' ');
            ++column;
        }
        std::fwrite(description.data() + at, 1, length, stdout);
        column += length;
        at = end + 1;
    }
    std::putchar('\n');
}

// The library's part of --help: its words, with the methods from their list.
void print_library_options() {
    std::printf("\nlibrary options, anywhere on the command line:\n");
    print_option("--dither=METHOD",
                 "also read greyscale and colour images (PGM, PPM, PAM) and dither them: " +
                     dither_method_words(" or ") + "; --dither METHOD works too");
    print_option("--fit", "with --dither: fit a picture larger than 576 x 720 to the page at its "
                          "own proportions; --fit=enlarge fits a smaller one too");
    print_option("--contrast=C", "with --dither: raise or lower the contrast by C, -100 to 100; "
                                 "-20 maps the grey scale onto 10 to 90 %, which keeps the detail "
                                 "that atkinson loses at the ends");
    print_option("--brightness=B",
                 "with --dither: lighten or darken by B % of white, -100 to 100; --contrast C and "
                 "--brightness B work too");
    print_option("--help", "print this help and exit (as the first word)");
    print_option("--version", "print the version and exit (as the first word)");
}

// Replaces the words with their UTF-8 forms where the system's differ from
// them (on Windows, where argv is in the ANSI code page, which cannot hold
// every file name). Each replaced word lives until the run ends.
void use_utf8_words(int argc, char* argv[]) {
    const std::vector<std::string> words = sys::command_line_words(argc, argv);
    for (int i = 0; i < argc; ++i) {
        const std::string& word = words[static_cast<std::size_t>(i)];
        if (argv[i] == nullptr || word == argv[i])
            continue;
        char* copy = static_cast<char*>(std::malloc(word.size() + 1));
        if (copy == nullptr)
            continue;
        std::memcpy(copy, word.c_str(), word.size() + 1);
        argv[i] = copy;
    }
}

} // namespace

bitloom_program::bitloom_program(const char* program_name, const char* usage_text,
                                 const char* version_text)
    : name(program_name), usage(usage_text), version(version_text) {
    program = this;
}

const char* bitloom_program_name(const char* word, bool windows, std::size_t* length) {
    const char* name = word;
    for (const char* p = word; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\' || (windows && *p == ':'))
            name = p + 1;
    std::size_t n = std::strlen(name);
    if (windows && n > 4) {
        const char* suffix = name + n - 4;
        if (suffix[0] == '.' && (suffix[1] | 0x20) == 'e' && (suffix[2] | 0x20) == 'x' &&
            (suffix[3] | 0x20) == 'e')
            n -= 4;
    }
    *length = n;
    return name;
}

void pbm_init(int* argc, char* argv[]) {
    if (*argc > 0)
        use_utf8_words(*argc, argv);
    sys::binary_standard_streams();
    sys::binary_by_default();
    if (*argc > 0 && argv[0] != nullptr) {
        std::size_t length = 0;
        const char* name = bitloom_program_name(argv[0], sys::windows_paths, &length);
        char* copy = length > 0 ? static_cast<char*>(std::malloc(length + 1)) : nullptr;
        if (copy != nullptr) {
            std::memcpy(copy, name, length);
            copy[length] = '\0';
            called_name = copy;
        }
    }
    if (*argc < 1)
        return;
    take_library_words(argc, argv);
    // The search keeps the levels of at most a page of the picture, from
    // where the selection starts.
    selection = read_selection_words(*argc, argv);
    read_options.keep_left = static_cast<long>(selection_start(selection.columns));
    read_options.keep_top = static_cast<long>(selection_start(selection.rows));
    if (*argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: %s %s", message_name(), program != nullptr ? program->usage : "\n");
        print_library_options();
        std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    }
    if (*argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        if (program != nullptr)
            std::printf("%s %s\n", message_name(), program->version);
        else
            std::printf("%s\n", message_name());
        std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    }
    if (level_word != nullptr && read_options.method == dither_method::none)
        pm_error("%s needs --dither: give --dither=%s (or another method) with it", level_word,
                 DITHER_METHODS[0].word);
    // The document is binary and goes to standard output: on a terminal it
    // would be noise, so the run ends before anything is read.
    if (sys::output_is_terminal())
        pm_error("standard output is a terminal; redirect the document to a file, as in %s FILE "
                 "> page.mac",
                 declared_name());
}

std::FILE* pm_openr(const char* name) {
    if (std::strcmp(name, "-") == 0)
        return stdin;
    std::FILE* file = sys::open_file(name, "rb");
    if (file == nullptr)
        pm_error("%s: %s", name, std::strerror(errno));
    named_file = file;
    file_name = name;
    return file;
}

// Under the search, the selection that the program will put on the page is
// searched in the image, before the program copies it there. The white
// paper around it on the page is no error, as outside the page is, so the
// search of the selection alone is the search of the page as it is written.
// A selection that the program will refuse, or that lies outside the levels
// kept, is left as it is.
void search_selection(int columns, int rows) {
    long long left = 0, right = 0, top = 0, bottom = 0;
    if (read_options.method != dither_method::search ||
        !settle_selection(selection.columns, PAGE_COLUMNS, columns, &left, &right) ||
        !settle_selection(selection.rows, PAGE_ROWS, rows, &top, &bottom))
        return;
    const auto width = static_cast<long>(right - left + 1);
    const auto height = static_cast<long>(bottom - top + 1);
    try {
        std::vector<unsigned char*> picture(static_cast<std::size_t>(height));
        std::vector<const std::uint16_t*> grey(static_cast<std::size_t>(height));
        for (long r = 0; r < height; ++r) {
            long kept_left = 0, kept_columns = 0;
            const std::uint16_t* levels =
                kept_levels(image, static_cast<long>(top) + r, &kept_left, &kept_columns);
            if (levels == nullptr || left < kept_left || left + width > kept_left + kept_columns)
                return;
            picture[static_cast<std::size_t>(r)] = image.row[top + r] + left;
            grey[static_cast<std::size_t>(r)] = levels + (left - kept_left);
        }
        search_page(picture.data(), grey.data(), width, height);
    } catch (const std::bad_alloc&) {
        out_of_memory();
    }
}

unsigned char** pbm_readpbm(std::FILE* file, int* columns, int* rows) {
    pbm_fault fault;
    const pbm_status status = pbm_read_image(file, read_options, &image, &fault);
    if (status != pbm_status::ok) {
        char text[512];
        pm_error(
            "%s: %s", stream_name(file),
            pbm_describe(status, fault, declared_name(), text, sizeof text, run_words.c_str()));
    }
    *columns = image.columns;
    *rows = image.rows;
    search_selection(image.columns, image.rows);
    return image.row;
}

void pm_close(std::FILE* file) {
    if (file == named_file)
        named_file = nullptr;
    std::fclose(file);
}

unsigned char** pm_allocarray(int columns, int rows, int size) {
    if (columns < 0 || rows < 0 || size < 0)
        out_of_memory();
    const std::size_t row_bytes =
        static_cast<std::size_t>(columns) * static_cast<std::size_t>(size);
    if (row_bytes != 0 && static_cast<std::size_t>(rows) > (SIZE_MAX - 1) / row_bytes)
        out_of_memory();
    auto* row = static_cast<unsigned char**>(
        std::malloc((rows > 0 ? static_cast<std::size_t>(rows) : 1) * sizeof(unsigned char*)));
    auto* block =
        static_cast<unsigned char*>(std::malloc(row_bytes * static_cast<std::size_t>(rows) + 1));
    if (row == nullptr || block == nullptr)
        out_of_memory();
    for (int r = 0; r < rows; ++r)
        row[r] = block + static_cast<std::size_t>(r) * row_bytes;
    return row;
}

void pm_usage(const char* synopsis) {
    std::fprintf(stderr, "usage: %s %s\n", message_name(), synopsis);
    std::exit(1);
}

void pm_error(const char* format, ...) {
    std::fprintf(stderr, "%s: ", message_name());
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::exit(1);
}

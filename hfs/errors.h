// Building the library's errors field by field, and filling their message
// where an operation returns one.
#ifndef HFS_ERRORS_H
#define HFS_ERRORS_H

#include "hfs.h"

namespace hfs::detail {

// An error of a volume's structure, with the numbers that the check found.
class volume_fault {
  public:
    volume_fault(fault code, hfs::structure s, volume_check c) {
        e_.code = code;
        e_.structure = s;
        e_.check = c;
    }
    volume_fault& node(std::uint32_t n) { return set(e_.node, n); }
    volume_fault& record(std::uint64_t n) { return set(e_.record, static_cast<std::uint32_t>(n)); }
    volume_fault& block(std::uint32_t n) { return set(e_.block, n); }
    volume_fault& item(std::uint32_t n) { return set(e_.item, n); }
    volume_fault& parent(std::uint32_t n) { return set(e_.parent, n); }
    volume_fault& height(std::uint32_t n) { return set(e_.height, n); }
    volume_fault& found(std::uint64_t n) { return set(e_.found, n); }
    volume_fault& wanted(std::uint64_t n) { return set(e_.wanted, n); }
    operator error() const { return e_; }

  private:
    template <typename T>
    volume_fault& set(T& field, T value) {
        field = value;
        return *this;
    }
    error e_;
};

inline volume_fault damaged(hfs::structure s, volume_check c) {
    return {fault::damaged, s, c};
}
inline volume_fault unsupported(hfs::structure s, volume_check c) {
    return {fault::unsupported, s, c};
}

// A bad name: what is wrong, and whether it is the label.
inline error name_error(hfs::name_fault what, bool label) {
    error e;
    e.code = fault::bad_name;
    e.name_fault = what;
    e.label = label;
    return e;
}

// A document whose type or creator is not four bytes.
inline error type_creator_error(std::size_t document) {
    error e = name_error(hfs::name_fault::type_creator, false);
    e.document = document;
    return e;
}

// Documents that do not fit: what runs out and where, with the first
// document that does not fit after those before it.
inline error room_error(room_fault what, volume_kind where, std::size_t document) {
    error e;
    e.code = fault::no_room;
    e.room = what;
    e.volume = where;
    e.document = document;
    return e;
}

// The error as an operation returns it: with its message.
inline error finish(error e) {
    if (e)
        e.message = describe(e);
    return e;
}

} // namespace hfs::detail

#endif

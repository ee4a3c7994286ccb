// What mac-disk asks of the system: the calls of the programs' system layer
// (system/system.h), named here as mac-disk's, and the three that are its
// own, over that layer: its start, the Mac's clock and its tests' hook.
#ifndef MAC_DISK_MAC_DISK_SYSTEM_H
#define MAC_DISK_MAC_DISK_SYSTEM_H

#include "system.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mac_disk {

using sys::copy_temporary;
using sys::file_map;
using sys::file_status;
using sys::forget_temporary;
using sys::lock;
using sys::move_into_place;
using sys::move_to_new_name;
using sys::names_in_folder;
using sys::output_is_terminal;
using sys::process_id;
using sys::read_all;
using sys::remove_file;
using sys::remove_temporary;
using sys::same_file;
using sys::status_of;
using sys::unlock;
using sys::write_output;
using sys::write_temporary;

// The command line's words in UTF-8, and the standard streams made binary.
std::vector<std::string> start(int argc, char* argv[]);

// Now, as a Mac date: seconds since 1904-01-01 00:00 in local time, held
// within the 32 bits that a Mac date has.
std::uint32_t mac_now();

// The tests' own hook: with MAC_DISK_TEST_WAIT set to a number of seconds,
// the program waits that long once the temporary disk is written, so that
// a test can send it a signal or start a second run meanwhile.
void wait_for_tests();

} // namespace mac_disk

#endif

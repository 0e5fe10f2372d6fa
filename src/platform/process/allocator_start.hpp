// The allocator's settings, fixed when the program starts. glibc reads them
// from the environment as it loads the program, so a program that wants
// other settings than the default starts itself once more with them.
#pragma once

namespace platform::process {

// Called first thing in main, before any thread starts. Unless the
// environment already holds allocator settings of the user's own, the
// program is started again in place (same process, same arguments) with
// glibc's heaps backed by transparent huge pages: a game preparation fills
// tens of MiB of fresh heap with small records and buffers, and a fault per
// 4 KiB page cost more than a tenth of its processor time. In the new start
// the settings added are taken out of the environment again, so programs
// started from here (the game among them) get the environment as it was.
// When the start again fails, the program goes on as it is.
void start_with_allocator_settings(char** argv);

}  // namespace platform::process

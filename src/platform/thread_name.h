#pragma once
// Names for the process's own threads, as the system shows them (and failure reports name
// them). Windows only.

namespace helper {

// Gives the calling thread `name` as its thread description. Where the system has no thread
// descriptions, or refuses this one, the thread stays unnamed: nothing depends on the name.
void NameThisThread(const wchar_t* name);

}  // namespace helper

#pragma once
// Names for the process's own threads, as the system shows them and failure reports name them.

#include "platform/fixed_text.h"

namespace helper {

using ThreadNameText = FixedText<256>;

// Gives the calling thread `name` as its thread description. Where the system has no thread
// descriptions, or refuses this one, the thread stays unnamed: nothing depends on the name.
// Windows only.
void NameThisThread(const wchar_t* name);

// The calling thread's name as UTF-8, or empty when it has none (always, natively). Allocates
// nothing of the program's own: failure reports ask for it when memory may have run out.
ThreadNameText ThisThreadName() noexcept;

}  // namespace helper
